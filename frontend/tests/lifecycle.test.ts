import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import InstallDialog from '../src/views/lifecycle/InstallDialog.vue';
import UninstallDialog from '../src/views/lifecycle/UninstallDialog.vue';
import CodexHistoryDialog from '../src/views/lifecycle/CodexHistoryDialog.vue';
import { formatSize, LogRing } from '../src/views/lifecycle/lifecycle';
import { clientName } from '../src/display';
import { locale } from '../src/i18n';
import { zh } from './zh';
import { deferred, installStub, type StubTransport } from './stub';
import { agentView, installedCLI } from './agent_view';


const buttonIn = (w: VueWrapper, text: string) => {
  const found = w.findAll('button').find((b) => b.text() === text);
  if (!found) throw new Error(`no button "${text}" in ${w.text()}`);
  return found;
};
const hasButton = (w: VueWrapper, text: string) => w.findAll('button').some((b) => b.text() === text);
const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

// The page's user agent, for the dialogs that differ on Windows.
function userAgent(value: string) {
  Object.defineProperty(window.navigator, 'userAgent', { value, configurable: true });
}
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';

const PLAN = {
  steps: [
    { label: '官方安装器', display: 'bash -o pipefail -c "curl … | bash"' },
    { label: 'npm（国内镜像）', display: 'npm install -g @openai/codex@latest' },
  ],
};

describe('sizes', () => {
  afterEach(() => (locale.value = 'zh-CN'));

  it('take the largest binary unit that keeps the value at least 1, with two fraction digits at most', () => {
    locale.value = 'en';
    const cases: [number, string][] = [
      [-5, '-5 B'],
      [0, '0 B'],
      [1, '1 B'],
      [1023, '1,023 B'],
      [1024, '1 KiB'],
      [1536, '1.5 KiB'],
      [1024 * 1024 - 1, '1,024 KiB'],
      [1.234 * 1024 ** 2, '1.23 MiB'],
      [5 * 1024 ** 3, '5 GiB'],
      [3 * 1024 ** 4, '3 TiB'],
      [2048 * 1024 ** 4, '2,048 TiB'],
    ];
    for (const [bytes, want] of cases) expect(formatSize(bytes), String(bytes)).toBe(want);
    locale.value = 'zh-CN';
    expect(formatSize(1536)).toBe('1.5 KiB');
  });
});

describe('the install log', () => {
  it('keeps only the newest 2,000 lines, in order', () => {
    const ring = new LogRing();
    for (let i = 0; i < 2500; i++) ring.push(`line ${i}`);
    const lines = ring.text().split('\n');
    expect(lines).toHaveLength(2000);
    expect(lines[0]).toBe('line 500');
    expect(lines.at(-1)).toBe('line 2499');
  });
});

describe('the install dialog', () => {
  let stub: StubTransport;
  beforeEach(() => {
    userAgent(LINUX);
    stub = installStub().answer('Agents.InstallPlan', PLAN).answer('Agents.CancelInstall', null);
  });
  afterEach(() => (document.body.innerHTML = ''));

  const open = async (client = agentView('codex'), props: { verify?: boolean; target?: string } = {}) => {
    const w = mount(InstallDialog, { props: { client, verify: false, target: '', ...props }, attachTo: document.body });
    await flushPromises();
    return w;
  };

  it('shows the plan, then each step and the log as the events arrive, and the version at the end', async () => {
    const install = deferred<string>();
    stub.answer('Agents.Install', () => install.promise);
    const w = await open();
    expect(w.find('h2').text()).toBe(zh('installAgent', { name: 'Codex' }));
    expect(stub.called('Agents.InstallPlan')[0].args).toEqual(['codex', '']);
    expect(w.findAll('[data-step]').map((s) => s.find('strong').text())).toEqual(['官方安装器', 'npm（国内镜像）']);

    await buttonIn(w, zh('start')).trigger('click');
    expect(stub.called('Agents.Install')[0].args).toEqual(['codex', false, '']);
    expect(hasButton(w, zh('cancel'))).toBe(true);
    stub.emit('install', { step: 0, kind: 'start', text: '官方安装器：bash' });
    stub.emit('install', { step: 0, kind: 'fail', text: 'bash not found' });
    stub.emit('install', { step: 1, kind: 'start', text: 'npm' });
    stub.emit('install', { step: 1, kind: 'line', text: 'added 1 package' });
    await frame();
    await flushPromises();
    const tags = w.findAll('[data-step] .tag').map((t) => t.text());
    expect(tags).toEqual([zh('failed'), zh('inProgress')]);
    expect(w.find('.install-log').text()).toBe('== 官方安装器：bash\n== bash not found\n== npm\nadded 1 package');
    // A keyboard scrolls the log: it takes the focus, under a name of its own.
    expect([w.find('.install-log').attributes('tabindex'), w.find('.install-log').attributes('aria-label')]).toEqual(['0', zh('installLog')]);

    stub.emit('install', { step: 1, kind: 'done', text: 'npm' });
    install.resolve('0.177.3');
    await flushPromises();
    expect(w.findAll('[data-step] .tag').map((t) => t.text())).toEqual([zh('failed'), zh('succeeded')]);
    expect(w.text()).toContain(zh('completedVersion', { version: '0.177.3' }));
    expect(w.emitted('done')).toHaveLength(1);
    expect(hasButton(w, zh('done'))).toBe(true);
    expect(hasButton(w, zh('start'))).toBe(false);
  });

  it('keeps the newest 2,000 lines of a chatty installer, updated once per frame', async () => {
    const install = deferred<string>();
    stub.answer('Agents.Install', () => install.promise);
    const w = await open();
    await buttonIn(w, zh('start')).trigger('click');
    for (let i = 0; i < 2500; i++) stub.emit('install', { step: 0, kind: 'line', text: `line ${i}` });
    expect(w.find('.install-log').exists(), 'nothing is drawn before the frame').toBe(false);
    await frame();
    await flushPromises();
    const lines = w.find('.install-log').text().split('\n');
    expect(lines).toHaveLength(2000);
    expect(lines[0]).toBe('line 500');
    expect(lines.at(-1)).toBe('line 2499');
    install.resolve('1.0.0');
    await flushPromises();
  });

  it('cancels a running install', async () => {
    const install = deferred<string>();
    stub.answer('Agents.Install', () => install.promise);
    const w = await open();
    await buttonIn(w, zh('start')).trigger('click');
    await buttonIn(w, zh('cancel')).trigger('click');
    expect(stub.called('Agents.CancelInstall')).toHaveLength(1);
    install.reject(new Error('canceled'));
    await flushPromises();
    expect(w.text()).toContain(zh('canceled'));
    expect(hasButton(w, zh('start'))).toBe(true);
  });

  it('asks Claude desktop to quit first on Windows, and forces it after a still-running answer', async () => {
    userAgent(WINDOWS);
    stub.fail('Agents.Install', 'claude_desktop_in_use');
    const claude = agentView('claude-desktop', { installed: true, desktop: '1.0.0', method: 'desktop' });
    const w = await open(claude);
    expect(w.find('h2').text()).toBe(zh('upgradeAgent', { name: clientName(claude) }));
    expect(w.text()).toContain(zh('claudeWillQuitBeforeUpgrade'));
    await buttonIn(w, zh('quitAndUpgrade')).trigger('click');
    await flushPromises();
    expect(w.text()).toContain(zh('claudeStillInUse'));
    await buttonIn(w, zh('forceQuitAndUpgrade')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.Install').map((c) => c.args)).toEqual([
      ['claude-desktop', false, ''],
      ['claude-desktop', true, ''],
    ]);
    expect(w.text()).toContain(zh('claudeStillInUse'));
    expect(hasButton(w, zh('forceQuitAndUpgrade'))).toBe(true);
  });

  it('tells the ChatGPT registration states of a desktop upgrade', async () => {
    userAgent(WINDOWS);
    const codex = agentView('codex', installedCLI('0.60.1', { desktop: '26.100.1' }));
    // The still-running state offers only the forced attempt; the others may be tried again.
    const cases: { name: string; answers: string[]; want: string; forceLeft: boolean; startLeft: boolean }[] = [
      {
        name: 'still running',
        answers: ['chatgpt_desktop_in_use'],
        want: zh('desktopStillInUse', { name: 'ChatGPT' }),
        forceLeft: true,
        startLeft: false,
      },
      {
        name: 'still in use after forcing',
        answers: ['chatgpt_desktop_in_use', 'chatgpt_desktop_in_use'],
        want: zh('chatGPTRegistrationInUse'),
        forceLeft: false,
        startLeft: true,
      },
      {
        name: 'not confirmed by Windows',
        answers: ['chatgpt_registration_pending'],
        want: zh('chatGPTRegistrationPending', { version: '26.101.1' }),
        forceLeft: false,
        startLeft: true,
      },
    ];
    for (const c of cases) {
      const answers = [...c.answers];
      stub.answer('Agents.Install', () => Promise.reject(new Error(answers.shift())));
      const w = await open(codex, { verify: true, target: '26.101.1' });
      expect(w.find('h2').text(), c.name).toBe(zh('upgradeChatGPTDesktop'));
      await buttonIn(w, zh('quitAndUpgrade')).trigger('click');
      await flushPromises();
      if (c.answers.length > 1) {
        await buttonIn(w, zh('forceQuitAndUpgrade')).trigger('click');
        await flushPromises();
      }
      expect(w.text(), c.name).toContain(c.want);
      expect(hasButton(w, zh('forceQuitAndUpgrade')), c.name).toBe(c.forceLeft);
      expect(hasButton(w, zh('quitAndUpgrade')), c.name).toBe(c.startLeft);
      w.unmount();
    }
  });

  it('says when an upgrade left the version as it was, and when no method exists', async () => {
    stub.answer('Agents.Install', '0.60.1');
    const w = await open(agentView('codex', installedCLI('0.60.1')), { verify: true });
    await buttonIn(w, zh('start')).trigger('click');
    await flushPromises();
    expect(w.find('p.muted[role="status"]').text()).toBe(zh('agentVersionUnchanged', { version: '0.60.1' }));

    stub.answer('Agents.InstallPlan', { steps: [], nodeWarning: { status: 'missing', requirement: '>=24' } });
    const none = await open(agentView('openclaw'));
    expect(none.text()).toContain(zh('noInstallMethod'));
    expect(none.text()).toContain(zh('openClawNodeMissingHint', { requirement: '>=24' }));
    expect(hasButton(none, zh('start'))).toBe(false);
  });
});

describe('the uninstall dialog', () => {
  let stub: StubTransport;
  const PREVIEW = {
    id: 'PREVIEW1',
    path: '/home/ada/.npm-global/bin/codex',
    steps: [{ label: 'npm', display: 'npm uninstall -g @openai/codex' }],
    config: { path: '/home/ada/.codex/config.toml' },
  };
  beforeEach(() => {
    userAgent(LINUX);
    stub = installStub().answer('Agents.PreviewUninstall', PREVIEW);
  });
  afterEach(() => (document.body.innerHTML = ''));

  const open = async (target: 'cli' | 'desktop' = 'cli', client = agentView('codex', installedCLI('0.60.1'))) => {
    const w = mount(UninstallDialog, { props: { client, target }, attachTo: document.body });
    await flushPromises();
    return w;
  };

  it('removes the tool with its configuration, marking each step as the events come', async () => {
    const uninstall = deferred<object>();
    stub.answer('Agents.Uninstall', () => uninstall.promise);
    const w = await open();
    expect(w.find('h2').text()).toBe(zh('uninstallAgent', { name: zh('codexCLI') }));
    const hint = () => w.find('.uninstall-hint').text();
    expect(hint()).toBe(zh('uninstallHint', { name: zh('codexCLI'), location: PREVIEW.path }));
    await w.find('input[name="delete-config"]').setValue(true);
    expect(w.text()).toContain(zh('uninstallSharedCodexConfig'));
    // Deleting the configuration changes the hint, not adds a sentence to it.
    expect(hint()).toBe(zh('uninstallWithConfigHint', { name: zh('codexCLI'), location: PREVIEW.path }));
    await buttonIn(w, zh('confirmUninstall')).trigger('click');
    expect(stub.called('Agents.Uninstall')[0].args).toEqual(['codex', 'PREVIEW1', false, true]);
    stub.emit('uninstall', { step: 0, kind: 'start', text: 'npm' });
    await flushPromises();
    expect(w.find('[data-step]').text()).toContain(zh('inProgress'));
    stub.emit('uninstall', { step: 0, kind: 'done', text: 'npm' });
    uninstall.resolve({ configStatus: 'deleted' });
    await flushPromises();
    expect(w.find('[data-step]').text()).toContain(zh('uninstallStepDone', { line: 1 }));
    expect(w.text()).toContain(zh('uninstallComplete', { name: zh('codexCLI') }));
    expect(w.text()).toContain(zh('uninstallConfigDeleted'));
    expect(w.emitted('changed')).toHaveLength(1);
    expect(hasButton(w, zh('done'))).toBe(true);
    expect(hasButton(w, zh('confirmUninstall'))).toBe(false);
  });

  // The answer may come before the last step events, which then arrive after the subscription
  // ended: the outcome settles the steps, never leaving one "in progress".
  it.each([
    { name: 'a success', settle: (u: ReturnType<typeof deferred<object>>) => u.resolve({}), want: [zh('uninstallStepDone', { line: 1 }), zh('uninstallStepDone', { line: 2 })] },
    { name: 'a failure', settle: (u: ReturnType<typeof deferred<object>>) => u.reject(new Error('npm exited with status 1')), want: [zh('uninstallStepDone', { line: 1 }), zh('failed')] },
  ])('settles the steps whose end event came too late: $name', async ({ settle, want }) => {
    stub.answer('Agents.PreviewUninstall', { ...PREVIEW, steps: [...PREVIEW.steps, { label: 'files', display: 'rm' }] });
    const uninstall = deferred<object>();
    stub.answer('Agents.Uninstall', () => uninstall.promise);
    const w = await open();
    await buttonIn(w, zh('confirmUninstall')).trigger('click');
    stub.emit('uninstall', { step: 0, kind: 'start', text: 'npm' });
    stub.emit('uninstall', { step: 0, kind: 'done', text: 'npm' });
    stub.emit('uninstall', { step: 1, kind: 'start', text: 'files' });
    settle(uninstall);
    await flushPromises();
    stub.emit('uninstall', { step: 1, kind: 'done', text: 'files' });
    await flushPromises();
    const steps = w.findAll('[data-step]').map((li) => li.text());
    steps.forEach((text, i) => expect(text).toContain(want[i]));
    expect(steps.join(' ')).not.toContain(zh('inProgress'));
  });

  it('asks for a new look when the installation changed, and tells a failed backup', async () => {
    const cases = [
      { answer: 'stale', want: zh('installChanged') },
      { answer: 'changed', want: zh('installChanged') },
      { answer: 'uninstall_backup_failed', want: zh('uninstallBackupFailed') },
      { answer: 'npm exited with status 1', want: 'npm exited with status 1' },
    ];
    for (const c of cases) {
      stub.fail('Agents.Uninstall', c.answer);
      const w = await open();
      await buttonIn(w, zh('confirmUninstall')).trigger('click');
      await flushPromises();
      expect(w.find('.error').text(), c.answer).toBe(c.want);
      expect(hasButton(w, zh('confirmUninstall')), c.answer).toBe(false);
      expect(w.emitted('changed'), c.answer).toHaveLength(1);
      await buttonIn(w, zh('recheck')).trigger('click');
      await flushPromises();
      expect(hasButton(w, zh('confirmUninstall')), c.answer).toBe(true);
      w.unmount();
    }
    expect(stub.called('Agents.PreviewUninstall')).toHaveLength(8);
  });

  it('shows a reason instead of the uninstall, and the clean-up sizes of Hermes', async () => {
    stub.answer('Agents.PreviewUninstall', { id: 'R', path: '/opt/hermes/bin/hermes', reason: '请用安装它的方式卸载' });
    const w = await open('cli', agentView('hermes', installedCLI('1.0.0')));
    expect(w.text()).toContain('请用安装它的方式卸载');
    expect(hasButton(w, zh('confirmUninstall'))).toBe(false);

    stub.answer('Agents.PreviewUninstall', {
      id: 'H',
      path: '/home/ada/.local/bin/hermes',
      steps: [{ label: 'Hermes', display: 'hermes uninstall --yes' }],
      cleanup: { directories: [{ path: '/home/ada/.local/share/hermes/cache', bytes: 1536 }, { path: '/x/tools' }] },
    });
    stub.answer('Agents.Uninstall', { cleanup: { freedBytes: 1536, failed: ['/x/tools'] } });
    const h = await open('cli', agentView('hermes', installedCLI('1.0.0')));
    expect(h.text()).toContain(zh('uninstallCleanupSize', { size: '1.5 KiB' }));
    await h.find('input[name="clean-up"]').setValue(true);
    await buttonIn(h, zh('confirmUninstall')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.Uninstall')[0].args).toEqual(['hermes', 'H', true, false]);
    expect(h.text()).toContain(zh('uninstallCleanupFreed', { size: '1.5 KiB' }));
    expect(h.text()).toContain(zh('uninstallCleanupIncomplete', { detail: '/x/tools' }));
  });

  it('hands a desktop application to the system page, then offers to look again', async () => {
    stub.answer('Agents.DesktopUninstallOptions', ['']).answer('Agents.OpenDesktopUninstall', null);
    const w = await open('desktop', agentView('codex', { installed: true, desktop: '26.1.1' }));
    expect(w.find('h2').text()).toBe(zh('uninstallAgent', { name: zh('chatgptDesktop') }));
    expect(w.text()).toContain(zh('uninstallLinuxHint'));
    await buttonIn(w, zh('openSoftwareCentre')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.OpenDesktopUninstall')[0].args).toEqual(['codex', '']);
    expect(w.text()).toContain(zh('redetectAfterUninstall'));
    await buttonIn(w, zh('redetect')).trigger('click');
    expect(w.emitted('changed')).toHaveLength(1);
    expect(w.emitted('close')).toHaveLength(1);

    userAgent(WINDOWS);
    const win = await open('desktop', agentView('claude-desktop', { installed: true, desktop: '1.0.0' }));
    expect(win.text()).toContain(zh('uninstallWindowsHint'));
    expect(hasButton(win, zh('openInstalledApps'))).toBe(true);
  });
});

describe('the Codex history dialog', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('previews, moves one batch, needs a new preview for the next, and undoes', async () => {
    const stub = installStub()
      .answer('Agents.PreviewCodexHistory', ([restore]: unknown[]) =>
        restore ? { id: 'B', count: 3, active: 0, skipped: 0, remaining: 0 } : { id: 'A', count: 200, active: 2, skipped: 1, remaining: 50 },
      )
      .answer('Agents.ApplyCodexHistory', ([id]: unknown[]) => (id === 'A' ? 200 : Promise.reject(new Error('stale'))));
    const w = mount(CodexHistoryDialog, { attachTo: document.body });
    await flushPromises();
    expect(stub.called('Agents.PreviewCodexHistory')[0].args).toEqual([false]);
    expect(w.text()).toContain(zh('historyCanMove', { count: 200 }));
    expect(w.text()).toContain(zh('historyActive', { count: 2 }));
    expect(w.text()).toContain(zh('historySkipped', { count: 1 }));
    expect(w.text()).toContain(zh('historyRemaining', { count: 50 }));

    await buttonIn(w, zh('confirmHistoryMigration')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.ApplyCodexHistory')[0].args).toEqual(['A']);
    expect(w.text()).toContain(zh('historyMigrated', { count: 200 }));
    expect(hasButton(w, zh('confirmHistoryMigration'))).toBe(false);
    expect(hasButton(w, zh('previewAgain'))).toBe(true);

    await buttonIn(w, zh('undoMigration')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.PreviewCodexHistory')[1].args).toEqual([true]);
    expect(w.text()).toContain(zh('historyCanRestore', { count: 3 }));
    await buttonIn(w, zh('confirmHistoryRestore')).trigger('click');
    await flushPromises();
    expect(w.text()).toContain(zh('historyApplyFailed', { detail: 'stale' }));
    expect(hasButton(w, zh('confirmHistoryRestore'))).toBe(false);
  });

  it('says when there is nothing to move and when the sessions cannot be read', async () => {
    installStub().answer('Agents.PreviewCodexHistory', { id: 'Z', count: 0, active: 0, skipped: 0, remaining: 0 });
    const w = mount(CodexHistoryDialog, { attachTo: document.body });
    await flushPromises();
    expect(w.text()).toContain(zh('historyNoneToMove'));
    expect(hasButton(w, zh('confirmHistoryMigration'))).toBe(false);

    installStub().fail('Agents.PreviewCodexHistory', '会话正在使用，请退出 Codex 后重新预览');
    const failed = mount(CodexHistoryDialog, { attachTo: document.body });
    await flushPromises();
    expect(failed.text()).toContain(zh('historyReadFailed', { detail: '会话正在使用，请退出 Codex 后重新预览' }));
  });
});
