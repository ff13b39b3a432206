// The call layer: every screen reaches the four services through these functions, which pass
// the arguments in the order the core declares them (the context comes from the shell).
import { abortError, transport } from './transport';
import type {
  AccountOverview,
  AgentView,
  BackupEntry,
  BatchPreview,
  ConfigUpdateCheck,
  HistoryPreview,
  InstallPreview,
  KeyGroup,
  KeyModels,
  KeySpend,
  Preview,
  RecoveredImports,
  UninstallPreview,
  UninstallResult,
  UsageRequestsPage,
  UsageTrend,
  VersionStatus,
} from './records';

declare const __QUORVEX_MODULE_PATH__: string;

const servicesPath = `${__QUORVEX_MODULE_PATH__}/services.`;
export const ACCOUNT = `${servicesPath}Account.`;
export const AGENTS = `${servicesPath}Agents.`;
export const UPDATES = `${servicesPath}Updates.`;
export const CREATE_DESKTOP_SHORTCUT = `${servicesPath}Shortcuts.CreateDesktopShortcut`;

export type Period = string;

export interface LoginPrompt {
  pair: string;
  url: string;
}
export interface AccountStatus {
  loggedIn: boolean;
  version: string;
  webHost: string; // the relay's site this run talks to
}
export interface UpdateStatus {
  version: string;
  enabled: boolean;
  rolledBack: boolean;
}
export interface Release {
  version: string;
  notes: string;
  size: number;
}
// One client of an import. `replaceModels` holds the revisions of the conflicting models the
// user chose to overwrite (WorkBuddy only).
export interface ImportChoice {
  agent: string;
  version: string;
  model: string;
  replaceModels: string[];
}

function call<T>(name: string, args: unknown[] = [], signal?: AbortSignal): Promise<T> {
  return transport().call(name, args, signal) as Promise<T>;
}

// Every call follows the "calls" table of contract.json: the same methods, arguments and result
// types (tests/call.test.ts holds them to it).
const service =
  (prefix: string) =>
  <T>(method: string, args: unknown[] = [], signal?: AbortSignal) =>
    call<T>(prefix + method, args, signal);
const account = service(ACCOUNT);
const agent = service(AGENTS);
const update = service(UPDATES);
const shortcut = service(`${servicesPath}Shortcuts.`);

export const Account = {
  Status: () => account<AccountStatus>('Status'),
  StartLogin: () => account<LoginPrompt>('StartLogin'),
  ReopenBrowser: () => account<null>('ReopenBrowser'),
  WaitLogin: (signal?: AbortSignal) => account<null>('WaitLogin', [], signal),
  CancelLogin: () => account<null>('CancelLogin'),
  Logout: () => account<null>('Logout'),
  Overview: (signal?: AbortSignal) => account<AccountOverview>('Overview', [], signal),
  KeyGroups: (locale: string) => account<KeyGroup[]>('KeyGroups', [locale]),
  CreateKey: (request: object, idempotencyKey: string) => account<null>('CreateKey', [request, idempotencyKey]),
  UpdateKey: (id: number, changes: object) => account<null>('UpdateKey', [id, changes]),
  DeleteKey: (id: number) => account<null>('DeleteKey', [id]),
  CopyKey: (id: number) => account<null>('CopyKey', [id]),
  KeySpending: (ids: number[]) => account<Record<string, KeySpend>>('KeySpending', [ids]),
  UsageTrend: (period: Period, keyID = 0) => account<UsageTrend>('UsageTrend', [period, keyID]),
  UsageRequests: (period: Period, keyID = 0, page = 1) => account<UsageRequestsPage>('UsageRequests', [period, keyID, page]),
  OpenConsole: (path: string) => account<null>('OpenConsole', [path]),
};

// One Models call at a time: each waits until every earlier one settled. A call aborted
// before its turn fails at once and is never sent.
let modelsTail: Promise<void> = Promise.resolve();

function queuedModels(args: unknown[], signal?: AbortSignal): Promise<KeyModels> {
  const turn = modelsTail;
  let release!: () => void;
  modelsTail = new Promise<void>((r) => (release = r));
  return new Promise((resolve, reject) => {
    let dropped = false;
    const abort = () => {
      dropped = true;
      reject(abortError());
    };
    if (signal?.aborted) abort();
    else signal?.addEventListener('abort', abort, { once: true });
    void turn.then(() => {
      signal?.removeEventListener('abort', abort);
      if (dropped) {
        release();
        return;
      }
      agent<KeyModels>('Models', args, signal).then(resolve, reject).finally(release);
    });
  });
}

export const Agents = {
  List: (signal?: AbortSignal) => agent<AgentView[]>('List', [], signal),
  CheckVersion: (id: string, version: string) => agent<VersionStatus>('CheckVersion', [id, version]),
  CheckChatGPTDesktopVersion: (version: string) => agent<VersionStatus>('CheckChatGPTDesktopVersion', [version]),
  ConfigUpdates: (codexVersion: string) => agent<ConfigUpdateCheck>('ConfigUpdates', [codexVersion]),
  RecoveredImports: () => agent<RecoveredImports>('RecoveredImports', []),
  Models: (keyID: number, codexVersion: string, id: string, updateID: string, signal?: AbortSignal) =>
    queuedModels([keyID, codexVersion, id, updateID], signal),
  PreviewImport: (keyID: number, selectionID: string, choices: ImportChoice[]) =>
    agent<BatchPreview>('PreviewImport', [keyID, selectionID, choices]),
  // `exposureAccepted`: the user agreed that other local users may read the key in the link.
  OpenCherryStudioImport: (keyID: number, selectionID: string, exposureAccepted: boolean) =>
    agent<null>('OpenCherryStudioImport', [keyID, selectionID, exposureAccepted]),
  PreviewOfficial: (id: string) => agent<Preview>('PreviewOfficial', [id]),
  PreviewRestore: (id: string, backupID: string) => agent<Preview>('PreviewRestore', [id, backupID]),
  Apply: (previewID: string) => agent<null>('Apply', [previewID]),
  RestartOptions: (id: string) => agent<string[] | null>('RestartOptions', [id]),
  Restart: (id: string, target: string) => agent<null>('Restart', [id, target]),
  Backups: (id: string) => agent<BackupEntry[] | null>('Backups', [id]),
  ClearConflicts: (id: string) => agent<null>('ClearConflicts', [id]),
  InstallPlan: (id: string, desktopTarget = '') => agent<InstallPreview | null>('InstallPlan', [id, desktopTarget]),
  OpenDownload: (id: string, link: number) => agent<null>('OpenDownload', [id, link]),
  Install: (id: string, force = false, desktopTarget = '') => agent<string | null>('Install', [id, force, desktopTarget]),
  CancelInstall: () => agent<null>('CancelInstall'),
  PreviewCodexHistory: (restore: boolean) => agent<HistoryPreview>('PreviewCodexHistory', [restore]),
  ApplyCodexHistory: (previewID: string) => agent<number>('ApplyCodexHistory', [previewID]),
  PreviewUninstall: (id: string) => agent<UninstallPreview>('PreviewUninstall', [id]),
  Uninstall: (id: string, previewID: string, cleanUp: boolean, deleteConfig: boolean) =>
    agent<UninstallResult | null>('Uninstall', [id, previewID, cleanUp, deleteConfig]),
  DesktopUninstallOptions: (id: string) => agent<string[] | null>('DesktopUninstallOptions', [id]),
  OpenDesktopUninstall: (id: string, option: string) => agent<null>('OpenDesktopUninstall', [id, option]),
  LaunchHome: () => agent<string>('LaunchHome'),
  ChooseFolder: (initial: string, title: string) => agent<string>('ChooseFolder', [initial, title]),
  Launch: (id: string, folder: string) => agent<null>('Launch', [id, folder]),
  LaunchDesktop: (id: string) => agent<null>('LaunchDesktop', [id]),
};

export const Updates = {
  Status: () => update<UpdateStatus>('Status'),
  Ready: () => update<null>('Ready'),
  Check: () => update<Release | null>('Check'),
  Install: (version: string) => update<null>('Install', [version]),
};

export const Shortcuts = {
  CreateDesktopShortcut: () => shortcut<null>('CreateDesktopShortcut'),
};

export type EventName = 'install' | 'uninstall' | 'versions';

export interface InstallEvent {
  step: number;
  kind: string;
  text: string;
}

// "install" and "uninstall" carry an install event; "versions" nothing (a listing tells more).
export function onEvent(name: EventName, callback: (event: InstallEvent) => void): () => void {
  return transport().on(name, (data) => callback(data as InstallEvent));
}

// The shell's clipboard (the user id) and window title.
export const shellClipboard = (text: string) => transport().clipboard(text);
export const setWindowTitle = (text: string) => transport().setTitle(text);
