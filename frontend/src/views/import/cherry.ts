// Cherry Studio's own import window, opened with the key inside its link. Where the core refuses
// with "cherry_key_exposed" (the link would stand on a command line other local users can read),
// the screen asks first and opens it again only once the user accepts.
import { ref } from 'vue';
import { Agents } from '../../call/services';
import { hasErrorCode } from '../../call/errors';

export function cherryImport(target: () => { keyID: number; selection: string }) {
  const opened = ref(false);
  const asking = ref(false);

  // Fails as the call fails, except for the refusal that the question answers.
  async function open(exposureAccepted = false): Promise<void> {
    asking.value = false;
    const { keyID, selection } = target();
    try {
      await Agents.OpenCherryStudioImport(keyID, selection, exposureAccepted);
      opened.value = true;
    } catch (err) {
      if (exposureAccepted || !hasErrorCode(err, 'cherry_key_exposed')) throw err;
      asking.value = true;
    }
  }

  return { opened, asking, open, decline: () => (asking.value = false) };
}
