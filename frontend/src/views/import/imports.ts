// The rules of the import screens that need no screen: which models a client is offered, the
// model it is sent, and what a preview adds up to.
import { clientPage } from '../../clients';
import { clientName, defaultModel, withoutCLIHint } from '../../display';
import { translate } from '../../i18n';
import type { TextKey } from '../../i18n/texts';
import type { AgentView, BatchPreview, CatalogModel, ConfigUpdate, KeyModels, Preview, PreviewLine } from '../../call/records';

// A client's configuration update, which the batch dialog applies.
export interface UpdateRequest {
  id: string;
  summary: ConfigUpdate;
}

// The models a client chooses from: the Claude desktop list for a client that takes it, the main
// list for the others.
export const clientModels = (client: Pick<AgentView, 'desktopModels'>, answer: KeyModels | null): CatalogModel[] =>
  (client.desktopModels ? answer?.claudeDesktop : answer?.models) ?? [];

// The model an import names: the choice as it is for a client that imports all models ("" is
// all of them), the default rule for the others. A choice of null is none.
export function sentModel(client: AgentView, models: CatalogModel[], choice: string | null): string {
  if (client.allModels) return choice ?? '';
  return defaultModel(client.id, models, choice, client.model);
}

// Whether a client's import can go ahead with its choice.
export function modelReady(client: AgentView, models: CatalogModel[], choice: string | null): boolean {
  if (client.desktopModels || client.importInApp) return true;
  if (client.allModels) return choice !== null;
  return sentModel(client, models, choice) !== '';
}

// Whether the client picks a model at all (one taking the Claude desktop list takes all of it;
// CodeBuddy's IDE alone takes what it is given).
export const choosesModel = (client: AgentView) => !client.desktopModels && !client.importInApp && withoutCLIHint(client) === '';

// The hint under a client's model choice, or its own line.
export function clientHint(client: AgentView): TextKey | '' {
  return clientPage(client.id)?.hint ?? withoutCLIHint(client);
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

export const activationText = (clientID: string): TextKey | undefined => clientPage(clientID)?.activation;

// Whether the client's running desktop application reads new settings only on a restart.
export const restartable = (clientID: string) => clientPage(clientID)?.restart !== undefined;

// What the restart button of a target is named after.
export function restartTargetName(clientID: string, target: string): string {
  if (target === 'daemon') return translate('codexDaemon');
  const name = clientPage(clientID)?.restart;
  return name ? translate(name) : clientName({ id: clientID });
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
