// Cherry Studio's own import window, opened with the key inside its link. Where the core refuses
// with "cherry_key_exposed" (the link would stand on a command line other local users can read),
// the screen asks first and opens it again only once the user accepts; a user who would rather
// enter the key by hand keeps the steps on the screen, with the link one press away.
import { computed, ref } from 'vue';
import type { TextKey } from '../../i18n/texts';
import { Agents } from '../../call/services';
import { hasErrorCode } from '../../call/errors';

export function cherryImport(target: () => { keyID: number; selection: string }) {
  const opened = ref(false);
  const asking = ref(false);
  const manual = ref(false);

  // Fails as the call fails, except for the refusal that the question answers.
  async function open(exposureAccepted = false): Promise<void> {
    asking.value = false;
    const { keyID, selection } = target();
    try {
      await Agents.OpenCherryStudioImport(keyID, selection, exposureAccepted);
      opened.value = true;
      manual.value = false;
    } catch (err) {
      if (exposureAccepted || !hasErrorCode(err, 'cherry_key_exposed')) throw err;
      asking.value = true;
    }
  }

  function decline() {
    asking.value = false;
    manual.value = true;
  }

  // What the screen says beside its button, and what the button reads: once the user chose to
  // enter the key by hand, the steps for that, and the link as the choice declined.
  const hint = computed((): TextKey => (manual.value ? 'cherryManualSteps' : opened.value ? 'confirmCherry' : 'cherryImportHint'));
  const action = computed((): TextKey => (manual.value ? 'cherryOpenAnyway' : 'importInCherry'));

  return { opened, asking, manual, hint, action, open, decline };
}
