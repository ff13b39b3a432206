// A scripted shell bridge for the clients screens in headless Chromium: a signed-in account, the
// thirteen clients in several states, a key catalog of `models` models and a batch preview that
// writes them all. `window.__hold(method)` makes the next call of that method wait until
// `window.__release(method)`, which also notes the time the answer was handed over.
// Runs in the page before its script (page.addInitScript).
export function agentsBridge({ models: modelCount }) {
  const base = {
    removeProvider: false, installed: false, version: '', path: '', method: '', desktop: '', config: '',
    state: 'none', light: 'gray', lightNote: '', baseURL: '', model: '', keyTail: '', upgrade: false,
    canLaunchDesktop: false, conflicts: [], imported: false,
  };
  const view = (id, name, client, fields) => ({ ...base, id, name, client, config: `/home/ada/.${id}/config.json`, ...fields });
  const cli = (version, fields) => ({ installed: true, version, path: `/home/ada/.local/bin/${version}`, method: 'npm', upgrade: true, ...fields });
  const clients = [
    view('codex', 'Codex', 'codex', cli('0.60.1', { desktop: '26.1.0', canLaunchDesktop: true, state: 'ours', light: 'green', keyTail: 'a1b2', model: 'gpt-5', config: '/home/ada/.codex/config.toml', downloads: [{ label: '桌面版', url: 'https://x/codex' }] })),
    view('claude-code', 'Claude Code', 'claude', cli('2.0.14', { state: 'other', light: 'yellow', baseURL: 'https://api.elsewhere.example', conflicts: [{ name: 'ANTHROPIC_BASE_URL', value: 'https://api.elsewhere.example', where: '~/.config/environment.d/quorvex.conf', line: 0 }] })),
    view('opencode', 'OpenCode', 'opencode', cli('1.0.3', { state: 'ours', light: 'red', lightNote: 'Key 不可用（401）', keyTail: 'zz99' })),
    view('pi', 'Pi', 'pi', { upgrade: true }),
    view('grok', 'Grok Build', 'grok', { upgrade: true }),
    view('hermes', 'Hermes Agent', 'hermes', cli('0.4.0')),
    view('openclaw', 'OpenClaw', 'openclaw', { upgrade: true }),
    view('workbuddy', 'WorkBuddy', 'workbuddy', { installed: true, desktop: '?', downloadOnly: true, downloads: [{ label: '国内版', url: 'https://x/1' }, { label: '国际版', url: 'https://x/2' }] }),
    view('codebuddy', 'CodeBuddy', 'codebuddy', { downloads: [{ label: '国内版 IDE', url: 'https://x/3' }, { label: '国际版 IDE', url: 'https://x/4' }, { label: '官方安装包', url: 'https://x/5' }], upgrade: true }),
    view('claude-desktop', 'Claude', 'claude', { installed: true, desktop: '0.14.2', method: 'desktop', upgrade: true, canLaunchDesktop: true }),
    view('deepseek-desktop', 'DeepSeek', 'deepseek-desktop', { downloads: [{ label: '官方安装包', url: 'https://x/6' }] }),
    view('cline', 'Cline', 'cline', { upgrade: true }),
    view('cherry-studio', 'Cherry Studio', 'cherry-studio', { importInApp: true, installed: true, desktop: '1.6.0', light: 'gray', lightNote: '凭据由 Cherry Studio 管理，请在供应商设置中查看。' }),
  ];
  const models = Array.from({ length: modelCount }, (_, i) => ({
    id: i === 0 ? 'gpt-5' : `model-${String(i).padStart(3, '0')}`,
    name: i === 0 ? 'GPT-5' : `Model ${i}`,
    contextWindow: [400_000, 1_000_000, 200_000, 131_072][i % 4],
    image: i % 3 === 0,
  }));
  const modelLines = (prefix) =>
    models.flatMap((m) => [
      { kind: '+', text: `${prefix}[models.${m.id}]` },
      { kind: '+', text: `${prefix}name = "${m.name}"` },
      { kind: '+', text: `${prefix}context_window = ${m.contextWindow}` },
    ]);
  const file = (path, lines, existed = true) => ({ path, existed, remove: false, lines, summary: '' });
  const batch = {
    id: 'PREVIEWID2345',
    agents: [
      { id: '', agent: 'codex', name: 'Codex', files: [file('/home/ada/.codex/config.toml', [{ kind: ' ', text: 'model_provider = "quorvex"' }, { kind: '-', text: 'model = "gpt-4.1"' }, { kind: '+', text: 'model = "gpt-5"' }, { kind: '…', text: '12' }, ...modelLines('')]), { path: '/home/ada/.codex/auth.json', existed: true, remove: false, lines: null, summary: '1.2 KB → 1.3 KB' }] },
      { id: '', agent: 'opencode', name: 'OpenCode', files: [file('/home/ada/.config/opencode/opencode.json', modelLines('  '), false)] },
      { id: '', agent: 'workbuddy', name: 'WorkBuddy', files: [], recordOnly: true, skippedModels: ['model-007'], modelConflicts: [{ model: 'gpt-5', revision: 'r1' }] },
    ],
  };
  const key = { id: 7, name: 'laptop', tail: 'a1b2', group: 'default', groupId: 1, only: '', status: 'active', quota: 0, quotaUsed: 0, expiresAt: null, rate_limit_5h: 0, rate_limit_1d: 0, rate_limit_7d: 0 };
  const answers = {
    'Account.Status': () => ({ loggedIn: true, version: '1.0.0' }),
    'Account.Overview': () => ({ userId: 1024, email: 'ada@quorvex.example', username: 'ada', balance: 88.8, device: 'ada-laptop', keys: [key, { ...key, id: 8, name: 'codex-only', only: 'codex', tail: 'c0d3' }] }),
    'Account.KeySpending': () => ({}),
    'Updates.Status': () => ({ version: '1.0.0', enabled: false, rolledBack: false }),
    'Agents.List': () => clients,
    'Agents.ConfigUpdates': () => ({ updates: { codex: { keyId: 7, groupChanged: false, previousGroup: 'default', group: 'default', previousOnly: '', only: '', added: ['gpt-5.1'] } } }),
    'Agents.CheckVersion': ([id]) => (id === 'codex' ? { latest: '0.61.0' } : { upToDate: true }),
    'Agents.CheckChatGPTDesktopVersion': () => ({ latest: '26.2.0' }),
    'Agents.Models': () => ({ selection: 'SELECTIONID234', models, agents: clients.map((c) => c.id), claudeDesktop: models.slice(0, 3) }),
    'Agents.PreviewImport': () => batch,
    'Agents.Apply': () => null,
    'Agents.RestartOptions': ([id]) => (id === 'codex' ? ['desktop', 'daemon'] : []),
    'Agents.Backups': () => [
      { id: '20261216-093000.000001-abcdef', agent: 'codex', created: '2026-12-16T09:30:00Z', baseline: false, reason: 'import', files: [{ path: '/home/ada/.codex/config.toml', existed: true, hash: '', blob: '' }] },
      { id: '20261201-080000.000001-012345', agent: 'codex', created: '2026-12-01T08:00:00Z', baseline: true, reason: 'import', files: [{ path: '/home/ada/.codex/config.toml', existed: true, hash: '', blob: '' }, { path: '/home/ada/.codex/auth.json', existed: true, hash: '', blob: '' }] },
    ],
    'Agents.PreviewRestore': () => ({ id: 'RESTOREID2345', agent: 'codex', name: 'Codex', files: [file('/home/ada/.codex/config.toml', [{ kind: '-', text: 'model = "gpt-5"' }, { kind: '+', text: 'model = "gpt-4.1"' }])] }),
    'Agents.LaunchHome': () => '/home/ada',
  };
  // One gate per held method: the next call of it waits until the gate opens.
  const gates = new Map();
  window.__hold = (method) => {
    let open;
    const gate = new Promise((r) => (open = r));
    gates.set(method, { gate, open });
  };
  window.__release = (method) => {
    window.__answeredAt = performance.now();
    gates.get(method)?.open();
    gates.delete(method);
  };
  window.quorvex = {
    call: async (name, args) => {
      const method = name.slice(name.indexOf('/services.') + '/services.'.length);
      await gates.get(method)?.gate;
      const answer = answers[method];
      return answer ? answer(args) : null;
    },
    on: () => () => {},
    clipboard: () => Promise.resolve(),
    setTitle: () => Promise.resolve(),
  };
}
