// What the install, uninstall and Codex-history dialogs share: the records the core answers
// with, the step states and log that "install" and "uninstall" events drive, and the size text.
import type {
  AgentView,
  CleanupDirectory,
  HistoryPreview,
  InstallPreview,
  InstallStep,
  NodeWarning,
  UninstallPreview,
  UninstallResult,
} from '../../call/records';
import { errorDetail, hasErrorCode } from '../../call/errors';
import { clientPage } from '../../clients';
import { clientName } from '../../display';
import { formatter, translate } from '../../i18n';
import type { InstallEvent } from '../../call/services';

export type { CleanupDirectory, HistoryPreview, InstallPreview, InstallStep, UninstallPreview, UninstallResult };

export type StepState = 'run' | 'done' | 'fail';

// The state an event leaves its step in; a line leaves it as it was.
export function stepState(kind: string): StepState | null {
  if (kind === 'start') return 'run';
  if (kind === 'done' || kind === 'fail') return kind;
  return null;
}

// The log line of an event: a line as it came, a step's start and end marked.
export const logLine = (event: InstallEvent) => (event.kind === 'line' ? event.text : `== ${event.text}`);

export const LOG_LIMIT = 2000;

// The newest LOG_LIMIT lines, kept in a ring so that a chatty installer costs no copying per
// line; `text()` joins them in order.
export class LogRing {
  private lines: string[] = [];
  private start = 0;

  constructor(private readonly limit = LOG_LIMIT) {}

  push(line: string): void {
    if (this.lines.length < this.limit) {
      this.lines.push(line);
      return;
    }
    this.lines[this.start] = line;
    this.start = (this.start + 1) % this.limit;
  }
  clear(): void {
    this.lines = [];
    this.start = 0;
  }
  get size(): number {
    return this.lines.length;
  }
  text(): string {
    return [...this.lines.slice(this.start), ...this.lines.slice(0, this.start)].join('\n');
  }
}

// Events that arrive between two frames are handed over together once per animation frame, so
// thousands of lines a second cost one update of the dialog per frame.
export function frameBatcher<T>(flush: (items: T[]) => void): { add: (item: T) => void; stop: () => void } {
  let pending: T[] = [];
  let frame = 0;
  const run = () => {
    frame = 0;
    const items = pending;
    pending = [];
    flush(items);
  };
  return {
    add(item: T) {
      pending.push(item);
      if (!frame) frame = requestAnimationFrame(run);
    },
    stop() {
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      if (pending.length) run();
    },
  };
}

const UNITS = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];

// The largest unit (powers of 1,024) that keeps the value at least 1, at most two fraction
// digits in the locale; bytes at 0 or below.
export function formatSize(bytes: number): string {
  let unit = 0;
  let value = bytes;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const number = formatter('size', (l) => new Intl.NumberFormat(l, { maximumFractionDigits: 2 })).format(value);
  return `${number} ${UNITS[unit]}`;
}

// What kind of install the dialog runs.
export interface InstallKind {
  desktopUpgrade: boolean;
  upgrade: boolean;
  // The application quits before the upgrade (Windows replaces files only of a closed program).
  quitFirst: boolean;
}

// A client versioned by its desktop application upgrades whenever it is installed, and one
// installed as a desktop application is closed first.
export function installKind(client: AgentView, target: string, userAgent = navigator.userAgent): InstallKind {
  const desktopUpgrade = target !== '';
  const upgrade = desktopUpgrade || client.path !== '' || (!!client.desktopVersion && client.installed);
  const quitFirst =
    upgrade && userAgent.includes('Windows') && (desktopUpgrade || (!!client.desktopVersion && client.method === 'desktop'));
  return { desktopUpgrade, upgrade, quitFirst };
}

// A line of outcome: its text, and whether it is told quietly rather than as a success.
export interface Notice {
  text: string;
  muted?: boolean;
}

// What a successful install shows. A check of the version is asked for after an upgrade that
// must change it: then a missing version or the one of before is told as such.
export function installSuccess(client: AgentView, kind: InstallKind, verify: boolean, version: string): Notice {
  const desktopSide = kind.desktopUpgrade || !!client.desktopVersion;
  const check = kind.desktopUpgrade || verify || (kind.upgrade && !!client.desktopVersion);
  const before = desktopSide ? client.desktop : client.version;
  if (check && (!version || version === before)) {
    return { text: version ? translate('agentVersionUnchanged', { version }) : translate('agentVersionUnverified'), muted: true };
  }
  return { text: version ? translate('completedVersion', { version }) : translate('completed') };
}

// What a failed install shows; `stillRunning` offers the forced attempt.
export function installFailure(
  failure: unknown,
  kind: InstallKind,
  forced: boolean,
  name: string,
  target: string,
): Notice & { stillRunning?: boolean } {
  const inUse = kind.desktopUpgrade ? 'chatgpt_desktop_in_use' : 'claude_desktop_in_use';
  if (kind.quitFirst && hasErrorCode(failure, inUse) && !(forced && kind.desktopUpgrade)) {
    const text = kind.desktopUpgrade ? translate('desktopStillInUse', { name }) : translate('claudeStillInUse');
    return { text, stillRunning: true };
  }
  if (kind.desktopUpgrade && hasErrorCode(failure, 'chatgpt_desktop_in_use')) return { text: translate('chatGPTRegistrationInUse') };
  if (kind.desktopUpgrade && hasErrorCode(failure, 'chatgpt_registration_pending')) {
    return { text: translate('chatGPTRegistrationPending', { version: target }) };
  }
  if (hasErrorCode(failure, 'canceled')) return { text: translate('canceled') };
  return { text: translate('installFailed', { detail: errorDetail(failure) }) };
}

// The name an uninstall dialog gives the part it removes.
export function uninstallName(client: AgentView, target: 'cli' | 'desktop'): string {
  const parts = clientPage(client.id)?.parts;
  return parts ? parts[target]() : clientName(client);
}

// A range of Node.js versions as the core states it (">=24.16.0 <25 || >=26.1.0") in words: each
// alternative is "from a version on", or "from a version on within its major release"; a range
// of another shape is shown as it is.
export function nodeRequirementText(range: string): string {
  const parts = range.split('||').map((alternative) => {
    const [from, below, ...more] = alternative.trim().split(/\s+/);
    const start = /^>=(\d+)\.\d+\.\d+$/.exec(from ?? '');
    if (!start || more.length) return null;
    const version = from.slice(2);
    if (below === undefined) return translate('nodeRangeFrom', { version });
    if (below !== `<${Number(start[1]) + 1}`) return null;
    return translate('nodeRangeInMajor', { version, start: start[1] });
  });
  return parts.every((p) => p !== null) ? parts.join(translate('nodeRangeOr')) : range;
}

// The heading and hint of a Node.js warning for OpenClaw.
export function nodeWarningText(w: NodeWarning): { head: string; hint: string } | null {
  const requirement = nodeRequirementText(w.requirement);
  if (w.status === 'missing') {
    return { head: translate('openClawNodeMissing'), hint: translate('openClawNodeMissingHint', { requirement }) };
  }
  if (w.status === 'unsupported') {
    return {
      head: translate('openClawNodeUnsupported'),
      // The text writes the "v" itself; Node.js prints its version with one.
      hint: translate('openClawNodeUnsupportedHint', { version: (w.version ?? '').replace(/^v/, ''), requirement }),
    };
  }
  if (w.status === 'unknown') {
    return { head: translate('openClawNodeUnknown'), hint: translate('openClawNodeUnknownHint', { requirement }) };
  }
  return null;
}

// What an uninstall did beyond the removal, line by line.
export function uninstallOutcome(name: string, configPath: string, result: UninstallResult | null): Notice[] {
  const out: Notice[] = [{ text: translate('uninstallComplete', { name }) }];
  if (result?.configStatus === 'deleted') out.push({ text: translate('uninstallConfigDeleted') });
  if (result?.configStatus === 'changed') out.push({ text: translate('uninstallConfigChanged'), muted: true });
  if (result?.configStatus === 'failed') out.push({ text: translate('uninstallConfigFailed', { detail: configPath }), muted: true });
  const freed = result?.cleanup?.freedBytes;
  if (freed !== undefined) out.push({ text: translate('uninstallCleanupFreed', { size: formatSize(freed) }) });
  const left = result?.cleanup?.failed ?? [];
  if (left.length) out.push({ text: translate('uninstallCleanupIncomplete', { detail: left.join('、') }), muted: true });
  return out;
}

// Whether the page runs on Windows, where desktop applications are removed in the system's
// installed-apps settings; elsewhere the software centre takes that place.
export const onWindows = (userAgent = navigator.userAgent) => userAgent.includes('Windows');
