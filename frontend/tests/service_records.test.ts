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
import { TEXTS } from '../src/i18n/texts';
import { installStub } from './stub';
import { agentList, agentView, installedCLI } from './agent_view';
import { keyItem } from './key_item';

const record = (name: string) => JSON.parse(readFileSync(join(__dirname, '..', '..', 'src', 'services', 'testdata', 'agents', name), 'utf8'));
const zh = (key: keyof typeof TEXTS) => TEXTS[key][0];

describe('the screens over the service records', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('offers the catalog a key gives to Codex, and no other client', async () => {
    const models = record('models_codex_only.json');
    installStub().answer('Agents.Models', models);
    const codex = mount(AgentImportView, { props: { client: agentView('codex', installedCLI('0.60.1')), keys: [keyItem({ id: 11 })], codexVersion: '0.60.1' } });
    await flushPromises();
    expect(codex.findAll('select[name="model-codex"] option').map((o) => o.text())).toEqual([zh('allModels'), 'GPT-5.1 Codex（gpt-5.1-codex） · 400K']);
    const claude = mount(AgentImportView, { props: { client: agentView('claude-code', installedCLI('2.0.0')), keys: [keyItem({ id: 11 })], codexVersion: '' } });
    await flushPromises();
    expect(claude.find('.import-card').text()).toContain(zh('noCompatibleKeys'));
  });

  it('turns a configuration update into the update dialog with the model the client used', async () => {
    const check = record('config_updates.json');
    const stub = installStub()
      .answer('Account.Overview', { userId: 1, email: 'a@b', username: 'a', balance: 1, device: 'd', keys: [keyItem({ id: 11 })] })
      .answer('Account.KeySpending', {})
      .answer('Agents.List', agentList({ codex: installedCLI('0.60.1', { state: 'ours' }) }))
      .answer('Agents.ConfigUpdates', check)
      .answer('Agents.CheckVersion', {})
      .answer('Agents.Models', { ...record('models_codex_only.json'), update: check.updates.codex });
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

  it('shows a restore of environment variables masked, under the client\'s name', () => {
    installStub();
    const wrapper = mount(PreviewDialog, { props: { preview: record('restore_env_preview.json'), title: 'T' } });
    expect(wrapper.find('.diff').text()).toContain('+ OPENAI_API_KEY=****7766');
    expect(wrapper.text()).toContain(TEXTS.backupBeforeWrite[0].replace('{count}', '1'));
  });
});
