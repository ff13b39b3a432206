import { flushPromises, mount, type DOMWrapper, type VueWrapper } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import OverviewAgents from '../src/views/agents/OverviewAgents.vue';
import AgentDetailsDialog from '../src/views/agents/AgentDetailsDialog.vue';
import LaunchDialog from '../src/views/agents/LaunchDialog.vue';
import { checkedVersion, menuEntries, menuPlacement, shortPath, versionChecks } from '../src/views/agents/agents';
import type { AgentView } from '../src/call/records';
import { zh } from './zh';
import { locale } from '../src/i18n';
import { deferred, installStub } from './stub';
import { agentList, agentView, installedCLI } from './agent_view';


// Version checks answer "nothing to tell" unless a test says otherwise.
const cardStub = () => installStub().answer('Agents.CheckVersion', {}).answer('Agents.CheckChatGPTDesktopVersion', {});

function mountCard(clients: AgentView[], props: Record<string, unknown> = {}) {
  return mount(OverviewAgents, {
    props: { clients, loading: false, error: '', keysReady: true, updates: {}, ...props },
    attachTo: document.body,
  });
}

const rowOf = (w: VueWrapper, id: string) => w.find(`[data-agent="${id}"]`);
const buttonIn = (within: VueWrapper | DOMWrapper<Element>, text: string) => {
  const found = within.findAll('button').find((b) => b.text().includes(text));
  if (!found) throw new Error(`no button "${text}" in ${within.text()}`);
  return found;
};
const menuTexts = () => [...document.querySelectorAll('.agent-menu [role="menuitem"]')].map((e) => e.textContent.trim());
const openMenu = async (w: VueWrapper, id: string) => {
  await rowOf(w, id).find(`[aria-label="${zh('moreAgentActions')}"]`).trigger('click');
  await flushPromises();
};

describe('the clients card', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('lists installed clients first in the core order, with versions, lights and the filter', async () => {
    const stub = cardStub();
    const clients = agentList({
      opencode: installedCLI('1.2.0', { state: 'ours', light: 'green' }),
      codex: installedCLI('0.60.1', { desktop: '?', state: 'other', light: 'yellow' }),
      'claude-desktop': { installed: true, desktop: '?', method: 'desktop' },
      pi: installedCLI('0.9.0', { state: 'ours', light: 'red', lightNote: 'Key 不可用（401）' }),
    });
    const wrapper = mountCard(clients);
    await flushPromises();
    const ids = wrapper.findAll('.agent-row').map((r) => r.attributes('data-agent'));
    expect(ids.slice(0, 4)).toEqual(['codex', 'opencode', 'pi', 'claude-desktop']);
    expect(ids).toHaveLength(13);

    expect(rowOf(wrapper, 'codex').find('.agent-name').text()).toBe(zh('codexAgent'));
    const codexLines = rowOf(wrapper, 'codex').findAll('.agent-version').map((l) => l.text());
    expect(codexLines).toEqual([`${zh('commandLine')} v0.60.1`, zh('desktop')]);
    // A desktop found alone without a version has no version line (its name says it is the
    // desktop application) and is not checked.
    expect(rowOf(wrapper, 'claude-desktop').find('.agent-version').exists()).toBe(false);
    expect(stub.called('Agents.CheckChatGPTDesktopVersion')).toHaveLength(0);
    expect(stub.called('Agents.CheckVersion').map((c) => c.args)).toEqual([
      ['codex', '0.60.1'],
      ['opencode', '1.2.0'],
      ['pi', '0.9.0'],
    ]);

    const status = (id: string) => rowOf(wrapper, id).find('.agent-status');
    expect(status('codex').text()).toBe(zh('otherProvider'));
    expect(status('opencode').text()).toBe(zh('configuredQuorvex'));
    expect(status('pi').text()).toBe(zh('agentConnectionIssue'));
    expect(status('pi').find('.light').attributes()).toMatchObject({ 'data-light': 'red', title: 'Key 不可用（401）' });
    expect(status('grok').text()).toBe(zh('notInstalled'));
    expect(status('claude-desktop').text()).toBe(zh('noThirdParty'));

    await buttonIn(wrapper.find('.agents-filter'), zh('installed')).trigger('click');
    expect(wrapper.findAll('.agent-row')).toHaveLength(4);
    expect(wrapper.find('.agents-filter').text()).toContain(`${zh('installed')} 4`);
    expect(wrapper.find('.agents-filter').text()).toContain(`${zh('all')} 13`);

    await wrapper.setProps({ clients: agentList() });
    expect(wrapper.find('.agents-empty').text()).toBe(zh('noMatchingAgents'));
    await wrapper.setProps({ clients: [], loading: true });
    expect(wrapper.find('.agents-empty').text()).toBe(zh('loadingAgents'));
    // Nothing is counted yet: the filter says so rather than "0".
    expect(wrapper.findAll('.agents-filter button').map((b) => b.text())).toEqual([
      `${zh('all')} ${zh('counting')}`,
      `${zh('installed')} ${zh('counting')}`,
    ]);
    expect(buttonIn(wrapper, zh('detecting')).attributes('disabled')).toBeDefined();
    await wrapper.setProps({ loading: false });
    expect(wrapper.find('.agents-empty').text()).toBe(zh('noDetectionResults'));
  });

  // Each part found is named once: a desktop application's line names it beside a command line,
  // or with its version, never under a name that already says it.
  const parts: { name: string; id: string; view: Partial<AgentView>; lines: string[]; details: string[] }[] = [
    { name: 'a desktop alone without a version', id: 'deepseek-desktop', view: { installed: true, desktop: '?', downloadOnly: true }, lines: [], details: [zh('installed')] },
    { name: 'a desktop alone with its version', id: 'deepseek-desktop', view: { installed: true, desktop: '1.2.0', downloadOnly: true }, lines: [`${zh('desktop')} v1.2.0`], details: [`${zh('desktop')} v1.2.0`] },
    { name: 'a desktop whose version is the client’s, without one', id: 'claude-desktop', view: { installed: true, desktop: '?', method: 'desktop' }, lines: [], details: [zh('installed')] },
    { name: 'a desktop beside a command line', id: 'codex', view: installedCLI('0.60.1', { desktop: '?' }), lines: [`${zh('commandLine')} v0.60.1`, zh('desktop')], details: [`${zh('commandLine')} v0.60.1`, zh('desktop')] },
  ];
  it.each(parts)('names the parts of $name once', async ({ id, view, lines, details }) => {
    cardStub();
    const clients = agentList({ [id]: view });
    const wrapper = mountCard(clients);
    await flushPromises();
    expect(rowOf(wrapper, id).findAll('.agent-version').map((l) => l.text())).toEqual(lines);
    const dialog = mount(AgentDetailsDialog, { props: { client: clients.find((c) => c.id === id)! }, attachTo: document.body });
    const shown = dialog.findAll('.detail-list dd')[0].findAll('div').map((d) => d.text());
    dialog.unmount();
    expect(shown).toEqual(details);
  });

  it.each([
    { locale: 'zh-CN' as const, texts: ['全部 统计中', '已安装 统计中'] },
    { locale: 'zh-TW' as const, texts: ['全部 統計中', '已安裝 統計中'] },
    { locale: 'en' as const, texts: ['All (counting…)', 'Installed (counting…)'] },
  ])('says the filter is still counting while the first list is detected ($locale)', async ({ locale: shown, texts }) => {
    locale.value = shown;
    cardStub();
    const wrapper = mountCard([], { loading: true });
    await flushPromises();
    expect(wrapper.findAll('.agents-filter button').map((b) => b.text())).toEqual(texts);
    locale.value = 'zh-CN';
  });

  it('offers newer versions, ignores the answers of an older set and checks again when it changes', async () => {
    const stub = cardStub();
    const late = deferred();
    let asked = 0;
    stub.answer('Agents.CheckVersion', ([id]: unknown[]) => (id !== 'claude-code' ? { latest: '2.0.0' } : asked++ ? {} : late.promise));
    stub.answer('Agents.CheckChatGPTDesktopVersion', { upToDate: true });
    const first = agentList({
      codex: installedCLI('0.60.1', { desktop: '26.1.0' }),
      'claude-code': installedCLI('1.0.0'),
      'claude-desktop': { installed: true, desktop: '0.14.0', upgrade: true, method: 'desktop' },
    });
    const wrapper = mountCard(first);
    await flushPromises();
    expect(stub.called('Agents.CheckVersion').map((c) => c.args)).toEqual([
      ['codex', '0.60.1'],
      ['claude-code', '1.0.0'],
      ['claude-desktop', '0.14.0'],
    ]);
    expect(stub.called('Agents.CheckChatGPTDesktopVersion')[0].args).toEqual(['26.1.0']);
    const codex = rowOf(wrapper, 'codex');
    expect(codex.findAll('.agent-version')[0].text()).toContain('→ v2.0.0');
    expect(codex.findAll('.agent-version')[1].text()).toBe(`${zh('desktop')} v26.1.0${zh('agentVersionCurrent')}`);
    expect(rowOf(wrapper, 'claude-desktop').find('.agent-version').text()).toContain('→ v2.0.0');
    await buttonIn(codex, zh('upgrade')).trigger('click');
    expect(wrapper.emitted('install')![0]).toEqual([first[0], true, '']);

    // Codex is gone: a new set, so the late answer of the old one counts for nothing.
    await wrapper.setProps({ clients: agentList({ 'claude-code': installedCLI('1.0.0') }) });
    await flushPromises();
    late.resolve({ latest: '9.9.9' });
    await flushPromises();
    expect(rowOf(wrapper, 'claude-code').text()).not.toContain('9.9.9');
    expect(stub.called('Agents.CheckVersion')).toHaveLength(4);
  });

  // A tool whose version run outlasted the listing: the row says the version is being read, and
  // the core's word that it is known makes the card list again, once, until none is pending.
  it('says a version is still being read and lists again when the core has read it', async () => {
    const stub = cardStub();
    const pending = agentList({ pi: installedCLI('', { versionPending: true }), cline: installedCLI('3.1.0') });
    const wrapper = mountCard(pending);
    await flushPromises();
    expect(rowOf(wrapper, 'pi').find('.agent-version').text()).toBe(`${zh('commandLine')} ${zh('versionReading')}`);
    expect(rowOf(wrapper, 'cline').find('.agent-version').text()).toBe(`${zh('commandLine')} v3.1.0`);
    expect(stub.called('Agents.CheckVersion').map((c) => c.args)).toEqual([['cline', '3.1.0']]);
    stub.emit('versions', {});
    expect(wrapper.emitted('refresh')).toHaveLength(1);

    await wrapper.setProps({ clients: agentList({ pi: installedCLI('0.9.1'), cline: installedCLI('3.1.0') }) });
    await flushPromises();
    expect(rowOf(wrapper, 'pi').find('.agent-version').text()).toBe(`${zh('commandLine')} v0.9.1`);
    stub.emit('versions', {});
    expect(wrapper.emitted('refresh')).toHaveLength(1);
  });

  it('shows a ChatGPT desktop upgrade with its own button', async () => {
    cardStub().answer('Agents.CheckChatGPTDesktopVersion', { latest: '26.2.0' });
    const clients = agentList({ codex: installedCLI('0.60.1', { desktop: '26.1.0' }) });
    const wrapper = mountCard(clients);
    await flushPromises();
    const line = rowOf(wrapper, 'codex').findAll('.agent-version')[1];
    expect(line.text()).toContain('→ v26.2.0');
    await buttonIn(line, zh('upgrade')).trigger('click');
    expect(wrapper.emitted('upgrade-desktop')![0]).toEqual([clients[0], '26.2.0']);
  });

  it('builds each menu in its order and runs the chosen entry', async () => {
    cardStub();
    const codex = installedCLI('0.60.1', { desktop: '26.1.0', state: 'ours', downloads: [{ label: '桌面版', url: 'https://x/desktop' }] });
    const clients = agentList({
      codex,
      'claude-code': installedCLI('1.0.0', { state: 'ours', removeProvider: true }),
      cline: { installed: true, upgrade: true, desktop: '3.1.0' },
    });
    const wrapper = mountCard(clients);
    await flushPromises();

    await openMenu(wrapper, 'codex');
    expect(menuTexts()).toEqual([
      zh('historySync'),
      zh('restoreBackup'),
      zh('restoreOfficial'),
      zh('upgrade'),
      zh('desktop'),
      zh('configDetails'),
      zh('uninstallCLI'),
      zh('uninstallDesktop'),
    ]);
    expect(document.activeElement?.textContent?.trim()).toBe(zh('historySync'));
    const destructive = [...document.querySelectorAll('.agent-menu .danger-text')].map((e) => e.textContent.trim());
    expect(destructive).toEqual([zh('uninstallCLI'), zh('uninstallDesktop')]);
    // A second click on the same button closes it.
    await openMenu(wrapper, 'codex');
    expect(document.querySelector('.agent-menu')).toBeNull();

    await openMenu(wrapper, 'claude-code');
    expect(menuTexts()).toEqual([zh('restoreBackup'), zh('removeQuorvex'), zh('upgrade'), zh('configDetails'), zh('uninstall')]);
    (document.querySelectorAll<HTMLElement>('.agent-menu [role="menuitem"]')[1]).click();
    await flushPromises();
    expect(wrapper.emitted('official')![0]).toEqual([clients[1]]);
    expect(document.querySelector('.agent-menu')).toBeNull();

    // Cline without its command line: install it; the desktop app is uninstalled as such.
    await openMenu(wrapper, 'cline');
    expect(menuTexts()).toEqual([zh('restoreBackup'), zh('installCLI'), zh('configDetails'), zh('uninstallDesktop')]);
    (document.querySelectorAll<HTMLElement>('.agent-menu [role="menuitem"]')[3]).click();
    expect(wrapper.emitted('uninstall')![0]).toEqual([clients[11], 'desktop']);

    // Cherry Studio imports in its own window: no backups, no official restore.
    await openMenu(wrapper, 'cherry-studio');
    expect(menuTexts()).toEqual([zh('configDetails')]);
  });

  it('moves the menu focus with the keys and closes it on Escape and Tab, back on its button', async () => {
    cardStub();
    const wrapper = mountCard(agentList({ 'claude-code': installedCLI('1.0.0') }));
    await flushPromises();
    await openMenu(wrapper, 'claude-code');
    const menu = document.querySelector<HTMLElement>('.agent-menu')!;
    const key = (k: string) => menu.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
    const focused = () => document.activeElement?.textContent?.trim();
    key('ArrowUp');
    expect(focused()).toBe(zh('uninstall'));
    key('ArrowDown');
    expect(focused()).toBe(zh('restoreBackup'));
    key('End');
    expect(focused()).toBe(zh('uninstall'));
    key('Home');
    expect(focused()).toBe(zh('restoreBackup'));
    key('Escape');
    await flushPromises();
    expect(document.querySelector('.agent-menu')).toBeNull();
    expect(document.activeElement?.getAttribute('aria-label')).toBe(zh('moreAgentActions'));

    // Tab leaves from the menu's button: the menu sits at the end of the page, where the focus
    // would otherwise fall out of the row.
    await openMenu(wrapper, 'claude-code');
    const tab = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true });
    document.querySelector<HTMLElement>('.agent-menu')!.dispatchEvent(tab);
    expect(document.activeElement?.getAttribute('aria-label')).toBe(zh('moreAgentActions'));
    expect(document.activeElement?.closest('[data-agent]')?.getAttribute('data-agent')).toBe('claude-code');
    expect(tab.defaultPrevented).toBe(false);
    await flushPromises();
    expect(document.querySelector('.agent-menu')).toBeNull();

    await openMenu(wrapper, 'claude-code');
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    await flushPromises();
    expect(document.querySelector('.agent-menu')).toBeNull();
  });

  // A row without a way forward of its own, or whose client may not run, says why.
  const notes: { name: string; id: string; view: Partial<AgentView>; note: string }[] = [
    { name: 'a download without a link here', id: 'workbuddy', view: { downloadOnly: true }, note: zh('noDownloadLink', { name: 'WorkBuddy' }) },
    { name: 'a desktop to download, not found', id: 'deepseek-desktop', view: { downloadOnly: true }, note: '工具箱没有 DeepSeek 桌面版的下载地址，请前往它的官网下载。' },
    { name: 'a download with its link', id: 'workbuddy', view: { downloadOnly: true, downloads: [{ label: '桌面版', url: 'https://x/0' }] }, note: '' },
    { name: 'an install', id: 'opencode', view: { upgrade: true }, note: '' },
    {
      name: 'an OpenClaw its Node.js cannot run',
      id: 'openclaw',
      view: { ...installedCLI(''), nodeWarning: { status: 'unsupported', requirement: '>=24.16.0 <25 || >=26.1.0', version: 'v20.11.0' } },
      note: `${zh('openClawNodeUnsupported')} 当前 Node.js 是 v20.11.0，OpenClaw 需要 24.x 中不低于 24.16.0 的版本，或不低于 26.1.0 的版本。`,
    },
    { name: 'an OpenClaw that runs', id: 'openclaw', view: installedCLI('2026.3.1'), note: '' },
    {
      name: 'a configuration file that cannot be read',
      id: 'codex',
      view: { ...installedCLI('0.60.1'), readError: 'open /home/u/.codex/config.toml: not a regular file' },
      note: `${zh('configUnreadable')} open /home/u/.codex/config.toml: not a regular file`,
    },
  ];
  it.each(notes)('says on the row why: $name', async ({ id, view, note }) => {
    cardStub();
    const wrapper = mountCard(agentList({ [id]: view }));
    await flushPromises();
    const line = rowOf(wrapper, id).find('.agent-note');
    expect(line.exists() ? line.text().replace(/\s+/g, ' ') : '').toBe(note);
  });

  it('opens the only download link at once, and a menu of several with the details', async () => {
    const stub = cardStub().answer('Agents.OpenDownload', null);
    const links = ['国内版', '国际版', '国内版 IDE'].map((label, i) => ({ label, url: `https://x/${i}` }));
    const wrapper = mountCard(agentList({ workbuddy: { downloads: links, downloadOnly: true }, grok: { downloads: [links[0]] } }));
    await flushPromises();
    const download = zh('downloadAgent', { name: 'WorkBuddy' });
    await buttonIn(rowOf(wrapper, 'workbuddy'), download).trigger('click');
    await flushPromises();
    expect(menuTexts()).toEqual([zh('chinaEdition'), zh('globalEdition'), zh('chinaIDE'), zh('configDetails')]);
    (document.querySelectorAll<HTMLElement>('.agent-menu [role="menuitem"]')[2]).click();
    await flushPromises();
    expect(stub.called('Agents.OpenDownload')[0].args).toEqual(['workbuddy', 2]);
    expect(rowOf(wrapper, 'workbuddy').findAll('button').map((b) => b.text())).not.toContain(zh('install'));

    await buttonIn(rowOf(wrapper, 'grok'), zh('downloadAgent', { name: 'Grok Build' })).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.OpenDownload')[1].args).toEqual(['grok', 0]);
    expect(document.querySelector('.agent-menu')).toBeNull();
  });

  it('launches one at a time, with the buttons off meanwhile, and shows a failure', async () => {
    const stub = cardStub();
    const pending = deferred();
    stub.answer('Agents.LaunchDesktop', () => pending.promise);
    const clients = agentList({
      codex: installedCLI('0.60.1', { desktop: '26.1.0', canLaunchDesktop: true }),
      'claude-desktop': { installed: true, desktop: '0.14.0', canLaunchDesktop: true },
    });
    const wrapper = mountCard(clients, { keysReady: false });
    await flushPromises();
    const codex = rowOf(wrapper, 'codex');
    expect(buttonIn(codex, zh('importKey')).attributes('disabled')).toBeDefined();
    expect(buttonIn(rowOf(wrapper, 'claude-desktop'), zh('launch')).text()).toBe(zh('launch'));
    await buttonIn(codex, zh('launchCLI')).trigger('click');
    expect(wrapper.emitted('launch-cli')![0]).toEqual([clients[0]]);
    await buttonIn(codex, zh('launchDesktop')).trigger('click');
    expect(buttonIn(codex, zh('launchCLI')).attributes('disabled')).toBeDefined();
    pending.reject(new Error('no app'));
    await flushPromises();
    expect(wrapper.find('[role="alert"]').text()).toBe(zh('openFailed', { detail: 'no app' }));
    expect(buttonIn(codex, zh('launchCLI')).attributes('disabled')).toBeUndefined();
    await wrapper.setProps({ keysReady: true, updates: { codex: { keyId: 1, groupChanged: true, previousGroup: 'a', group: 'b', previousOnly: '', only: '' } } });
    await buttonIn(codex, zh('importKey')).trigger('click');
    await buttonIn(codex, zh('configUpdate')).trigger('click');
    expect(wrapper.emitted('import')![0]).toEqual([clients[0]]);
    expect(wrapper.emitted('update')![0]).toEqual([clients[0]]);
  });

  it('places the menu under its button, or above it for the last row of a short window', () => {
    const viewport = { width: 880, height: 600 };
    const menu = { width: 200, height: 240 };
    expect(menuPlacement({ top: 100, bottom: 130, right: 700 }, menu, viewport)).toEqual({ left: 500, top: 132, maxHeight: 456 });
    expect(menuPlacement({ top: 540, bottom: 570, right: 700 }, menu, viewport)).toEqual({ left: 500, bottom: 62, maxHeight: 526 });
    // Too close to the left edge: it stays 8 px in.
    expect(menuPlacement({ top: 100, bottom: 130, right: 90 }, menu, viewport).left).toBe(8);
  });
});

describe('the rows read what sets a client apart, not its id', () => {
  const labels = (client: AgentView) => menuEntries(client, {}).map((e) => e.label);
  it('offers the history move, the separate command line and the desktop upgrade by the record', () => {
    const plain = agentView('opencode', { installed: true, upgrade: true, desktop: '1.0.0' });
    expect(labels(plain)).not.toContain(zh('historySync'));
    expect(labels(plain)).not.toContain(zh('installCLI'));
    expect(labels(plain)).not.toContain(zh('upgrade'));
    expect(labels({ ...plain, movesHistory: true })).toContain(zh('historySync'));
    expect(labels({ ...plain, separateCLI: true })).toContain(zh('installCLI'));
    expect(labels({ ...plain, desktopVersion: true })).toContain(zh('upgrade'));
    expect(labels(agentView('codex', { movesHistory: false }))).not.toContain(zh('historySync'));
  });
  it('checks the desktop version of a client whose version it is, and the ChatGPT desktop of one that has it', () => {
    const row = agentView('opencode', { installed: true, upgrade: true, version: '1.0.0', desktop: '2.0.0' });
    expect(checkedVersion(row)).toBe('1.0.0');
    expect(checkedVersion({ ...row, desktopVersion: true })).toBe('2.0.0');
    expect(versionChecks([row])).toEqual([{ id: 'opencode', version: '1.0.0', chatgpt: false }]);
    expect(versionChecks([{ ...row, chatgptDesktop: true }])).toEqual([
      { id: 'opencode', version: '1.0.0', chatgpt: false },
      { id: 'opencode', version: '2.0.0', chatgpt: true },
    ]);
  });
});

describe('the details dialog', () => {
  afterEach(() => (document.body.innerHTML = ''));

  const connections = [
    { name: 'ours', client: { installed: true, state: 'ours', model: 'gpt-5', keyTail: 'ab12' }, text: `${zh('connected')} · ${zh('model')} gpt-5 · ••••ab12` },
    { name: 'other', client: { installed: true, state: 'other', baseURL: 'https://elsewhere/v1' }, text: zh('usesProviderAddress', { address: 'https://elsewhere/v1' }) },
    { name: 'in-app', id: 'cherry-studio', client: { installed: true }, text: zh('cherryProviderSettings') },
    { name: 'removable', client: { installed: true, removeProvider: true }, text: zh('noQuorvex') },
    { name: 'official', client: { installed: true }, text: zh('usingOfficialAccount') },
    { name: 'absent', client: {}, text: zh('agentNotDetected', { name: 'Pi' }) },
  ] as const;
  it.each(connections)('says where a client points: $name', ({ client, text, ...rest }) => {
    installStub();
    const id = 'id' in rest ? rest.id : 'pi';
    const wrapper = mount(AgentDetailsDialog, { props: { client: agentView(id, client as Partial<AgentView>) }, attachTo: document.body });
    expect(wrapper.find('.connection').text()).toBe(text);
  });

  it('shows the overriding variables masked and clears them after a backup', async () => {
    const stub = installStub();
    stub.fail('Agents.ClearConflicts', '工具箱正在处理另一项操作，请稍后重试。');
    const client = agentView('claude-code', {
      installed: true,
      config: '/home/ada/.claude/settings.json',
      conflicts: [{ name: 'ANTHROPIC_API_KEY', value: 'sk-a****wxyz', where: 'HKCU\\Environment', line: 0 }],
    });
    const wrapper = mount(AgentDetailsDialog, { props: { client }, attachTo: document.body });
    expect(wrapper.find('.conflicts').text()).toBe('ANTHROPIC_API_KEY=sk-a****wxyz · HKCU\\Environment');
    expect(wrapper.find('.mono[title]').text()).toBe('~/.claude/settings.json');
    // The path is the configuration file, not the menu entry that opened the dialog.
    expect(wrapper.find('.mono[title]').element.previousElementSibling?.textContent).toBe(zh('configFile'));
    await buttonIn(wrapper, zh('clearWithBackup')).trigger('click');
    await flushPromises();
    expect(wrapper.find('[role="alert"]').text()).toBe(zh('clearFailed', { detail: '工具箱正在处理另一项操作，请稍后重试。' }));
    expect(wrapper.emitted('changed')).toBeUndefined();
    stub.answer('Agents.ClearConflicts', null);
    await buttonIn(wrapper, zh('clearWithBackup')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.ClearConflicts')[1].args).toEqual(['claude-code']);
    expect(wrapper.find('[role="status"]').text()).toBe(zh('conflictsCleared'));
    expect(wrapper.emitted('changed')).toHaveLength(1);
    // The listing read again has no conflicts left: the notice stays, and the focus that was on
    // the clear button goes to the one that closes.
    await wrapper.setProps({ client: { ...client, conflicts: [] } });
    expect(wrapper.find('[role="status"]').text()).toBe(zh('conflictsCleared'));
    expect(document.activeElement?.textContent?.trim()).toBe(zh('close'));
  });

  it('shortens a path under the home folder', () => {
    const cases = [
      ['/home/ada/.codex/config.toml', '~/.codex/config.toml'],
      ['C:\\Users\\Ada\\.codex\\config.toml', '~\\.codex\\config.toml'],
      ['/Users/ada', '~'],
      ['/opt/home/ada/x', '/opt/home/ada/x'],
      ['/etc/codex.toml', '/etc/codex.toml'],
    ];
    for (const [path, short] of cases) expect(shortPath(path), path).toBe(short);
  });
});

describe('the launch dialog', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('starts in the home folder, strips one pair of quotes, and closes after the launch', async () => {
    const stub = installStub().answer('Agents.LaunchHome', '/home/ada').answer('Agents.Launch', null);
    stub.answer('Agents.ChooseFolder', '/home/ada/work');
    const wrapper = mount(LaunchDialog, { props: { client: agentView('codex', installedCLI('0.60.1')) }, attachTo: document.body });
    await flushPromises();
    expect(wrapper.find('h2').text()).toBe(zh('launchAgentCLI', { name: 'Codex' }));
    const field = wrapper.find<HTMLInputElement>('input[name="folder"]');
    expect(field.element.value).toBe('/home/ada');
    await buttonIn(wrapper, zh('chooseWorkingDirectory')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.ChooseFolder')[0].args).toEqual(['/home/ada', zh('chooseWorkingDirectory')]);
    expect(field.element.value).toBe('/home/ada/work');
    await field.setValue('  "/srv/my project"  ');
    await buttonIn(wrapper, zh('launch')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.Launch')[0].args).toEqual(['codex', '/srv/my project']);
    expect(wrapper.emitted('close')).toHaveLength(1);
  });

  it('marks a missing folder, and shows any other failure, the service\'s own included', async () => {
    const stub = installStub().fail('Agents.LaunchHome', 'no home').fail('Agents.Launch', 'folder not found');
    const wrapper = mount(LaunchDialog, { props: { client: agentView('openclaw', installedCLI('1.0.0')) }, attachTo: document.body });
    await flushPromises();
    const field = wrapper.find<HTMLInputElement>('input[name="folder"]');
    expect(field.element.value).toBe('');
    expect(buttonIn(wrapper, zh('launch')).attributes('disabled')).toBeDefined();
    expect(wrapper.text()).toContain('OpenClaw 需要 Node.js 24.x 中不低于 24.16.0 的版本，或不低于 26.1.0 的版本。');
    await field.setValue('/nowhere');
    await buttonIn(wrapper, zh('launch')).trigger('click');
    await flushPromises();
    expect(wrapper.find('[role="alert"]').text()).toBe(zh('launchDirectoryInvalid'));
    expect(field.attributes('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(field.element);
    await field.trigger('input');
    expect(wrapper.find('[role="alert"]').exists()).toBe(false);

    stub.fail('Agents.Launch', 'no terminal found');
    await buttonIn(wrapper, zh('launch')).trigger('click');
    await flushPromises();
    expect(wrapper.find('[role="alert"]').text()).toBe(zh('openFailed', { detail: 'no terminal found' }));
    expect(wrapper.emitted('close')).toBeUndefined();
  });
});
