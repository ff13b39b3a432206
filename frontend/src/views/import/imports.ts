// The rules of the import screens that need no screen: which models a client is offered, the
// model it is sent, and what a preview adds up to.
import { defaultModel, isCodeBuddyWithoutCLI } from '../../display';
import type { TextKey } from '../../i18n/texts';
import type { AgentView, BatchPreview, CatalogModel, KeyModels, Preview, PreviewLine } from '../../call/records';

// The models a client chooses from: Claude desktop's own list, the main list for the others.
export const clientModels = (clientID: string, answer: KeyModels | null): CatalogModel[] =>
  (clientID === 'claude-desktop' ? answer?.claudeDesktop : answer?.models) ?? [];

// The model an import names: WorkBuddy's choice as it is ("" is all models), the default rule
// for the others. A choice of null is none.
export function sentModel(client: AgentView, models: CatalogModel[], choice: string | null): string {
  if (client.id === 'workbuddy') return choice ?? '';
  return defaultModel(client.id, models, choice, client.model);
}

// Whether a client's import can go ahead with its choice.
export function modelReady(client: AgentView, models: CatalogModel[], choice: string | null): boolean {
  if (client.id === 'claude-desktop' || client.importInApp) return true;
  if (client.id === 'workbuddy') return choice !== null;
  return sentModel(client, models, choice) !== '';
}

// Whether the client picks a model at all (Claude desktop finds its own; CodeBuddy's IDE alone
// takes what it is given).
export const choosesModel = (client: AgentView) =>
  client.id !== 'claude-desktop' && !client.importInApp && !isCodeBuddyWithoutCLI(client);

// The hint under a client's model choice, or its own line.
export function clientHint(client: AgentView): TextKey | '' {
  if (client.id === 'claude-desktop') return 'claudeRestartHint';
  if (client.id === 'claude-code') return 'claudeCodeHint';
  if (client.id === 'codex') return 'codexHint';
  if (client.id === 'cline') return 'clineHint';
  if (isCodeBuddyWithoutCLI(client)) return 'codebuddyImportHint';
  return '';
}

// Neighbouring lines of one kind shown as one block: a preview of thousands of added lines
// makes a handful of elements, not thousands. A collapsed run stays a block of its own.
export interface LineRun {
  kind: PreviewLine['kind'];
  lines: string[];
}
export function lineRuns(lines: PreviewLine[]): LineRun[] {
  const runs: LineRun[] = [];
  for (const line of lines) {
    const last = runs.at(-1);
    if (last && last.kind === line.kind && line.kind !== '…') last.lines.push(line.text);
    else runs.push({ kind: line.kind, lines: [line.text] });
  }
  return runs;
}

export const previewClients = (preview: Preview | BatchPreview): Preview[] => ('agents' in preview ? preview.agents : [preview]);

const ACTIVATION: Record<string, TextKey> = {
  codex: 'activateCodex',
  'claude-desktop': 'activateClaudeDesktop',
  'claude-code': 'activateClaudeCode',
  grok: 'activateGrok',
  hermes: 'activateHermes',
  workbuddy: 'activateWorkbuddy',
  openclaw: 'activateOpenclaw',
  'deepseek-desktop': 'activateDeepseek',
};
export const activationText = (clientID: string): TextKey | undefined => ACTIVATION[clientID];

// The clients whose running desktop applications read new settings only on a restart.
export const RESTARTABLE = ['codex', 'claude-desktop'];

// What the restart button of a target is named after.
export function restartTargetName(clientID: string, target: string): TextKey {
  if (target === 'daemon') return 'codexDaemon';
  return clientID === 'codex' ? 'chatgptDesktop' : 'claudeDesktop';
}

// The revisions of a client's conflicting models, and the distinct model ids they name.
export function conflictState(client: Preview) {
  const conflicts = client.modelConflicts ?? [];
  return {
    revisions: conflicts.map((c) => c.revision),
    models: [...new Set(conflicts.map((c) => c.model))],
    noneReplaced: conflicts.every((c) => !c.replaced),
    allReplaced: conflicts.length > 0 && conflicts.every((c) => c.replaced),
  };
}
