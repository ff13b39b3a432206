import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { flushPromises, mount, type DOMWrapper, type VueWrapper } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import PreviewDialog from '../src/views/import/PreviewDialog.vue';
import AgentImportView from '../src/views/import/AgentImportView.vue';
import ApplyDialog from '../src/views/import/ApplyDialog.vue';
import CherryExposureDialog from '../src/views/import/CherryExposureDialog.vue';
import BackupsDialog from '../src/views/backups/BackupsDialog.vue';
import type { BatchPreview, FilePreview, Preview } from '../src/call/records';
import { locale, translate, type Locale, type TextParams } from '../src/i18n';
import type { TextKey } from '../src/i18n/texts';
import { zh } from './zh';
import { deferred, installStub } from './stub';
import { agentList, agentView, installedCLI } from './agent_view';
import { keyItem } from './key_item';


const buttonIn = (within: VueWrapper | DOMWrapper<Element>, text: string) => {
  const found = within.findAll('button').find((b) => b.text() === text);
  if (!found) throw new Error(`no button "${text}" in ${within.text()}`);
  return found;
};
const disabled = (b: DOMWrapper<Element>) => b.attributes('disabled') !== undefined;

const file = (path: string, fields: Partial<FilePreview> = {}): FilePreview => ({
  path,
  existed: true,
  remove: false,
  lines: [{ kind: '+', text: 'model = "gpt-5"' }],
  summary: '',
  ...fields,
});
const single = (agent: string, fields: Partial<Preview> = {}): Preview => ({ id: 'P1', agent, name: agent, files: [file(`/home/ada/.${agent}/config`)], ...fields });

function mountPreview(preview: Preview | BatchPreview, props: Record<string, unknown> = {}) {
  return mount(PreviewDialog, { props: { preview, title: 'T', ...props }, attachTo: document.body });
}

describe('the preview dialog', () => {
  afterEach(() => {
    document.body.innerHTML = '';
    locale.value = 'zh-CN';
  });

  it('shows every line kind and file tag, and counts the files', () => {
    installStub();
    const lines = [
      { kind: ' ', text: 'a = 1' },
      { kind: '-', text: 'b = 2' },
      { kind: '+', text: 'b = 3' },
      { kind: '…', text: '12' },
    ] as const;
    const batch: BatchPreview = {
      id: 'B1',
      agents: [
        single('codex', { files: [file('/c/config.toml', { lines: [...lines] }), file('/c/auth.json', { lines: null, summary: '1 KB → 2 KB' })] }),
        single('opencode', { files: [file('/o/new.json', { existed: false }), file('/o/old.json', { remove: true })] }),
      ],
    };
    const wrapper = mountPreview(batch);
    expect(wrapper.text()).toContain(zh('backupBeforeWrite', { count: 4 }));
    expect(wrapper.findAll('.preview-client h3').map((h) => h.text())).toEqual([zh('codexAgent'), 'opencode']);
    expect(wrapper.findAll('.diff')[0].findAll('span').map((s) => [s.classes()[0] ?? '', s.text()])).toEqual([
      ['', 'a = 1'],
      ['remove', '- b = 2'],
      ['add', '+ b = 3'],
      ['omitted', zh('omittedLines', { count: 12 })],
    ]);
    expect(wrapper.findAll('.preview-file .tag').map((t) => t.text())).toEqual([zh('modify'), zh('modify'), zh('create'), zh('delete')]);
    expect(wrapper.text()).toContain('1 KB → 2 KB');
  });

  it('says which written files lose other users\' read access, and only those', () => {
    installStub();
    const wrapper = mountPreview(
      single('codex', { files: [file('/c/config.toml', { makesPrivate: true }), file('/c/other.toml')] }),
    );
    const notes = wrapper.findAll('.preview-file').map((f) => f.text().includes(zh('previewMakesPrivate')));
    expect(notes).toEqual([true, false]);
  });

  it('says which restored files get their former permissions back, even with no line changed', () => {
    installStub();
    const wrapper = mountPreview(
      single('opencode', { files: [file('/o/opencode.json', { restoresMode: true, lines: [] }), file('/o/other.json')] }),
    );
    const notes = wrapper.findAll('.preview-file').map((f) => f.text().includes(zh('previewRestoresMode')));
    expect(notes).toEqual([true, false]);
    expect(wrapper.text()).not.toContain(zh('previewMakesPrivate'));
  });

  it('shows neighbouring lines of one kind as one block, each collapsed run on its own', () => {
    installStub();
    const lines = ['+a', '+b', '…3', '…4', ' c', '-d', '+e'].map((l) => ({ kind: l[0] as '+', text: l.slice(1) }));
    const wrapper = mountPreview(single('pi', { files: [file('/p', { lines })] }));
    expect(wrapper.findAll('.diff span').map((s) => s.text())).toEqual([
      '+ a\n+ b',
      zh('omittedLines', { count: 3 }),
      zh('omittedLines', { count: 4 }),
      'c',
      '- d',
      '+ e',
    ]);
  });

  it('confirms a record-only preview as such and closes, as it does a client without an activation text', async () => {
    const stub = installStub().answer('Agents.Apply', null);
    const recordOnly = mountPreview(single('workbuddy', { files: [], recordOnly: true }));
    expect(recordOnly.text()).toContain(zh('recordOnly'));
    await buttonIn(recordOnly, zh('confirmUpdateRecord')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.Apply')[0].args).toEqual(['P1']);
    expect(recordOnly.emitted('done')).toHaveLength(1);

    const opencode = mountPreview(single('opencode'), { confirmText: 'OK' });
    await buttonIn(opencode, 'OK').trigger('click');
    await flushPromises();
    expect(opencode.emitted('done')).toHaveLength(1);
    expect(stub.called('Agents.RestartOptions')).toHaveLength(0);
  });

  it('tells how a written Codex takes effect and restarts what runs, one at a time', async () => {
    const stub = installStub().answer('Agents.Apply', null).answer('Agents.RestartOptions', ['desktop', 'daemon']);
    const restart = deferred();
    stub.answer('Agents.Restart', () => restart.promise);
    const wrapper = mountPreview(single('codex'));
    await buttonIn(wrapper, zh('confirmWrite')).trigger('click');
    await flushPromises();
    expect(wrapper.find('h2').text()).toBe(zh('configWritten'));
    expect(wrapper.find('.written').text()).toContain(zh('activateCodex'));
    expect(stub.called('Agents.RestartOptions')[0].args).toEqual(['codex']);
    expect(wrapper.text()).toContain(zh('restartWarning'));
    const daemon = buttonIn(wrapper, zh('restartClient', { name: zh('codexDaemon') }));
    await daemon.trigger('click');
    expect(daemon.text()).toBe(zh('restarting'));
    expect(disabled(buttonIn(wrapper, zh('restartClient', { name: zh('chatgptDesktop') })))).toBe(true);
    restart.resolve(null);
    await flushPromises();
    expect(stub.called('Agents.Restart')[0].args).toEqual(['codex', 'daemon']);
    expect(wrapper.find('[role="status"]').text()).toBe(zh('clientRestarted', { name: zh('codexDaemon') }));
    expect(buttonIn(wrapper, zh('later')).exists()).toBe(true);
    stub.fail('Agents.Restart', '已有客户端正在重启');
    await buttonIn(wrapper, zh('restartClient', { name: zh('chatgptDesktop') })).trigger('click');
    await flushPromises();
    expect(wrapper.find('[role="alert"]').text()).toBe('已有客户端正在重启');
    await buttonIn(wrapper, zh('later')).trigger('click');
    expect(wrapper.emitted('done')).toHaveLength(1);
  });

  it('writes a batch to the written state with each client\'s text, without asking clients that do not restart', async () => {
    const stub = installStub().answer('Agents.Apply', null);
    const wrapper = mountPreview({ id: 'B2', agents: [single('opencode', { id: '' }), single('grok', { id: '' })] });
    await buttonIn(wrapper, zh('confirmWrite')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.Apply')[0].args).toEqual(['B2']);
    const texts = wrapper.findAll('.written li').map((l) => l.text());
    expect(texts).toEqual([`opencode ${zh('configSaved', { location: '/home/ada/.opencode/config' })}`, `grok ${zh('activateGrok')}`]);
    expect(stub.called('Agents.RestartOptions')).toHaveLength(0);
    await buttonIn(wrapper, zh('done')).trigger('click');
    expect(wrapper.emitted('done')).toHaveLength(1);
  });

  // The refusal of an apply while one cut short waits, as the service encodes it.
  const unfinished = readFileSync(join(__dirname, '..', '..', 'src', 'services', 'testdata', 'agents', 'unfinished_apply.json'), 'utf8').trim();
  const failures = [
    { name: 'changed', message: 'changed', text: zh('previewChanged') },
    { name: 'stale', message: 'stale', text: zh('previewExpired') },
    {
      name: 'waiting unfinished',
      message: `${unfinished}: unfinished_apply`,
      text: `${zh('applyUnfinished', { name: zh('codexAgent'), store: zh('systemStorage'), location: '/bed/data' })} ${zh('errorDetails')}keyring locked`,
    },
    { name: 'other', message: '工具箱正在处理另一项操作，请稍后重试。', text: zh('writeFailed', { detail: '工具箱正在处理另一项操作，请稍后重试。' }) },
  ];
  // Told beside the buttons (the body may be scrolled far from them), announced, with the focus.
  it.each(failures)('reports a $name apply beside the buttons, focused, and keeps the confirm off', async ({ message, text }) => {
    installStub().fail('Agents.Apply', message);
    const wrapper = mountPreview(single('codex'));
    await buttonIn(wrapper, zh('confirmWrite')).trigger('click');
    await flushPromises();
    const alert = wrapper.find('.modal-actions [role="alert"]');
    expect(alert.text()).toBe(text);
    expect(wrapper.find('.modal-body [role="alert"]').exists()).toBe(false);
    expect(alert.element.parentElement!.contains(document.activeElement)).toBe(true);
    expect(disabled(buttonIn(wrapper, zh('confirmWrite')))).toBe(true);
    expect(wrapper.emitted('done')).toBeUndefined();
  });

  // Said in the reader's language: the clients by the page's names, one or several or none, the
  // credential store as the settings name it, the data folder where the record lies (or what it
  // is when the core could not find it), and the system's words folded away as the detail.
  type RefusalCase = { name: string; shown: Locale; record: object; key: TextKey; params: TextParams; detail: string };
  it.each<RefusalCase>([
    {
      name: 'one client',
      shown: 'zh-CN' as const,
      record: JSON.parse(unfinished) as object,
      key: 'applyUnfinished',
      params: { name: 'Codex', store: '系统密钥环', location: '/bed/data' },
      detail: 'keyring locked',
    },
    {
      name: 'two clients, in English',
      shown: 'en' as const,
      record: { clients: [{ id: 'codex', name: 'Codex / ChatGPT 桌面版' }, { id: 'opencode', name: 'OpenCode' }], folder: '/home/ada/.config/Quorvex Toolkit', reason: 'open /home/ada/.codex/config.toml: Permission denied' },
      key: 'applyUnfinishedMany',
      params: { name: 'Codex and OpenCode', store: 'System keyring', location: '/home/ada/.config/Quorvex Toolkit' },
      detail: 'open /home/ada/.codex/config.toml: Permission denied',
    },
    {
      name: 'no client, the folder unknown, in Traditional Chinese',
      shown: 'zh-TW' as const,
      record: { clients: [], folder: '', reason: 'read unfinished-apply.json: Input/output error' },
      key: 'applyUnfinishedNoClient',
      params: { store: '系統金鑰環', location: '工具箱的資料目錄' },
      detail: 'read unfinished-apply.json: Input/output error',
    },
    {
      name: 'after a write that failed and could not be undone',
      shown: 'zh-CN',
      record: {
        clients: [{ id: 'claude-code', name: 'Claude Code' }],
        folder: '/bed/data',
        reason: 'put /bed/home/.claude/settings.json back: Permission denied',
        failure: 'write /bed/data/records.json: No space left on device',
      },
      key: 'applyUnfinished',
      params: { name: 'Claude Code', store: '系统密钥环', location: '/bed/data' },
      detail: 'write /bed/data/records.json: No space left on device\nput /bed/home/.claude/settings.json back: Permission denied',
    },
  ])('says an apply refused while one cut short waits in the reader\'s words ($name)', async ({ shown, record, key, params, detail }) => {
    locale.value = shown;
    installStub().fail('Agents.Apply', `${JSON.stringify(record)}: unfinished_apply`);
    const wrapper = mountPreview(single('codex'));
    await buttonIn(wrapper, translate('confirmWrite')).trigger('click');
    await flushPromises();
    const alert = wrapper.find('.modal-actions [role="alert"]');
    expect(alert.find('p').text()).toBe(translate(key, params));
    expect(alert.find('code').text()).toBe(detail);
  });

  it('offers to preview again after the files changed, and confirms the new preview', async () => {
    const stub = installStub().fail('Agents.Apply', 'changed');
    const rebuilt: string[][] = [];
    const rebuild = (replace: string[]) => {
      rebuilt.push(replace);
      return Promise.resolve(single('codex', { id: 'P2' }));
    };
    const wrapper = mountPreview(single('codex'), { rebuild });
    await buttonIn(wrapper, zh('confirmWrite')).trigger('click');
    await flushPromises();
    await buttonIn(wrapper.find('.modal-actions [role="alert"]'), zh('previewAgain')).trigger('click');
    await flushPromises();
    expect(rebuilt).toEqual([[]]);
    expect(wrapper.find('[role="alert"]').exists()).toBe(false);
    stub.answer('Agents.Apply', null);
    await buttonIn(wrapper, zh('confirmWrite')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.Apply').map((c) => c.args)).toEqual([['P1'], ['P2']]);
  });

  // The button sits in the failure line, which the new preview takes away: the focus goes on
  // into the new preview, and what happened is said where a screen reader hears it.
  const again: { name: string; rebuilt: Preview | Error; focus: 'file' | 'heading' | 'failure' }[] = [
    { name: 'a preview with files', rebuilt: single('codex', { id: 'P2', files: [file('/home/ada/.codex/auth.json', { summary: 'kept' }), file('/home/ada/.codex/config.toml')] }), focus: 'file' },
    { name: 'a preview with no lines to show', rebuilt: single('codex', { id: 'P2', files: [], recordOnly: true }), focus: 'heading' },
    { name: 'a failure', rebuilt: new Error('preview: boom'), focus: 'failure' },
  ];
  it.each(again)('takes the focus on to $name after previewing again', async ({ rebuilt, focus }) => {
    installStub().fail('Agents.Apply', 'changed');
    const rebuild = () => (rebuilt instanceof Error ? Promise.reject(rebuilt) : Promise.resolve(rebuilt));
    const wrapper = mountPreview(single('codex'), { rebuild });
    await buttonIn(wrapper, zh('confirmWrite')).trigger('click');
    await flushPromises();
    const line = wrapper.find('.modal-actions [role="alert"]');
    expect(line.text()).toBe(`${zh('previewChangedAgain')} ${zh('previewAgain')}`);
    const button = buttonIn(line, zh('previewAgain'));
    (button.element as HTMLElement).focus();
    await button.trigger('click');
    await flushPromises();
    const note = wrapper.find('.modal-body [role="status"]');
    if (focus === 'failure') {
      expect(document.activeElement).toBe(wrapper.find('.actions-failure').element);
      expect(wrapper.find('.modal-actions [role="alert"]').text()).toBe(zh('previewFailed', { detail: 'preview: boom' }));
      expect(note.text()).toBe('');
      return;
    }
    const wanted = focus === 'file' ? wrapper.find('[aria-label="/home/ada/.codex/config.toml"]') : wrapper.find('h2');
    expect(document.activeElement).toBe(wanted.element);
    expect(note.text()).toBe(zh('previewRebuilt'));
  });

  it('rebuilds for replaced conflicts once per change of mind', async () => {
    installStub();
    const conflicts = [
      { model: 'gpt-5', revision: 'r1' },
      { model: 'gpt-5', revision: 'r2' },
      { model: 'o3', revision: 'r3' },
    ];
    const asked: string[][] = [];
    const rebuild = (replace: string[]) => {
      asked.push(replace);
      return Promise.resolve({
        id: 'B3',
        agents: [single('workbuddy', { id: '', modelConflicts: conflicts.map((c) => ({ ...c, replaced: replace.length > 0 })) })],
      });
    };
    const wrapper = mountPreview({ id: 'B2', agents: [single('workbuddy', { id: '', modelConflicts: conflicts })] }, { rebuild });
    expect(wrapper.find('.conflict-choice').text()).toContain(zh('importModelConflict', { name: 'workbuddy', models: 'gpt-5, o3' }));
    const replace = () => buttonIn(wrapper, zh('replaceConflictModels'));
    await replace().trigger('click');
    await flushPromises();
    await replace().trigger('click');
    await flushPromises();
    expect(asked).toEqual([['r1', 'r2', 'r3']]);
    expect(replace().attributes('aria-pressed')).toBe('true');
    expect(wrapper.text()).toContain(zh('replaceModelsOnConfirm'));
    await buttonIn(wrapper, zh('keepConflictModels')).trigger('click');
    await flushPromises();
    expect(asked).toEqual([['r1', 'r2', 'r3'], []]);
  });

  it('shows skipped models, and a client that changes nothing', () => {
    installStub();
    const wrapper = mountPreview(single('workbuddy', { files: [], skippedModels: ['a', 'b'] }));
    expect(wrapper.text()).toContain(zh('importSkippedModels', { models: 'a, b' }));
    expect(wrapper.text()).not.toContain(zh('noChanges'));
    expect(buttonIn(wrapper, zh('close')).exists()).toBe(true);
    const nothing = mountPreview(single('pi', { files: [] }), { closeText: zh('backToSelection') });
    expect(nothing.text()).toContain(zh('noChanges'));
    expect(nothing.findAll('button').map((b) => b.text())).toEqual([zh('backToSelection')]);
  });
});

const MODELS = { selection: 'S1', models: [{ id: 'gpt-5', name: 'GPT-5', contextWindow: 400_000 }, { id: 'o3' }], agents: agentList().map((c) => c.id), claudeDesktop: [] };

describe('the import page', () => {
  afterEach(() => (document.body.innerHTML = ''));

  function mountPage(client = agentView('codex', installedCLI('0.60.1')), keys = [keyItem()]) {
    return mount(AgentImportView, { props: { client, keys, codexVersion: '0.60.1' }, attachTo: document.body });
  }

  it('takes the only key at once, previews the default model and confirms through the preview', async () => {
    const stub = installStub().answer('Agents.Models', MODELS).answer('Agents.PreviewImport', { id: 'B1', agents: [single('codex', { id: '' })] });
    const wrapper = mountPage();
    await flushPromises();
    expect(document.activeElement?.textContent).toBe(zh('importKeyForAgent', { name: zh('codexAgent') }));
    expect(stub.called('Agents.Models')[0].args).toEqual([7, '0.60.1', 'codex', '']);
    expect(wrapper.findAll('select[name="model-codex"] option').map((o) => o.text())).toEqual([zh('allModelsDefault', { model: 'gpt-5' }), 'GPT-5（gpt-5） · 400K', 'o3']);
    expect(wrapper.text()).toContain(zh('codexHint'));
    await buttonIn(wrapper, zh('previewWrite')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.PreviewImport')[0].args).toEqual([7, 'S1', [{ agent: 'codex', version: '0.60.1', model: 'gpt-5', replaceModels: [] }]]);
    const dialog = wrapper.findComponent(PreviewDialog);
    expect(dialog.props('title')).toBe(zh('writeAgent', { name: zh('codexAgent') }));
    expect(wrapper.find('[data-screen="import"]').attributes('inert')).toBeDefined();
    await buttonIn(dialog, zh('backToSelection')).trigger('click');
    await flushPromises();
    expect(document.activeElement?.textContent?.trim()).toBe(zh('previewWrite'));
    await wrapper.find('select[name="model-codex"]').setValue('o3');
    await buttonIn(wrapper, zh('previewWrite')).trigger('click');
    await flushPromises();
    expect((stub.called('Agents.PreviewImport')[1].args[2] as { model: string }[])[0].model).toBe('o3');
    wrapper.findComponent(PreviewDialog).vm.$emit('done');
    expect(wrapper.emitted('done')).toHaveLength(1);
  });

  it('aborts the request of a key no longer chosen and ignores its answer', async () => {
    const stub = installStub();
    const first = deferred();
    const asked: AbortSignal[] = [];
    stub.answer('Agents.Models', (args: unknown[], signal?: AbortSignal) => {
      asked.push(signal!);
      return args[0] === 7 ? first.promise : { ...MODELS, models: [{ id: 'second-key-model' }] };
    });
    const wrapper = mountPage(agentView('opencode', installedCLI('1.0.0')), [keyItem(), keyItem({ id: 9, name: 'other' })]);
    await flushPromises();
    expect(wrapper.findAll('select[name="key"] option').map((o) => o.text())).toEqual([zh('chooseApiKey'), 'laptop · default · ••••a1b2', 'other · default · ••••a1b2']);
    expect(stub.called('Agents.Models')).toHaveLength(0);
    await wrapper.find('select[name="key"]').setValue('7');
    await wrapper.find('select[name="key"]').setValue('9');
    await flushPromises();
    expect(asked[0].aborted).toBe(true);
    first.resolve({ ...MODELS, models: [{ id: 'first-key-model' }] });
    await flushPromises();
    expect(wrapper.text()).toContain('second-key-model');
    expect(wrapper.text()).not.toContain('first-key-model');
  });

  const failures = [
    { name: 'a key without chat models', answer: () => Promise.reject(new Error('no_chat_model')), text: zh('noChatModels'), retry: false },
    { name: 'a catalog failure', answer: () => Promise.reject(new Error('暂时无法读取模型清单，请稍后重试。')), text: zh('loadModelsFailed', { detail: '暂时无法读取模型清单，请稍后重试。' }), retry: true },
    { name: 'a key that may not serve it', answer: () => ({ ...MODELS, agents: ['codex'] }), text: zh('noCompatibleKeys'), retry: false },
    { name: 'an empty list', answer: () => ({ ...MODELS, models: [] }), text: zh('noChatModels'), retry: false },
  ];
  it.each(failures)('says so for $name', async ({ answer, text, retry }) => {
    const stub = installStub().answer('Agents.Models', answer);
    const wrapper = mountPage(agentView('opencode', installedCLI('1.0.0')));
    await flushPromises();
    expect(wrapper.find('.import-card').text()).toContain(text);
    expect(disabled(buttonIn(wrapper, zh('previewWrite')))).toBe(true);
    expect(wrapper.findAll('button').some((b) => b.text() === zh('retry'))).toBe(retry);
    if (retry) {
      stub.answer('Agents.Models', MODELS);
      await buttonIn(wrapper, zh('retry')).trigger('click');
      await flushPromises();
      expect(disabled(buttonIn(wrapper, zh('previewWrite')))).toBe(false);
    }
  });

  it('passes a lost sign-in up, and imports into Cherry Studio through its own window', async () => {
    const lost = installStub().fail('Agents.Models', 'need_login');
    const wrapper = mountPage();
    await flushPromises();
    expect(wrapper.emitted('need-login')).toHaveLength(1);

    lost.answer('Agents.Models', MODELS).answer('Agents.OpenCherryStudioImport', null);
    const cherry = mountPage(agentView('cherry-studio', { installed: true, desktop: '1.6.0' }));
    await flushPromises();
    expect(cherry.find('select[name^="model"]').exists()).toBe(false);
    expect(cherry.text()).toContain(zh('cherryImportHint'));
    await buttonIn(cherry, zh('importInCherry')).trigger('click');
    await flushPromises();
    expect(lost.called('Agents.OpenCherryStudioImport')[0].args).toEqual([7, 'S1', false]);
    expect(cherry.find('.import-foot').text()).toContain(zh('confirmCherry'));
  });

  it('sends WorkBuddy all models as the empty model, and Claude desktop its own list', async () => {
    const stub = installStub().answer('Agents.Models', { ...MODELS, claudeDesktop: [{ id: 'claude-opus-4', name: 'Claude Opus 4', contextWindow: 1_000_000 }] });
    stub.answer('Agents.PreviewImport', { id: 'B1', agents: [single('workbuddy', { id: '' })] });
    const workbuddy = mountPage(agentView('workbuddy', { installed: true, desktop: '2.0' }));
    await flushPromises();
    expect(workbuddy.text()).toContain(zh('workbuddyImportHint'));
    await buttonIn(workbuddy, zh('previewWrite')).trigger('click');
    await flushPromises();
    expect((stub.called('Agents.PreviewImport')[0].args[2] as { model: string }[])[0].model).toBe('');

    const desktop = mountPage(agentView('claude-desktop', { installed: true, desktop: '0.14.0' }));
    await flushPromises();
    expect(desktop.find('details').text()).toContain('Claude Opus 4 · 1M');
    expect(desktop.text()).toContain(zh('claudeRestartHint'));
    expect(disabled(buttonIn(desktop, zh('previewWrite')))).toBe(false);
  });
});

describe('the batch and update dialog', () => {
  afterEach(() => (document.body.innerHTML = ''));

  const clients = agentList({
    codex: installedCLI('0.60.1', { state: 'ours', keyTail: 'a1b2' }),
    'claude-code': installedCLI('2.0.0', { state: 'ours', keyTail: 'zzzz' }),
    workbuddy: { installed: true, desktop: '2.0' },
    'deepseek-desktop': { installed: true, desktop: '?' },
    'cherry-studio': { installed: true, desktop: '1.6.0' },
  });

  function mountDialog(props: Record<string, unknown> = {}) {
    return mount(ApplyDialog, { props: { keyItem: keyItem(), clients, codexVersion: '0.60.1', ...props }, attachTo: document.body });
  }
  const row = (w: VueWrapper, id: string) => w.find(`[data-apply-agent="${id}"]`);

  it('ticks the first eligible client and previews every ticked one with its model', async () => {
    const stub = installStub().answer('Agents.Models', MODELS).answer('Agents.PreviewImport', { id: 'B1', agents: [single('codex', { id: '' }), single('workbuddy', { id: '' })] });
    const wrapper = mountDialog();
    await flushPromises();
    expect(stub.called('Agents.Models')[0].args).toEqual([7, '0.60.1', '', '']);
    expect(row(wrapper, 'codex').find('.tag').text()).toBe(zh('configuredThisKey'));
    expect(row(wrapper, 'claude-code').find('.tag').text()).toBe(zh('configuredOtherKey'));
    expect(row(wrapper, 'pi').text()).toContain(zh('installFromSidebar'));
    expect(row(wrapper, 'pi').find('input').attributes('disabled')).toBeDefined();
    expect(row(wrapper, 'cherry-studio').find('input[type="checkbox"]').exists()).toBe(false);
    expect(wrapper.text()).toContain(zh('selectedAgents', { count: 1 }));
    // Installed clients first, as on the card; a desktop found without a version shows none.
    expect(wrapper.findAll('.apply-row').map((r) => r.attributes('data-apply-agent'))).toEqual([
      'codex', 'claude-code', 'workbuddy', 'deepseek-desktop', 'cherry-studio',
      'opencode', 'pi', 'grok', 'hermes', 'openclaw', 'codebuddy', 'claude-desktop', 'cline',
    ]);
    expect(row(wrapper, 'deepseek-desktop').text()).not.toContain('v?');
    expect(row(wrapper, 'workbuddy').text()).toContain('v2.0');

    await row(wrapper, 'workbuddy').find('input').setValue(true);
    const workbuddyModel = row(wrapper, 'workbuddy').find('select');
    expect(workbuddyModel.findAll('option').map((o) => o.text())[0]).toBe(zh('chooseModel'));
    expect(row(wrapper, 'workbuddy').text()).toContain(zh('importModelFor', { name: 'WorkBuddy' }));
    await workbuddyModel.setValue('o3');
    await buttonIn(wrapper, zh('previewWrite')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.PreviewImport')[0].args).toEqual([
      7,
      'S1',
      [
        { agent: 'codex', version: '0.60.1', model: 'gpt-5', replaceModels: [] },
        // The command-line version, as the import page sends it: WorkBuddy has none.
        { agent: 'workbuddy', version: '', model: 'o3', replaceModels: [] },
      ],
    ]);
    const dialog = wrapper.findComponent(PreviewDialog);
    expect(dialog.props('title')).toBe(zh('previewBatch'));
    await dialog.props('rebuild')!(['r1']);
    expect((stub.called('Agents.PreviewImport')[1].args[2] as { replaceModels: string[] }[]).map((c) => c.replaceModels)).toEqual([[], ['r1']]);
    dialog.vm.$emit('close');
    await flushPromises();
    expect(wrapper.findComponent(PreviewDialog).exists()).toBe(false);
    expect(row(wrapper, 'workbuddy').find('input').element).toHaveProperty('checked', true);
  });

  const summary = { keyId: 7, groupChanged: false, previousGroup: 'default', group: 'default', previousOnly: '', only: '' };
  const updateCases = [
    { name: 'the model kept', id: 'codex', model: 'o3', notice: '', chosen: 'o3' },
    { name: 'a model gone', id: 'codex', model: 'gpt-4.1', notice: zh('missingDefaultModel', { model: 'gpt-4.1' }), chosen: null },
    { name: 'a WorkBuddy model gone', id: 'workbuddy', model: 'gone-1', notice: zh('missingImportModel', { model: 'gone-1' }), chosen: null },
  ];
  it.each(updateCases)('renews an import in update mode: $name', async ({ id, model, notice, chosen }) => {
    const update = { ...summary, added: ['o3'], model };
    const stub = installStub().answer('Agents.Models', { ...MODELS, update });
    const wrapper = mountDialog({ update: { id, summary: update } });
    await flushPromises();
    expect(stub.called('Agents.Models')[0].args).toEqual([7, '0.60.1', id, id]);
    expect(wrapper.findAll('.apply-row')).toHaveLength(1);
    expect(wrapper.find('input[type="checkbox"]').exists()).toBe(false);
    expect(wrapper.text()).toContain(zh('addedModels', { models: 'o3' }));
    expect(wrapper.text()).not.toContain(zh('selectedAgents', { count: 1 }));
    expect(wrapper.find('.notice').exists() ? wrapper.find('.notice').text() : '').toBe(notice);
    const select = wrapper.find<HTMLSelectElement>('select');
    expect(select.element.selectedIndex).toBe(chosen === null ? 0 : select.findAll('option').findIndex((o) => o.text() === chosen));
    expect(disabled(buttonIn(wrapper, zh('previewWrite')))).toBe(chosen === null);
  });

  it('offers only close when the update has a reason, and asks for an install first', async () => {
    const update = { ...summary, groupChanged: true, group: 'claude', only: 'claude', reason: '新分组不允许此智能体使用。请从密钥列表选择其他 Key。' };
    installStub().answer('Agents.Models', { update });
    const blocked = mountDialog({ update: { id: 'codex', summary: update } });
    await flushPromises();
    expect(blocked.text()).toContain(zh('groupChanged', { before: 'default', after: `claude · ${zh('restrictedGroup', { restriction: zh('claudeOnly') })}` }));
    expect(blocked.find('[role="status"]').text()).toBe(update.reason);
    expect(blocked.findAll('button').map((b) => b.text())).toEqual([zh('close')]);

    installStub().answer('Agents.Models', MODELS);
    const missing = mountDialog({ update: { id: 'pi', summary }, clients: agentList() });
    await flushPromises();
    expect(missing.find('.notice').text()).toBe(zh('installBeforeUpdate'));
  });

  it('says when the key has no chat models', async () => {
    installStub().fail('Agents.Models', 'no_chat_model');
    const wrapper = mountDialog();
    await flushPromises();
    expect(wrapper.find('[role="alert"]').text()).toBe(zh('noChatModels'));
    expect(disabled(buttonIn(wrapper, zh('previewWrite')))).toBe(true);
  });
});

describe('opening Cherry Studio where its link shows the key to other users', () => {
  afterEach(() => (document.body.innerHTML = ''));

  const cherry = { installed: true, desktop: '1.6.0' };
  const screens = [
    {
      name: 'the import page',
      mount: () => mount(AgentImportView, { props: { client: agentView('cherry-studio', cherry), keys: [keyItem()], codexVersion: '0.60.1' }, attachTo: document.body }),
    },
    {
      name: 'the batch dialog',
      mount: () => mount(ApplyDialog, { props: { keyItem: keyItem(), clients: agentList({ 'cherry-studio': cherry }), codexVersion: '0.60.1' }, attachTo: document.body }),
    },
  ];

  // The core refuses until the call says the user accepted.
  async function refused(screen: (typeof screens)[number]) {
    const stub = installStub()
      .answer('Agents.Models', MODELS)
      .answer('Agents.OpenCherryStudioImport', (args: unknown[]) => (args[2] === true ? null : Promise.reject(new Error('cherry_key_exposed'))));
    const wrapper = screen.mount();
    await flushPromises();
    await buttonIn(wrapper, zh('importInCherry')).trigger('click');
    await flushPromises();
    const opened = () => stub.called('Agents.OpenCherryStudioImport').map((c) => c.args);
    const dialog = () => wrapper.findComponent(CherryExposureDialog);
    // Opening anyway, from the question or from the screen, calls again with the acceptance.
    const openAnyway = async (within: VueWrapper | DOMWrapper<Element>) => {
      await buttonIn(within, zh('cherryOpenAnyway')).trigger('click');
      await flushPromises();
      expect(opened()).toEqual([
        [7, 'S1', false],
        [7, 'S1', true],
      ]);
      expect(dialog().exists()).toBe(false);
      expect(wrapper.text()).toContain(zh('confirmCherry'));
    };
    return { wrapper, opened, dialog, openAnyway };
  }

  it.each(screens)('asks on $name and opens it again once the user accepts', async (screen) => {
    const { wrapper, dialog, openAnyway } = await refused(screen);
    expect(dialog().text()).toContain(zh('cherryExposureWarning'));
    expect(dialog().text()).toContain(zh('cherryManualImport'));
    expect(wrapper.find('[role="alert"]').exists()).toBe(false);
    await openAnyway(dialog());
  });

  it.each(screens)('on $name, entering the key by hand opens nothing and keeps the steps on the screen', async (screen) => {
    const { wrapper, opened, dialog, openAnyway } = await refused(screen);
    await buttonIn(dialog(), zh('cherryEnterByHand')).trigger('click');
    await flushPromises();
    expect(dialog().exists()).toBe(false);
    expect(opened()).toEqual([[7, 'S1', false]]);
    expect(wrapper.text()).toContain(zh('cherryManualSteps'));
    expect(wrapper.text()).not.toContain(zh('cherryImportHint'));
    expect(wrapper.text()).not.toContain(zh('confirmCherry'));
    // The link stays one press away, as the choice the user declined: no second question.
    expect(wrapper.findAll('button').some((b) => b.text() === zh('importInCherry'))).toBe(false);
    await openAnyway(wrapper);
  });
});

describe('the backups dialog', () => {
  afterEach(() => (document.body.innerHTML = ''));

  const entries = [
    { id: 'e2', agent: 'codex', created: '2026-12-16T09:30:00Z', baseline: false, reason: 'env', files: [{ path: 'HKCU\\Environment', existed: true, hash: '', blob: '' }] },
    { id: 'e1', agent: 'codex', created: '2026-12-01T08:00:00Z', baseline: true, reason: 'import', files: [{ path: '/a', existed: true, hash: '', blob: '' }, { path: '/b', existed: false, hash: '', blob: '' }] },
    { id: 'e0', agent: 'codex', created: '2026-11-01T08:00:00Z', baseline: false, reason: 'migrate', files: [] },
  ];
  const mountBackups = () => mount(BackupsDialog, { props: { client: agentView('codex', installedCLI('0.60.1')) }, attachTo: document.body });

  it('lists the backups and restores one through the preview', async () => {
    const stub = installStub().answer('Agents.Backups', entries).answer('Agents.PreviewRestore', single('pi', { id: 'R1' })).answer('Agents.Apply', null);
    const wrapper = mountBackups();
    expect(wrapper.text()).toContain(zh('reading'));
    await flushPromises();
    expect(wrapper.find('h2').text()).toBe(zh('agentBackups', { name: zh('codexAgent') }));
    const tags = wrapper.findAll('.backup-entry').map((e) => e.findAll('.tag').map((t) => t.text()));
    expect(tags).toEqual([[zh('backupReasonEnv')], [zh('officialBaseline'), zh('backupReasonImport')], ['migrate']]);
    // One path a line, each wrapping only after its separators.
    const files = wrapper.findAll('.backup-entry')[1].findAll('.backup-files li');
    expect(files.map((f) => f.text())).toEqual(['/a', '/b']);
    expect(wrapper.text()).toContain(zh('backupRetention'));
    await buttonIn(wrapper.findAll('.backup-entry')[1], zh('restoreHere')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.PreviewRestore')[0].args).toEqual(['codex', 'e1']);
    const dialog = wrapper.findComponent(PreviewDialog);
    expect(dialog.props('title')).toBe(zh('restoreBackup'));
    await buttonIn(dialog, zh('confirmBackupRestore')).trigger('click');
    await flushPromises();
    expect(stub.called('Agents.Apply')[0].args).toEqual(['R1']);
    expect(wrapper.emitted('done')).toHaveLength(1);
  });

  const failures = [
    { name: 'a lost backup key', message: 'backup key missing', text: zh('backupKeyMissing') },
    { name: 'another failure', message: 'bad backup id "x"', text: zh('backupReadFailed', { detail: 'bad backup id "x"' }) },
  ];
  it.each(failures)('says so for $name', async ({ message, text }) => {
    installStub().answer('Agents.Backups', entries).fail('Agents.PreviewRestore', message);
    const wrapper = mountBackups();
    await flushPromises();
    await buttonIn(wrapper.findAll('.backup-entry')[0], zh('restoreHere')).trigger('click');
    await flushPromises();
    expect(wrapper.find('[role="alert"]').text()).toBe(text);
    expect(wrapper.findComponent(PreviewDialog).exists()).toBe(false);
  });

  it('shows a list that cannot be read as empty with its failure, and no backups as such', async () => {
    installStub().fail('Agents.Backups', 'open manifest: denied');
    const failed = mountBackups();
    await flushPromises();
    expect(failed.find('[role="alert"]').text()).toBe(zh('backupReadFailed', { detail: 'open manifest: denied' }));
    expect(failed.findAll('.backup-entry')).toHaveLength(0);
    installStub().answer('Agents.Backups', []);
    const none = mountBackups();
    await flushPromises();
    expect(none.text()).toContain(zh('noBackups'));
  });
});
