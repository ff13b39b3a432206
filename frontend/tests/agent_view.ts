// Client views as the Agents service lists them: thirteen in the core's order, nothing installed
// unless a test says so.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { AgentView } from '../src/call/records';

// The identity of each client as the service lists it (its test data), of which each view
// takes what sets its client apart.
export const LISTED = JSON.parse(
  readFileSync(join(__dirname, '..', '..', 'src', 'services', 'testdata', 'agents', 'clients.json'), 'utf8'),
) as AgentView[];
const CAPABILITIES = [
  'importInApp',
  'movesHistory',
  'chatgptDesktop',
  'needsCodexList',
  'desktopVersion',
  'desktopModels',
  'allModels',
  'nodeRuntime',
  'separateCLI',
] as const;

function capabilities(id: string): Partial<AgentView> {
  const listed = LISTED.find((row) => row.id === id);
  return Object.fromEntries(CAPABILITIES.filter((name) => listed?.[name]).map((name) => [name, true]));
}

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
    ...capabilities(id),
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
