// The screens over the records the Agents service really encodes (its test data), not over
// hand-made ones: a renamed or missing member shows here.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import OverviewView from '../src/views/overview/OverviewView.vue';
import AgentImportView from '../src/views/import/AgentImportView.vue';
import ApplyDialog from '../src/views/import/ApplyDialog.vue';
import PreviewDialog from '../src/views/import/PreviewDialog.vue';
import InstallDialog from '../src/views/lifecycle/InstallDialog.vue';
import UninstallDialog from '../src/views/lifecycle/UninstallDialog.vue';
import CodexHistoryDialog from '../src/views/lifecycle/CodexHistoryDialog.vue';
import { TEXTS } from '../src/i18n/texts';
import type { ConfigUpdateCheck, HistoryPreview, KeyModels, Preview, UninstallPreview } from '../src/call/records';
import { installStub } from './stub';
import { zh } from './zh';
import { agentList, agentView, installedCLI } from './agent_view';
import { keyItem } from './key_item';

// A record as the service encodes it, read as the page's type of it.
const record = <T = unknown>(name: string) =>
  JSON.parse(readFileSync(join(__dirname, '..', '..', 'src', 'services', 'testdata', 'agents', name), 'utf8')) as T;

describe('the screens over the service records', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('offers the catalog a key gives to Codex, and no other client', async () => {
    const models = record('models_codex_only.json');
    installStub().answer('Agents.Models', models);
    const codex = mount(AgentImportView, { props: { client: agentView('codex', installedCLI('0.60.1')), keys: [keyItem({ id: 11 })], codexVersion: '0.60.1' } });
    await flushPromises();
    expect(codex.findAll('select[name="model-codex"] option').map((o) => o.text())).toEqual([zh('allModelsDefault', { model: 'gpt-5.1-codex' }), 'GPT-5.1 Codex（gpt-5.1-codex） · 400K']);
    const claude = mount(AgentImportView, { props: { client: agentView('claude-code', installedCLI('2.0.0')), keys: [keyItem({ id: 11 })], codexVersion: '' } });
    await flushPromises();
    expect(claude.find('.import-card').text()).toContain(zh('noCompatibleKeys'));
  });

  it('turns a configuration update into the update dialog with the model the client used', async () => {
    const check = record<ConfigUpdateCheck>('config_updates.json');
    const stub = installStub()
      .answer('Account.Overview', { userId: 1, email: 'a@b', username: 'a', balance: 1, device: 'd', keys: [keyItem({ id: 11 })] })
      .answer('Account.KeySpending', {})
      .answer('Agents.List', agentList({ codex: installedCLI('0.60.1', { state: 'ours' }) }))
      .answer('Agents.ConfigUpdates', check)
      .answer('Agents.CheckVersion', {})
      .answer('Agents.Models', { ...record<KeyModels>('models_codex_only.json'), update: check.updates.codex });
    const wrapper = mount(OverviewView, { props: { hasUpdate: false, settingsOpen: false }, attachTo: document.body });
    await flushPromises();
    await wrapper.find('[data-agent="codex"] .config-update').trigger('click');
    await flushPromises();
    const dialog = wrapper.findComponent(ApplyDialog);
    expect(dialog.props('update')).toEqual({ id: 'codex', summary: check.updates.codex });
    expect(stub.called('Agents.Models')[0].args).toEqual([11, '0.60.1', 'codex', 'codex']);
    expect(dialog.text()).toContain(TEXTS.addedModels[0].replace('{models}', 'gpt-5.2'));
    expect(dialog.find<HTMLSelectElement>('select').element.value).toBe('gpt-5.1-codex');
  });

  it('lists the steps of an install plan', async () => {
    installStub().answer('Agents.InstallPlan', record('install_plan.json'));
    const wrapper = mount(InstallDialog, { props: { client: agentView('codex'), verify: false, target: '' }, attachTo: document.body });
    await flushPromises();
    expect(wrapper.findAll('[data-step]').map((s) => s.find('strong').text())).toEqual(['官方安装器', 'npm（国内镜像）', 'npm（官方源）']);
  });

  it('uninstalls a tool with its configuration from the preview, and tells what became of the file', async () => {
    const preview = record<UninstallPreview>('uninstall_preview.json');
    const stub = installStub().answer('Agents.PreviewUninstall', preview).answer('Agents.Uninstall', record('uninstall_result.json'));
    const wrapper = mount(UninstallDialog, { props: { client: agentView('codex', installedCLI('0.60.1')), target: 'cli' }, attachTo: document.body });
    await flushPromises();
    expect(wrapper.find('.uninstall-hint').text()).toContain(preview.path);
    await wrapper.find('input[name="delete-config"]').setValue(true);
    await wrapper.findAll('button').find((b) => b.text() === zh('confirmUninstall'))!.trigger('click');
    await flushPromises();
    expect(stub.called('Agents.Uninstall')[0].args).toEqual(['codex', preview.id, false, true]);
    expect(wrapper.text()).toContain(zh('uninstallConfigDeleted'));
  });

  it('counts each kind of conversation of a history preview, and moves the run it names', async () => {
    const preview = record<HistoryPreview>('history_preview.json');
    const stub = installStub().answer('Agents.PreviewCodexHistory', preview).answer('Agents.ApplyCodexHistory', preview.count);
    const wrapper = mount(CodexHistoryDialog, { attachTo: document.body });
    await flushPromises();
    expect(wrapper.text()).toContain(zh('historyCanMove', { count: 200 }));
    expect(wrapper.text()).toContain(zh('historyActive', { count: 1 }));
    expect(wrapper.text()).toContain(zh('historySkipped', { count: 1 }));
    expect(wrapper.text()).toContain(zh('historyRemaining', { count: 2 }));
    await wrapper.findAll('button').find((b) => b.text() === zh('confirmHistoryMigration'))!.trigger('click');
    await flushPromises();
    expect(stub.called('Agents.ApplyCodexHistory')[0].args).toEqual([preview.id]);
    expect(wrapper.text()).toContain(zh('historyMigrated', { count: 200 }));
  });

  it('shows a restore of environment variables masked, under the client\'s name', () => {
    installStub();
    const wrapper = mount(PreviewDialog, { props: { preview: record<Preview>('restore_env_preview.json'), title: 'T' } });
    expect(wrapper.find('.diff').text()).toContain('+ OPENAI_API_KEY=****7766');
    expect(wrapper.text()).toContain(TEXTS.backupBeforeWrite[0].replace('{count}', '1'));
  });
});
