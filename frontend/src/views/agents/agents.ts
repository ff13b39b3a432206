// The rules of the clients card that need no screen: the order of the rows, what each row says
// about versions and status, the entries of its menu, and where that menu opens.
import { clientName, downloadLabel } from '../../display';
import { nodeWarningText } from '../lifecycle/lifecycle';
import { translate } from '../../i18n';
import type { TextKey } from '../../i18n/texts';
import type { AgentView, VersionStatus } from '../../call/records';

// A version to show and compare: empty or "?" is unknown.
export const knownVersion = (version: string | undefined) => (version && version !== '?' ? version : '');

// Whether a client's desktop application gets a version line: one with its version, or one beside
// the command line's, where it tells which part was found. Found alone and without a version it
// gets none, since the row's name and logo say it already ("DeepSeek 桌面版" over "桌面版").
export const desktopLine = (client: AgentView) => !!knownVersion(client.desktop) || !!client.path || !!knownVersion(client.version);

// Installed clients first; each group keeps the core's fixed order.
export function orderedClients(clients: AgentView[], installedOnly: boolean): AgentView[] {
  const installed = clients.filter((c) => c.installed);
  return installedOnly ? installed : [...installed, ...clients.filter((c) => !c.installed)];
}

// The version a client's upgrade check compares: the desktop's for a client whose version is its
// desktop application's, else the command line's.
export function checkedVersion(client: AgentView): string {
  return knownVersion(client.desktopVersion ? client.desktop : client.version);
}

// The version checks one set of installed clients asks for: the client's own, and for one that
// comes with the ChatGPT desktop application that application's.
export interface VersionCheck {
  id: string;
  version: string;
  chatgpt: boolean;
}
export function versionChecks(clients: AgentView[]): VersionCheck[] {
  const checks: VersionCheck[] = [];
  for (const client of clients) {
    if (!client.installed) continue;
    const version = checkedVersion(client);
    if (client.upgrade && version) checks.push({ id: client.id, version, chatgpt: false });
    const desktop = knownVersion(client.desktop);
    if (client.chatgptDesktop && desktop) checks.push({ id: client.id, version: desktop, chatgpt: true });
  }
  return checks;
}

// Why a row offers no way forward of its own, or why a client found installed may not run: a
// configuration file that cannot be read, a client to download that has no link for this
// system, or an OpenClaw its Node.js cannot run.
export function rowNote(client: AgentView): { head?: string; text: string } | null {
  if (client.readError) return { head: translate('configUnreadable'), text: client.readError };
  if (client.nodeWarning) {
    const warning = nodeWarningText(client.nodeWarning);
    return warning && { head: warning.head, text: warning.hint };
  }
  const installable = client.upgrade && !client.downloadOnly;
  if (!client.installed && !installable && !(client.downloads ?? []).length) {
    return { text: translate('noDownloadLink', { name: clientName(client) }) };
  }
  return null;
}

export function statusText(client: AgentView): TextKey {
  if (!client.installed) return 'notInstalled';
  if (client.state === 'other') return 'otherProvider';
  if (client.light === 'red') return 'agentConnectionIssue';
  return client.state === 'ours' ? 'configuredQuorvex' : 'noThirdParty';
}

// What the card asks its host to do; the menu's entries and the row's buttons name one each.
export type CardAction =
  | { kind: 'history' }
  | { kind: 'backups' }
  | { kind: 'official' }
  | { kind: 'install'; verify: boolean }
  | { kind: 'download'; link: number }
  | { kind: 'details' }
  | { kind: 'uninstall'; target: 'cli' | 'desktop' };

export interface MenuEntry {
  label: string;
  action: CardAction;
  destructive?: boolean;
}

export interface RowVersions {
  cli?: VersionStatus;
  chatgpt?: VersionStatus;
}

const hasDesktop = (client: AgentView) => !!client.desktop;

// The more-actions menu of one client, in the order the card shows it.
export function menuEntries(client: AgentView, versions: RowVersions): MenuEntry[] {
  const entries: MenuEntry[] = [];
  const entry = (label: TextKey, action: CardAction, destructive = false) => entries.push({ label: translate(label), action, destructive });
  if (client.movesHistory) entry('historySync', { kind: 'history' });
  if (!client.importInApp) {
    entry('restoreBackup', { kind: 'backups' });
    if (client.state === 'ours') entry(client.removeProvider ? 'removeQuorvex' : 'restoreOfficial', { kind: 'official' });
  }
  const installable = client.installed && client.upgrade && !client.downloadOnly;
  if (client.separateCLI && installable && !client.path) {
    entry('installCLI', { kind: 'install', verify: false });
  }
  const answered = !!versions.cli?.latest || !!versions.cli?.upToDate;
  if (client.installed && client.upgrade && (client.path || client.desktopVersion) && !answered) {
    entry('upgrade', { kind: 'install', verify: true });
  }
  if (client.installed || client.upgrade || (client.downloads ?? []).length > 1) entries.push(...downloadEntries(client));
  entry('configDetails', { kind: 'details' });
  if (client.path) entry(hasDesktop(client) ? 'uninstallCLI' : 'uninstall', { kind: 'uninstall', target: 'cli' }, true);
  if (hasDesktop(client)) entry('uninstallDesktop', { kind: 'uninstall', target: 'desktop' }, true);
  return entries;
}

function downloadEntries(client: AgentView): MenuEntry[] {
  return (client.downloads ?? []).map((link, index) => ({ label: downloadLabel(link.label), action: { kind: 'download', link: index } }));
}

// What the download button of a client with several links opens: the links and the details.
export function downloadMenu(client: AgentView): MenuEntry[] {
  return [...downloadEntries(client), { label: translate('configDetails'), action: { kind: 'details' } }];
}

export interface Placement {
  left: number;
  top?: number;
  bottom?: number;
  maxHeight: number;
}

const EDGE = 8;
const GAP = 14;

// Under the button and right-aligned with it; above it when the room below is too small for the
// menu and the room above is larger.
export function menuPlacement(
  button: { top: number; bottom: number; right: number },
  menu: { width: number; height: number },
  viewport: { width: number; height: number },
): Placement {
  const left = Math.max(EDGE, button.right - menu.width);
  const below = viewport.height - button.bottom - GAP;
  const above = button.top - GAP;
  if (below < menu.height + 2 && above > below) {
    return { left, bottom: viewport.height - button.top + 2, maxHeight: above };
  }
  return { left, top: button.bottom + 2, maxHeight: below };
}

// A path under the user's home folder starts with "~" (a Users or home folder and the one name
// under it, on a drive or at the root).
export function shortPath(path: string): string {
  return path.replace(/^(?:[A-Za-z]:)?([\\/])(?:Users|home)\1[^\\/]+(?=[\\/]|$)/, '~');
}
