// The records of the Account and Agents services as the core sends them. The screens only read
// them.

export interface DownloadLink {
  label: string;
  url: string;
}

export interface ConflictVar {
  name: string;
  value: string; // masked by the core
  where: string;
  line: number;
}

export type Light = 'gray' | 'green' | 'yellow' | 'red';

// One client on the machine: its Info and Detection at the top level, then its own members.
export interface AgentView {
  id: string;
  name: string;
  client: string;
  removeProvider: boolean;
  downloads?: DownloadLink[];
  downloadOnly?: boolean;
  importInApp?: boolean;
  // What sets the client apart, each left out when false.
  movesHistory?: boolean; // its conversations move between providers
  chatgptDesktop?: boolean; // the ChatGPT desktop application comes with it
  needsCodexList?: boolean;
  desktopVersion?: boolean; // its version is its desktop application's
  desktopModels?: boolean; // it takes the key's Claude desktop model list
  allModels?: boolean;
  nodeRuntime?: boolean;
  separateCLI?: boolean; // its command-line tool installs apart from the application
  installed: boolean;
  version: string;
  // Its tool's version run goes on past the listing's limit; the "versions" event tells when
  // a new listing knows it.
  versionPending?: boolean;
  path: string;
  method: string;
  desktop: string; // "?" when the application was found without a version
  config: string;
  state: 'none' | 'ours' | 'other';
  light: Light;
  lightNote: string;
  baseURL: string;
  model: string;
  keyTail: string;
  upgrade: boolean;
  canLaunchDesktop: boolean;
  conflicts: ConflictVar[];
  imported: boolean;
  // OpenClaw found without a version: why the Node.js it finds may not run it.
  nodeWarning?: NodeWarning;
  // Why the client's configuration file could not be read, naming it.
  readError?: string;
}

// Why the installed Node.js may not run OpenClaw.
export interface NodeWarning {
  status: 'missing' | 'unsupported' | 'unknown';
  requirement: string;
  version?: string;
}

export interface VersionStatus {
  latest?: string;
  upToDate?: boolean;
}

export interface CatalogModel {
  id: string;
  name?: string;
  contextWindow?: number;
  image?: boolean;
}

export interface ConfigUpdate {
  keyId: number;
  groupChanged: boolean;
  previousGroup: string;
  group: string;
  previousOnly: string;
  only: string;
  added?: string[];
  removed?: string[];
  changed?: string[];
  reason?: string;
  model?: string;
}

export interface ConfigUpdateCheck {
  updates: Record<string, ConfigUpdate>;
  incomplete?: boolean;
}

export interface KeyModels {
  selection?: string;
  models?: CatalogModel[];
  agents?: string[];
  claudeDesktop?: CatalogModel[];
  claudeDesktopUnavailable?: boolean;
  update?: ConfigUpdate;
}

export interface PreviewLine {
  kind: ' ' | '-' | '+' | '…';
  text: string;
}

export interface FilePreview {
  path: string;
  existed: boolean;
  remove: boolean;
  lines: PreviewLine[] | null;
  summary: string;
  // Present, and true, when writing the file takes other users' read access away.
  makesPrivate?: boolean;
  // Present, and true, when a restore gives the file back its former permissions.
  restoresMode?: boolean;
}

export interface ModelConflict {
  model: string;
  revision: string;
  replaced?: boolean;
}

export interface Preview {
  id?: string;
  agent: string;
  name: string;
  files: FilePreview[];
  recordOnly?: boolean;
  skippedModels?: string[];
  modelConflicts?: ModelConflict[];
}

export interface BatchPreview {
  id: string;
  agents: Preview[];
}

export interface BackupFile {
  path: string;
  existed: boolean;
  hash: string;
  blob: string;
}

export interface BackupEntry {
  id: string;
  agent: string;
  created: string;
  baseline: boolean;
  reason: string;
  files: BackupFile[];
}

// The install, uninstall and Codex-history answers.
export interface InstallStep {
  label: string;
  display: string;
}
export interface InstallPreview {
  steps: InstallStep[];
  nodeWarning?: NodeWarning;
}
export interface CleanupDirectory {
  path: string;
  bytes?: number;
}
export interface UninstallPreview {
  id: string;
  path: string;
  reason?: string;
  steps?: InstallStep[];
  files?: string[];
  config?: { path: string };
  cleanup?: { directories: CleanupDirectory[] | null };
}
export interface UninstallResult {
  configStatus?: 'deleted' | 'changed' | 'failed';
  cleanup?: { freedBytes?: number; failed?: string[] };
}
export interface HistoryPreview {
  id: string;
  count: number;
  active: number;
  skipped: number;
  remaining: number;
}

// A client as a notice names it: by the page's own name for its id where it has one, else by the
// core's.
export interface ClientName {
  id: string;
  name: string;
}

// Once after a start that undid an import a crash had cut short: the clients, and the files left
// as they were because they changed since. Or, after a start that set aside the record of a cut
// write it could not act on: where the record went, and the clients it names.
export interface RecoveredImports {
  agents?: ClientName[];
  kept?: string[];
  setAside?: string;
  unchecked?: ClientName[];
}

// What an apply refused while an earlier one cut short waits carries before ": unfinished_apply":
// the clients that stopped it, the data folder holding its record ("" when unknown), and the
// reason in the system's words.
export interface UnfinishedApply {
  clients: ClientName[];
  folder: string;
  reason: string;
  // The failed write this apply could not undo, when that is what stopped it.
  failure?: string;
}

// The Account service's records.

export interface KeyItem {
  id: number;
  name: string;
  tail: string;
  group: string;
  groupId: number | null;
  only: string;
  status: string;
  quota: number;
  quotaUsed: number;
  expiresAt: string | null;
  rate_limit_5h: number;
  rate_limit_1d: number;
  rate_limit_7d: number;
}

export interface AccountOverview {
  userId: number;
  email: string;
  username: string;
  balance: number;
  device: string;
  keys: KeyItem[];
}

export interface KeySpend {
  today_actual_cost: number;
  total_actual_cost: number;
}

export interface KeyGroup {
  id: number;
  name: string;
  description: string;
  rate_multiplier: number;
}

export interface UsagePoint {
  date: string;
  actual_cost: number;
}

export interface UsageTrend {
  timezone: string;
  granularity: string;
  start_date: string;
  end_date: string;
  points: UsagePoint[] | null;
}

export interface UsageRequest {
  id: number;
  created_at: string;
  api_key_id: number;
  api_key_name: string;
  model: string;
  input_tokens: number;
  output_tokens: number;
  cache_read_tokens: number;
  cache_creation_tokens: number;
  actual_cost: number;
  duration_ms: number | null;
}

export interface UsageRequestsPage {
  items: UsageRequest[] | null;
  page: number;
  total: number | null;
  has_more: boolean;
  timezone: string;
}
