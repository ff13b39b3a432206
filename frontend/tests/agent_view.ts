// Client views as the Agents service lists them: thirteen in the core's order, nothing installed
// unless a test says so.
import type { AgentView } from '../src/call/records';

export const CLIENT_IDS = [
  'codex',
  'claude-code',
  'opencode',
  'pi',
  'grok',
  'hermes',
  'openclaw',
  'workbuddy',
  'codebuddy',
  'claude-desktop',
  'deepseek-desktop',
  'cline',
  'cherry-studio',
] as const;

const NAMES: Record<string, string> = {
  codex: 'Codex',
  'claude-code': 'Claude Code',
  opencode: 'OpenCode',
  pi: 'Pi',
  grok: 'Grok Build',
  hermes: 'Hermes Agent',
  openclaw: 'OpenClaw',
  workbuddy: 'WorkBuddy',
  codebuddy: 'CodeBuddy',
  'claude-desktop': 'Claude',
  'deepseek-desktop': 'DeepSeek',
  cline: 'Cline',
  'cherry-studio': 'Cherry Studio',
};

const GROUPS: Record<string, string> = { codex: 'codex', 'claude-code': 'claude', 'claude-desktop': 'claude' };

export function agentView(id: string, fields: Partial<AgentView> = {}): AgentView {
  return {
    id,
    name: NAMES[id] ?? id,
    client: GROUPS[id] ?? id,
    removeProvider: false,
    installed: false,
    version: '',
    path: '',
    method: '',
    desktop: '',
    config: `/home/ada/.${id}/config.json`,
    state: 'none',
    light: 'gray',
    lightNote: '',
    baseURL: '',
    model: '',
    keyTail: '',
    upgrade: false,
    canLaunchDesktop: false,
    conflicts: [],
    imported: false,
    ...(id === 'cherry-studio' ? { importInApp: true } : {}),
    ...fields,
  };
}

// The thirteen, with the given ones changed.
export function agentList(changes: Record<string, Partial<AgentView>> = {}): AgentView[] {
  return CLIENT_IDS.map((id) => agentView(id, changes[id]));
}

export const installedCLI = (version: string, fields: Partial<AgentView> = {}): Partial<AgentView> => ({
  installed: true,
  version,
  path: '/usr/local/bin/tool',
  method: 'npm',
  upgrade: true,
  ...fields,
});
