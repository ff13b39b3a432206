// What the page itself keeps of each client, by its id: its mark and the texts that are its
// own. What the core knows of a client (how it is versioned, upgraded, imported) comes with its
// row as a capability instead, and the screens read that.
import { translate } from './i18n';
import type { TextKey } from './i18n/texts';

export interface ClientPage {
  // The initials on its tile, in its colour; a one-colour mark follows the ink.
  mark: { text: string; color?: string };
  // The text that names it, where the page has one of its own rather than the core's name.
  name?: TextKey;
  // The names of the command-line tool and the application where they are uninstalled apart.
  parts?: { cli: () => string; desktop: () => string };
  // The word of the model family its choice starts from.
  family?: string;
  // The hint under its model choice.
  hint?: TextKey;
  // Found without its command-line tool, its application takes every model it is given, with
  // this hint instead of a choice.
  withoutCLI?: TextKey;
  // How a change reaches it after an import.
  activation?: TextKey;
  // Its running desktop application reads new settings only on a restart; this names it.
  restart?: TextKey;
  // What its launch dialog tells the user first.
  launchHint?: TextKey;
  // A model of the user's own under an imported id is offered to be replaced rather than
  // refused, so the revisions chosen for replacement are sent to it alone.
  replacesConflicts?: boolean;
}

export const CLIENT_PAGES: Record<string, ClientPage> = {
  codex: {
    mark: { text: 'Cx', color: '#10a37f' },
    name: 'codexAgent',
    parts: { cli: () => translate('codexCLI'), desktop: () => translate('chatgptDesktop') },
    family: 'gpt',
    hint: 'codexHint',
    activation: 'activateCodex',
    restart: 'chatgptDesktop',
  },
  'claude-code': {
    mark: { text: 'CC', color: '#d97757' },
    family: 'claude',
    hint: 'claudeCodeHint',
    activation: 'activateClaudeCode',
  },
  opencode: { mark: { text: 'oc' } },
  pi: { mark: { text: 'π' } },
  grok: { mark: { text: 'Gk' }, activation: 'activateGrok' },
  hermes: { mark: { text: 'He' }, activation: 'activateHermes' },
  openclaw: { mark: { text: 'Ow', color: '#e5533d' }, activation: 'activateOpenclaw' },
  workbuddy: { mark: { text: 'WB', color: '#2f6bff' }, activation: 'activateWorkbuddy', replacesConflicts: true },
  codebuddy: {
    mark: { text: 'CB', color: '#6b4dff' },
    // The IDE's own name is the same in every language.
    parts: { cli: () => translate('codebuddyCLI'), desktop: () => 'CodeBuddy IDE' },
    withoutCLI: 'codebuddyImportHint',
    launchHint: 'codeBuddyLaunchLoginHint',
  },
  'claude-desktop': {
    mark: { text: 'C', color: '#c96442' },
    name: 'claudeDesktop',
    hint: 'claudeRestartHint',
    activation: 'activateClaudeDesktop',
    restart: 'claudeDesktop',
  },
  'deepseek-desktop': { mark: { text: 'DS', color: '#4d6bfe' }, name: 'deepseekDesktop', activation: 'activateDeepseek' },
  cline: { mark: { text: 'Cl' }, hint: 'clineHint' },
  'cherry-studio': { mark: { text: 'CS', color: '#e0475b' } },
};

// An id the page does not know has nothing of its own.
export const clientPage = (id: string): ClientPage | undefined => CLIENT_PAGES[id];
