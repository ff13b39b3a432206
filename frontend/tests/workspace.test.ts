import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import OverviewView from '../src/views/overview/OverviewView.vue';
import UsageView from '../src/views/usage/UsageView.vue';
import KeyEditorDialog from '../src/views/keys/KeyEditorDialog.vue';
import KeyDeleteDialog from '../src/views/keys/KeyDeleteDialog.vue';
import OverviewAgents from '../src/views/agents/OverviewAgents.vue';
import AgentImportView from '../src/views/import/AgentImportView.vue';
import ApplyDialog from '../src/views/import/ApplyDialog.vue';
import PreviewDialog from '../src/views/import/PreviewDialog.vue';
import InstallDialog from '../src/views/lifecycle/InstallDialog.vue';
import AgentDetailsDialog from '../src/views/agents/AgentDetailsDialog.vue';
import BackupsDialog from '../src/views/backups/BackupsDialog.vue';
import UninstallDialog from '../src/views/lifecycle/UninstallDialog.vue';
import { TEXTS, WEB_DOMAIN } from '../src/i18n/texts';
import { locale, translate } from '../src/i18n';
import { deferred, installStub, type StubTransport } from './stub';
import { keyItem } from './key_item';
import { agentList, installedCLI } from './agent_view';
import type { RecoveredImports } from '../src/call/records';

const OVERVIEW = {
  userId: 1024,
  email: 'demo@quorvex.example',
  username: 'demo',
  balance: 88.8,
  device: 'build-box',
  keys: [keyItem(), keyItem({ id: 8, name: 'old', status: 'inactive' })],
};

function answerWorkspace(stub: StubTransport, overview: unknown = OVERVIEW, failure = '') {
  stub.answer('Account.Overview', overview).answer('Account.KeySpending', {}).answer('Account.KeyGroups', []);
  stub.answer('Agents.List', agentList()).answer('Agents.ConfigUpdates', { updates: {} });
  if (failure) stub.fail('Account.Overview', failure);
  return stub;
}

function mountWorkspace(stub: StubTransport, overview: unknown = OVERVIEW, failure = '') {
  answerWorkspace(stub, overview, failure);
  return mount(OverviewView, {
    props: { hasUpdate: false, settingsOpen: false, 'onUpdate:settingsOpen': () => undefined },
    slots: { settings: '<div class="settings-stand-in">settings</div>' },
    attachTo: document.body,
  });
}

const page = (w: VueWrapper, name: string) => w.find(`[data-page-button="${name}"]`).trigger('click');
const button = (w: VueWrapper, text: string) => {
  const found = w.findAll('button').find((b) => b.text().includes(text));
  if (!found) throw new Error(`no button "${text}"`);
  return found;
};

describe('the workspace', () => {
  afterEach(() => {
    document.body.innerHTML = '';
    locale.value = 'zh-CN';
  });

  // First on the overview, above the cards, so it is read without scrolling past 13 rows.
  it.each([
    {
      locale: 'zh-CN' as const,
      names: '已撤销 Codex、Hermes 未完成的导入',
      kept: '/home/u/.codex/config.toml 在那之后被改过，工具箱没有动它。',
    },
    {
      locale: 'en' as const,
      names: 'the unfinished import into Codex and Hermes was undone',
      kept: '/home/u/.codex/config.toml changed since then, so Toolkit left it as it is.',
    },
  ])('says first, once, which import a crash cut short was undone and why a file was left ($locale)', async ({ locale: shown, names, kept }) => {
    locale.value = shown;
    const stub = installStub();
    // Codex by the page's own name, not the core's Chinese one.
    const agents = [
      { id: 'codex', name: 'Codex / ChatGPT 桌面版' },
      { id: 'hermes', name: 'Hermes' },
    ];
    stub.answer('Agents.RecoveredImports', { agents, kept: ['/home/u/.codex/config.toml'] });
    const wrapper = mountWorkspace(stub);
    await flushPromises();
    const overview = wrapper.find('[data-screen="overview"]');
    const notice = overview.find('[role="status"]');
    expect(overview.element.firstElementChild).toBe(notice.element);
    expect(notice.find('p').text()).toContain(names);
    expect(notice.findAll('li').map((li) => li.text())).toEqual([kept]);
    expect(stub.called('Agents.RecoveredImports')).toHaveLength(1);
  });

  // The record of a cut write that the start could not act on was set aside: where it went, and
  // the clients it named for the user to look at, or that it named none the page knows.
  const recovered = (name: string) =>
    JSON.parse(readFileSync(join(__dirname, '..', '..', 'src', 'services', 'testdata', 'agents', name), 'utf8')) as RecoveredImports;
  it.each([
    { name: 'naming Codex', shown: 'zh-CN' as const, told: recovered('recovered_set_aside.json'), text: () => translate('journalSetAside', { name: 'Codex', location: '/bed/data/unfinished-apply.set-aside.json' }) },
    {
      name: 'naming two clients, in English',
      shown: 'en' as const,
      told: { setAside: '/d/unfinished-apply.set-aside-2.json', unchecked: [{ id: 'codex', name: 'Codex / ChatGPT 桌面版' }, { id: 'deepseek-desktop', name: 'DeepSeek 桌面版' }] },
      text: () => translate('journalSetAside', { name: `Codex and ${translate('deepseekDesktop')}`, location: '/d/unfinished-apply.set-aside-2.json' }),
    },
    { name: 'naming none', shown: 'zh-TW' as const, told: { setAside: '/d/unfinished-apply.set-aside.json' }, text: () => translate('journalSetAsideUnknown', { location: '/d/unfinished-apply.set-aside.json' }) },
  ])('says first that the record of a cut write was set aside, $name', async ({ shown, told, text }) => {
    locale.value = shown;
    const stub = installStub();
    stub.answer('Agents.RecoveredImports', told);
    const wrapper = mountWorkspace(stub);
    await flushPromises();
    const overview = wrapper.find('[data-screen="overview"]');
    const notice = overview.find('[role="status"]');
    expect(overview.element.firstElementChild).toBe(notice.element);
    expect(notice.find('p').text()).toBe(text());
    expect(notice.find('p .path-text').attributes('title')).toBe(told.setAside);
  });

  it('shows the balance and the key summary, and an account without keys as noKeys and 0', async () => {
    const stub = installStub();
    const wrapper = mountWorkspace(stub);
    await flushPromises();
    expect(wrapper.find('.balance-card').text()).toContain('¥88.80');
    expect(wrapper.find('.key-summary .balance').text()).toBe('1');
    expect(wrapper.find('.key-summary').text()).toContain('2 个密钥');
    await wrapper.find('.key-summary').trigger('click');
    expect(wrapper.find('[data-screen="keys"] .key-table').findAll('.key-row[data-key-id]')).toHaveLength(2);

    const empty = mountWorkspace(installStub(), { ...OVERVIEW, keys: [] });
    await flushPromises();
    expect(empty.find('.key-summary .balance').text()).toBe('0');
    await page(empty, 'keys');
    expect(empty.find('.empty-card').text()).toBe(TEXTS.noKeys[0]);
  });

  const failures = [
    { name: 'network', failure: 'Get "x": refused: network', line: TEXTS.networkFailed[0].replace('{site}', WEB_DOMAIN), detail: 'Get "x": refused' },
    { name: 'other', failure: 'account: decoding Key list: the answer holds no data', line: TEXTS.refreshFailed[0], detail: 'account: decoding Key list: the answer holds no data' },
  ];
  it.each(failures)('shows a $name failure of the overview where its data would be, its detail behind a toggle', async ({ failure, line, detail }) => {
    const stub = installStub();
    const wrapper = mountWorkspace(stub, OVERVIEW, failure);
    await flushPromises();
    await page(wrapper, 'keys');
    expect(wrapper.find('[role="alert"] p').text()).toBe(line);
    expect(wrapper.find('[role="alert"] details summary').text()).toBe(TEXTS.errorDetails[0]);
    expect(wrapper.find('[role="alert"] details code').text()).toBe(detail);
    expect(wrapper.find('.empty-card').text()).toBe(TEXTS.keysUnavailable[0]);
  });

  it('says a request that never reached the program is that, not the relay out of reach', async () => {
    const wrapper = mountWorkspace(installStub(), OVERVIEW, `${TEXTS.callDropped[0]}: dropped`);
    await flushPromises();
    const alert = wrapper.find('[role="alert"]');
    expect(alert.find('p').text()).toBe(TEXTS.callDropped[0]);
    expect(alert.find('details').exists()).toBe(false);
  });

  it('hides an earlier failure of the overview while it loads again', async () => {
    const stub = installStub();
    const wrapper = mountWorkspace(stub, OVERVIEW, 'relay: 500');
    await flushPromises();
    expect(wrapper.find('[role="alert"]').exists()).toBe(true);
    const answer = deferred();
    stub.answer('Account.Overview', () => answer.promise);
    await button(wrapper, TEXTS.refresh[0]).trigger('click');
    expect(wrapper.find('[role="alert"]').exists()).toBe(false);
    answer.resolve(OVERVIEW);
    await flushPromises();
    expect(wrapper.find('.balance-card').text()).toContain('¥88.80');
  });

  it('breaks the e-mail in the sidebar only after its @, and names it whole in its tooltip', async () => {
    const wrapper = mountWorkspace(installStub());
    await flushPromises();
    const email = wrapper.find('.profile-email');
    expect(email.attributes('title')).toBe('demo@quorvex.example');
    expect(email.findAll('span').map((s) => s.text())).toEqual(['demo@', 'quorvex.example']);
  });

  it('passes a lost sign-in of the overview up', async () => {
    const stub = installStub();
    const wrapper = mountWorkspace(stub, OVERVIEW, 'need_login');
    await flushPromises();
    expect(wrapper.emitted('need-login')).toHaveLength(1);
  });

  it('reloads after a save with its notice, and drops a deleted key at once, resetting the usage page', async () => {
    const stub = installStub();
    const wrapper = mountWorkspace(stub);
    await flushPromises();
    await page(wrapper, 'keys');
    await button(wrapper, TEXTS.createApiKey[0]).trigger('click');
    wrapper.findComponent(KeyEditorDialog).vm.$emit('saved');
    await flushPromises();
    expect(wrapper.find('[data-screen="keys"] [role="status"]').text()).toBe(TEXTS.keyCreated[0]);
    expect(stub.called('Account.Overview')).toHaveLength(2);
    expect(wrapper.findComponent(KeyEditorDialog).exists()).toBe(false);

    // The usage page for key 8, then that key deleted.
    await wrapper.findAll('.key-row[data-key-id]')[1].findAll('button').find((b) => b.text() === TEXTS.keyUsageDetails[0])!.trigger('click');
    expect(wrapper.findComponent(UsageView).props('keyId')).toBe(8);
    await page(wrapper, 'keys');
    await wrapper.findAll('.key-row[data-key-id]')[1].findAll('button').find((b) => b.text() === TEXTS.keyDelete[0])!.trigger('click');
    stub.answer('Account.Overview', () => new Promise(() => {}));
    wrapper.findComponent(KeyDeleteDialog).vm.$emit('deleted');
    await flushPromises();
    expect(wrapper.findAll('.key-row[data-key-id]')).toHaveLength(1);
    expect(wrapper.find('[data-screen="keys"] [role="status"]').text()).toBe(TEXTS.keyDeleted[0]);
    expect(wrapper.findComponent(UsageView).props('keyId')).toBe(0);
    // The usage page kept its place while the keys page showed.
    expect(wrapper.findComponent(UsageView).isVisible()).toBe(false);
    await page(wrapper, 'overview');
    expect(wrapper.find('[data-screen="keys"]').exists()).toBe(false);
  });

  // The focus never falls to the body with the deleted key's row: it goes on to a neighbour's
  // delete button, and stays there once the reloaded list is in.
  const deletions: { name: string; ids: number[]; deleted: number; focus: number | 'heading' }[] = [
    { name: 'a key in the middle', ids: [1, 2, 3], deleted: 2, focus: 3 },
    { name: 'the first key', ids: [1, 2, 3], deleted: 1, focus: 2 },
    { name: 'the last key', ids: [1, 2, 3], deleted: 3, focus: 2 },
    { name: 'the only key', ids: [1], deleted: 1, focus: 'heading' },
  ];
  it.each(deletions)('moves the focus on after deleting $name', async ({ ids, deleted, focus }) => {
    const keys = ids.map((id) => keyItem({ id, name: `key-${id}` }));
    const stub = installStub();
    const wrapper = mountWorkspace(stub, { ...OVERVIEW, keys });
    await flushPromises();
    await page(wrapper, 'keys');
    const removeButton = (id: number) => document.querySelector<HTMLElement>(`.key-row[data-key-id="${id}"] [data-action="remove"]`);
    removeButton(deleted)!.focus();
    removeButton(deleted)!.click();
    await flushPromises();
    const reload = deferred();
    stub.answer('Account.DeleteKey', null).answer('Account.Overview', () => reload.promise);
    await wrapper.find('.modal button.danger').trigger('click');
    await flushPromises();
    expect(stub.called('Account.DeleteKey')[0].args).toEqual([deleted]);

    const expected = () => (focus === 'heading' ? wrapper.find('.page-head h2').element : removeButton(focus));
    expect(expected()).not.toBeNull();
    expect(document.activeElement).toBe(expected());
    reload.resolve({ ...OVERVIEW, keys: keys.filter((k) => k.id !== deleted).map((k) => ({ ...k })) });
    await flushPromises();
    expect(wrapper.findAll('.key-row[data-key-id]')).toHaveLength(ids.length - 1);
    expect(document.activeElement).toBe(expected());
  });

  it('shows the account card in settings, copies the UID and signs out', async () => {
    const stub = installStub().answer('Account.Logout', null);
    const wrapper = mountWorkspace(stub);
    await flushPromises();
    await wrapper.setProps({ settingsOpen: true });
    const card = wrapper.find('.settings-page .account-card');
    expect(card.text()).toContain('demo@quorvex.example');
    expect(card.text()).toContain('build-box');
    expect(wrapper.find('.settings-stand-in').exists()).toBe(true);
    await card.find('.uid-button').trigger('click');
    await flushPromises();
    expect(stub.clipboardText).toMatch(/^\d{8}$/);
    expect(card.text()).toContain(TEXTS.copied[0]);
    stub.fail('Account.OpenConsole', 'no browser');
    await button(wrapper, TEXTS.manageToolkits[0]).trigger('click');
    await flushPromises();
    expect(stub.called('Account.OpenConsole')[0].args).toEqual(['/toolkit']);
    expect(wrapper.find('[role="alert"]').text()).toBe(TEXTS.browserFailed[0].replace('{detail}', 'no browser'));
    await card.findAll('button').find((b) => b.text() === TEXTS.logout[0])!.trigger('click');
    await flushPromises();
    expect(stub.called('Account.Logout')).toHaveLength(1);
    expect(wrapper.emitted('logout')).toHaveLength(1);
  });
});

describe('the clients in the workspace', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('checks for configuration updates once both the overview and the list are in, with the Codex version', async () => {
    const stub = installStub();
    const list = deferred();
    const update = { keyId: 7, groupChanged: false, previousGroup: 'default', group: 'default', previousOnly: '', only: '', added: ['gpt-5.1'] };
    answerWorkspace(stub);
    stub.answer('Agents.List', () => list.promise).answer('Agents.ConfigUpdates', { updates: { codex: update }, incomplete: true });
    const wrapper = mount(OverviewView, {
      props: { hasUpdate: false, settingsOpen: false, 'onUpdate:settingsOpen': () => undefined },
      attachTo: document.body,
    });
    await flushPromises();
    expect(stub.called('Agents.ConfigUpdates')).toHaveLength(0);
    expect(wrapper.find('.agents-empty').text()).toBe(TEXTS.loadingAgents[0]);
    list.resolve(agentList({ codex: installedCLI('0.60.1') }));
    await flushPromises();
    expect(stub.called('Agents.ConfigUpdates').map((c) => c.args)).toEqual([['0.60.1']]);
    expect(wrapper.find('[data-agent="codex"]').text()).toContain(TEXTS.configUpdate[0]);
    expect(wrapper.find('.update-line').text()).toBe(TEXTS.partialModelCheck[0]);

    // Detecting again clears the hints until the new check answers; a failed check says so.
    stub.fail('Agents.ConfigUpdates', 'boom');
    await wrapper.find('.agents-head button.small').trigger('click');
    expect(wrapper.find('[data-agent="codex"]').text()).not.toContain(TEXTS.configUpdate[0]);
    await flushPromises();
    expect(wrapper.find('.update-line').text()).toBe(TEXTS.configCheckFailed[0]);
  });

  it('ignores an older list, skips the check after an overview error, and offers detection again on the keys page', async () => {
    const stub = installStub();
    const first = deferred();
    answerWorkspace(stub, OVERVIEW, 'relay: 500');
    let calls = 0;
    stub.answer('Agents.List', () => (calls++ ? Promise.reject(new Error('detect: boom')) : first.promise));
    const wrapper = mount(OverviewView, {
      props: { hasUpdate: false, settingsOpen: false, 'onUpdate:settingsOpen': () => undefined },
      attachTo: document.body,
    });
    await flushPromises();
    // A dialog's change asks for a new list while the first is still out.
    wrapper.findComponent(OverviewAgents).vm.$emit('refresh');
    await flushPromises();
    first.resolve(agentList({ codex: installedCLI('0.60.1') }));
    await flushPromises();
    expect(wrapper.find('[data-agent="codex"]').exists()).toBe(false);
    expect(stub.called('Agents.ConfigUpdates')).toHaveLength(0);
    await page(wrapper, 'keys');
    const alert = wrapper.findAll('[data-screen="keys"] [role="alert"]').find((a) => a.text().includes('detect: boom'))!;
    expect(alert.text()).toContain(TEXTS.agentListFailed[0].replace('{detail}', 'detect: boom'));
    stub.answer('Agents.List', agentList());
    await alert.find('button').trigger('click');
    await flushPromises();
    expect(stub.called('Agents.List')).toHaveLength(3);
    expect(wrapper.find('[data-screen="keys"]').text()).not.toContain('detect: boom');
  });

  it('hides an earlier failure of the client list while it detects again', async () => {
    const stub = installStub();
    const wrapper = mountWorkspace(stub);
    stub.fail('Agents.List', 'detect: boom');
    wrapper.findComponent(OverviewAgents).vm.$emit('refresh');
    await flushPromises();
    expect(wrapper.text()).toContain('detect: boom');
    const list = deferred();
    stub.answer('Agents.List', () => list.promise);
    wrapper.findComponent(OverviewAgents).vm.$emit('refresh');
    await flushPromises();
    expect(wrapper.text()).not.toContain('detect: boom');
    list.resolve(agentList());
    await flushPromises();
  });
});

describe('the routes of the clients card', () => {
  afterEach(() => (document.body.innerHTML = ''));

  const codexOnly = keyItem({ id: 9, name: 'codex-only', only: 'codex' });
  const withCodex = () => agentList({ codex: installedCLI('0.60.1', { state: 'ours', removeProvider: true }), 'claude-code': installedCLI('2.0.0') });

  it('shows the import page in place of the overview with the keys that fit, and reloads the list when done', async () => {
    const stub = answerWorkspace(installStub(), { ...OVERVIEW, keys: [...OVERVIEW.keys, codexOnly] });
    stub.answer('Agents.List', withCodex()).answer('Agents.Models', { selection: '', agents: [] });
    const wrapper = mount(OverviewView, { props: { hasUpdate: false, settingsOpen: false }, attachTo: document.body });
    await flushPromises();
    await wrapper.find('[data-agent="claude-code"]').findAll('button').find((b) => b.text() === TEXTS.importKey[0])!.trigger('click');
    expect(wrapper.find('[data-screen="overview"]').exists()).toBe(false);
    expect(wrapper.find('.page-head').exists()).toBe(false);
    const page = wrapper.findComponent(AgentImportView);
    // The inactive key and the Codex-only one are not offered to Claude Code.
    expect((page.props('keys') as { id: number }[]).map((k) => k.id)).toEqual([7]);
    expect(page.props('codexVersion')).toBe('0.60.1');
    page.vm.$emit('done');
    await flushPromises();
    expect(wrapper.find('[data-screen="overview"]').exists()).toBe(true);
    expect(stub.called('Agents.List')).toHaveLength(2);
    // Said on the overview it returns to, also when the preview closed at once (as for OpenCode).
    expect(wrapper.find('[data-screen="overview"] .success[role="status"]').text()).toBe('Claude Code 的配置已写入。');
  });

  // After an import the overview says what it wrote; the next change of a client says what it did
  // in its place, or takes it away, so the notice never tells of a configuration that is gone.
  const afterImport = [
    { name: 'an official restore', client: 'claude-code', open: 'official', args: [], dialog: PreviewDialog, events: ['done'], notice: 'Claude Code 已恢复官方配置。' },
    { name: 'a removal of the relay', client: 'codex', open: 'official', args: [], dialog: PreviewDialog, events: ['done'], notice: '已从 Codex 移除 Quorvex 配置。' },
    { name: 'a backup restore', client: 'claude-code', open: 'backups', args: [], dialog: BackupsDialog, events: ['done'], notice: '已为 Claude Code 还原备份。' },
    { name: 'an uninstall', client: 'claude-code', open: 'uninstall', args: ['cli'], dialog: UninstallDialog, events: ['changed', 'close'], notice: null },
    { name: 'an install', client: 'codex', open: 'install', args: [false, ''], dialog: InstallDialog, events: ['done', 'close'], notice: null },
    { name: 'cleared variables', client: 'claude-code', open: 'details', args: [], dialog: AgentDetailsDialog, events: ['changed', 'close'], notice: null },
  ];
  it.each(afterImport)('replaces the notice of an import with what $name did', async ({ client, open, args, dialog, events, notice }) => {
    const stub = answerWorkspace(installStub()).answer('Agents.List', withCodex()).answer('Agents.Models', { selection: '', agents: [] });
    stub.answer('Agents.PreviewOfficial', { id: 'O1', agent: client, files: [] });
    const wrapper = mount(OverviewView, { props: { hasUpdate: false, settingsOpen: false }, attachTo: document.body });
    await flushPromises();
    await wrapper.find('[data-agent="claude-code"] [data-action="import"]').trigger('click');
    wrapper.findComponent(AgentImportView).vm.$emit('done');
    await flushPromises();
    const shown = () => wrapper.find('[data-screen="overview"] .success[role="status"]');
    expect(shown().text()).toBe('Claude Code 的配置已写入。');

    wrapper.findComponent(OverviewAgents).vm.$emit(open, withCodex().find((c) => c.id === client), ...args);
    await flushPromises();
    for (const event of events) wrapper.findComponent(dialog).vm.$emit(event);
    await flushPromises();
    expect(wrapper.findAll('[role="dialog"]')).toHaveLength(0);
    if (notice === null) expect(shown().exists()).toBe(false);
    else expect(shown().text()).toBe(notice);
  });

  it('previews the removal of the relay settings, and reloads the keys for an update whose key is gone', async () => {
    const stub = answerWorkspace(installStub());
    stub.answer('Agents.List', withCodex()).answer('Agents.PreviewOfficial', { id: 'O1', agent: 'codex', name: 'Codex', files: [] });
    const gone = { keyId: 99, groupChanged: true, previousGroup: 'a', group: 'b', previousOnly: '', only: '' };
    stub.answer('Agents.ConfigUpdates', { updates: { codex: gone } });
    const wrapper = mount(OverviewView, { props: { hasUpdate: false, settingsOpen: false }, attachTo: document.body });
    await flushPromises();
    wrapper.findComponent(OverviewAgents).vm.$emit('official', withCodex()[0]);
    await flushPromises();
    expect(stub.called('Agents.PreviewOfficial')[0].args).toEqual(['codex']);
    const dialog = wrapper.findComponent(PreviewDialog);
    expect([dialog.props('title'), dialog.props('confirmText')]).toEqual([TEXTS.removeQuorvex[0], TEXTS.confirmRemove[0]]);
    dialog.vm.$emit('close');
    stub.fail('Agents.PreviewOfficial', 'unknown agent');
    wrapper.findComponent(OverviewAgents).vm.$emit('official', withCodex()[0]);
    await flushPromises();
    expect(wrapper.find('[role="alert"]').text()).toBe(TEXTS.previewFailed[0].replace('{detail}', 'unknown agent'));

    const overviews = stub.called('Account.Overview').length;
    stub.answer('Account.Overview', () => new Promise(() => {}));
    await wrapper.find('[data-agent="codex"] .config-update').trigger('click');
    expect(wrapper.find('.update-line').text()).toBe(TEXTS.keysChanged[0]);
    expect(stub.called('Account.Overview')).toHaveLength(overviews + 1);
    expect(wrapper.findComponent(ApplyDialog).exists()).toBe(false);
  });

  it('detects again when the install dialog closes, whatever its install did', async () => {
    const stub = answerWorkspace(installStub());
    stub.answer('Agents.List', withCodex()).answer('Agents.InstallPlan', { steps: [{ label: 'npm', display: 'npm i -g x' }] });
    const wrapper = mount(OverviewView, { props: { hasUpdate: false, settingsOpen: false }, attachTo: document.body });
    await flushPromises();
    const lists = () => stub.called('Agents.List').length;
    const before = lists();
    wrapper.findComponent(OverviewAgents).vm.$emit('install', withCodex()[0], false, '');
    await flushPromises();
    const dialog = wrapper.findComponent(InstallDialog);
    dialog.vm.$emit('close');
    await flushPromises();
    expect(wrapper.findComponent(InstallDialog).exists()).toBe(false);
    expect(lists()).toBe(before + 1);
  });

  // The workspace over Codex's row, the focus on the row's menu button, which opens the dialogs.
  async function fromCodexRow(stub: StubTransport) {
    stub.answer('Agents.List', withCodex());
    const wrapper = mount(OverviewView, { props: { hasUpdate: false, settingsOpen: false }, attachTo: document.body });
    await flushPromises();
    const opener = wrapper.find<HTMLButtonElement>('[data-agent="codex"] [aria-haspopup="menu"]').element;
    opener.focus();
    return { wrapper, opener, agents: wrapper.findComponent(OverviewAgents) };
  }
  async function escapeBackTo(wrapper: VueWrapper, opener: HTMLElement) {
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flushPromises();
    expect(wrapper.findAll('[role="dialog"]')).toHaveLength(0);
    expect(document.activeElement).toBe(opener);
  }

  const openings: { name: string; event: string; args: unknown[] }[] = [
    { name: 'details', event: 'details', args: [] },
    { name: 'launch', event: 'launch-cli', args: [] },
    { name: 'backups', event: 'backups', args: [] },
    { name: 'install', event: 'install', args: [false, ''] },
    { name: 'uninstall', event: 'uninstall', args: ['cli'] },
    { name: 'history', event: 'history', args: [] },
  ];
  it.each(openings)('opens the $name dialog alone and gives the focus back to its opener on Escape', async ({ event, args }) => {
    // The dialogs' own calls fail (the stub knows none of them): each still opens and closes.
    const { wrapper, opener, agents } = await fromCodexRow(answerWorkspace(installStub()));
    agents.vm.$emit(event, ...(event === 'history' ? [] : [withCodex()[0]]), ...args);
    await flushPromises();
    const dialogs = wrapper.findAll('[role="dialog"]');
    expect(dialogs).toHaveLength(1);
    expect(dialogs[0].element.contains(document.activeElement)).toBe(true);
    await escapeBackTo(wrapper, opener);
  });

  it('shows one dialog at a time: a preview that answers late takes the place of the one opened meanwhile', async () => {
    const preview = deferred();
    const stub = answerWorkspace(installStub()).answer('Agents.PreviewOfficial', () => preview.promise);
    const { wrapper, opener, agents } = await fromCodexRow(stub);
    agents.vm.$emit('official', withCodex()[0]);
    agents.vm.$emit('details', withCodex()[0]);
    await flushPromises();
    expect(wrapper.findAll('[role="dialog"]')).toHaveLength(1);
    expect(wrapper.findComponent(AgentDetailsDialog).exists()).toBe(true);
    preview.resolve({ id: 'O1', agent: 'codex', name: 'Codex', files: [] });
    await flushPromises();
    expect(wrapper.findAll('[role="dialog"]')).toHaveLength(1);
    expect(wrapper.findComponent(AgentDetailsDialog).exists()).toBe(false);
    expect(wrapper.findComponent(PreviewDialog).exists()).toBe(true);
    await escapeBackTo(wrapper, opener);
  });

  it('opens the batch dialog from a key, once the clients are known', async () => {
    const stub = answerWorkspace(installStub());
    stub.answer('Agents.Models', { selection: '' });
    const wrapper = mount(OverviewView, { props: { hasUpdate: false, settingsOpen: false }, attachTo: document.body });
    await flushPromises();
    await page(wrapper, 'keys');
    await wrapper.findAll('.key-row[data-key-id]')[0].findAll('button').find((b) => b.text() === TEXTS.keyApply[0])!.trigger('click');
    const dialog = wrapper.findComponent(ApplyDialog);
    expect(dialog.props('keyItem').id).toBe(7);
    expect(dialog.props('update')).toBeNull();
  });
});
