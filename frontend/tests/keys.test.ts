import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import KeyEditorDialog from '../src/views/keys/KeyEditorDialog.vue';
import KeyDeleteDialog from '../src/views/keys/KeyDeleteDialog.vue';
import KeyList from '../src/views/keys/KeyList.vue';
import { localMinute, type KeyItem } from '../src/views/keys/keys';
import { keyItem } from './key_item';
import { TEXTS } from '../src/i18n/texts';
import { deferred, installStub } from './stub';

const GROUPS = [
  { id: 1, name: 'default', description: 'Everyday models', rate_multiplier: 1 },
  { id: 2, name: 'claude', description: '', rate_multiplier: 1.123456789 },
];


function button(wrapper: VueWrapper, text: string) {
  const found = wrapper.findAll('button').find((b) => b.text() === text);
  if (!found) throw new Error(`no button "${text}" in ${wrapper.html()}`);
  return found;
}

async function openEditor(key: KeyItem | null) {
  const wrapper = mount(KeyEditorDialog, { props: { keyItem: key }, attachTo: document.body });
  await flushPromises();
  return wrapper;
}

const saveButton = (w: VueWrapper, editing: boolean) => button(w, editing ? TEXTS.keySave[0] : TEXTS.keyCreateAction[0]);

describe('the key editor', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('reuses the idempotency key for an unchanged retry and makes a new one after any change', async () => {
    const stub = installStub().answer('Account.KeyGroups', GROUPS).fail('Account.CreateKey', 'key_request_failed');
    const wrapper = await openEditor(null);
    expect(stub.called('Account.KeyGroups')[0].args).toEqual(['zh-CN']);
    await wrapper.find('input[name="name"]').setValue('  build box ');
    await saveButton(wrapper, false).trigger('click');
    await flushPromises();
    expect(wrapper.find('[role="alert"]').text()).toBe(TEXTS.keyCreateFailed[0]);
    await saveButton(wrapper, false).trigger('click');
    await flushPromises();
    await wrapper.find('input[name="quotaOn"]').setValue(true);
    await wrapper.find('input[name="quota"]').setValue('12.5');
    await saveButton(wrapper, false).trigger('click');
    await flushPromises();

    const sent = stub.called('Account.CreateKey').map((c) => c.args as [object, string]);
    expect(sent.map(([request]) => request)).toEqual([
      { name: 'build box', group_id: 1 },
      { name: 'build box', group_id: 1 },
      { name: 'build box', group_id: 1, quota: 12.5 },
    ]);
    for (const [, key] of sent) expect(key).toMatch(/^[0-9a-f]{32}$/);
    expect(sent[1][1]).toBe(sent[0][1]);
    expect(sent[2][1]).not.toBe(sent[1][1]);
  });

  it('sends a new key with its custom value and limits only when filled, from a masked field', async () => {
    const stub = installStub().answer('Account.KeyGroups', GROUPS).answer('Account.CreateKey', null);
    const wrapper = await openEditor(null);
    await wrapper.find('input[name="name"]').setValue('ci');
    await wrapper.find('input[value="2"]').setValue(true);
    await wrapper.find('input[name="useCustom"]').setValue(true);
    const custom = wrapper.find('input[name="customKey"]');
    expect(custom.attributes('type')).toBe('password');
    expect(custom.attributes('autocomplete')).toBe('off');
    await custom.setValue('too-short');
    expect(saveButton(wrapper, false).attributes('disabled')).toBeDefined();
    await custom.setValue('sk_custom-0123456789');
    await wrapper.find('input[name="limitsOn"]').setValue(true);
    await wrapper.find('input[name="rate_limit_1d"]').setValue('3');
    await wrapper.find('input[name="expiryOn"]').setValue(true);
    await wrapper.find('input[name="expiryDays"]').setValue('30');
    await saveButton(wrapper, false).trigger('click');
    await flushPromises();
    expect(stub.called('Account.CreateKey')[0].args[0]).toEqual({
      name: 'ci',
      group_id: 2,
      custom_key: 'sk_custom-0123456789',
      expires_in_days: 30,
      rate_limit_1d: 3,
    });
    expect(wrapper.emitted('saved')).toHaveLength(1);
    expect(wrapper.text()).toContain('倍率 1.12345679');
  });

  it('keeps save disabled while the spending limits are on and all three are empty or 0', async () => {
    installStub().answer('Account.KeyGroups', GROUPS);
    const wrapper = await openEditor(null);
    await wrapper.find('input[name="name"]').setValue('ci');
    expect(saveButton(wrapper, false).attributes('disabled')).toBeUndefined();
    await wrapper.find('input[name="limitsOn"]').setValue(true);
    expect(saveButton(wrapper, false).attributes('disabled')).toBeDefined();
    await wrapper.find('input[name="rate_limit_5h"]').setValue('0');
    expect(saveButton(wrapper, false).attributes('disabled')).toBeDefined();
    await wrapper.find('input[name="rate_limit_7d"]').setValue('0.5');
    expect(saveButton(wrapper, false).attributes('disabled')).toBeUndefined();
  });

  const EXPIRES = '2027-03-01T08:30:00Z';
  const edits: { name: string; key: Partial<KeyItem>; change: (w: VueWrapper) => Promise<unknown>; sent: object }[] = [
    {
      name: 'expiry switched off',
      key: { expiresAt: EXPIRES, quota: 20, rate_limit_5h: 2 },
      change: (w) => w.find('input[name="expiryOn"]').setValue(false),
      sent: { expires_at: '' },
    },
    {
      name: 'a new expiry date',
      key: { expiresAt: EXPIRES },
      change: (w) => w.find('input[name="expiresLocal"]').setValue('2027-04-02T09:15'),
      sent: { expires_at: new Date('2027-04-02T09:15').toISOString() },
    },
    { name: 'the name, trimmed', key: {}, change: (w) => w.find('input[name="name"]').setValue(' desk '), sent: { name: 'desk' } },
    { name: 'disabled', key: {}, change: (w) => w.find('input[name="enabled"]').setValue(false), sent: { status: 'inactive' } },
    { name: 'enabled again', key: { status: 'inactive' }, change: (w) => w.find('input[name="enabled"]').setValue(true), sent: { status: 'active' } },
    { name: 'quota switched off', key: { quota: 20 }, change: (w) => w.find('input[name="quotaOn"]').setValue(false), sent: { quota: 0 } },
    {
      name: 'one limit changed',
      key: { rate_limit_5h: 2, rate_limit_7d: 9 },
      change: (w) => w.find('input[name="rate_limit_7d"]').setValue('10'),
      sent: { rate_limit_7d: 10 },
    },
    { name: 'another group', key: {}, change: (w) => w.find('input[value="2"]').setValue(true), sent: { group_id: 2 } },
  ];
  it.each(edits)('sends only what changed: $name', async ({ key, change, sent }) => {
    const stub = installStub().answer('Account.KeyGroups', GROUPS).answer('Account.UpdateKey', null);
    const wrapper = await openEditor(keyItem(key));
    expect(saveButton(wrapper, true).attributes('disabled')).toBeDefined();
    await change(wrapper);
    await saveButton(wrapper, true).trigger('click');
    await flushPromises();
    expect(stub.called('Account.UpdateKey')[0].args).toEqual([7, sent]);
  });

  it('shows the stored expiry in local time to the minute and needs a date while expiry is on', async () => {
    installStub().answer('Account.KeyGroups', GROUPS);
    const wrapper = await openEditor(keyItem({ expiresAt: EXPIRES }));
    const field = wrapper.find<HTMLInputElement>('input[name="expiresLocal"]');
    expect(field.element.value).toBe(localMinute(EXPIRES));
    await field.setValue('');
    expect(saveButton(wrapper, true).attributes('disabled')).toBeDefined();
  });

  it('offers a group that is no longer offered as its first choice, and reloads the groups after key_group_changed', async () => {
    const stub = installStub()
      .answer('Account.KeyGroups', GROUPS)
      .fail('Account.UpdateKey', 'key_group_changed');
    const wrapper = await openEditor(keyItem({ group: 'retired', groupId: 9 }));
    const choices = wrapper.findAll('.group-choice');
    expect(choices.map((c) => c.find('strong').text())).toEqual(['retired', 'default', 'claude']);
    expect(choices[0].find<HTMLInputElement>('input').element.checked).toBe(true);
    await wrapper.find('input[name="name"]').setValue('renamed');
    await wrapper.find('input[value="2"]').setValue(true);
    await saveButton(wrapper, true).trigger('click');
    await flushPromises();
    expect(stub.called('Account.UpdateKey')[0].args).toEqual([7, { name: 'renamed', group_id: 2 }]);
    expect(wrapper.find('[role="alert"]').text()).toBe(TEXTS.keyGroupChanged[0]);
    expect(stub.called('Account.KeyGroups')).toHaveLength(2);
    // Back on the key's own group, which is no change.
    expect(wrapper.findAll('.group-choice')[0].find<HTMLInputElement>('input').element.checked).toBe(true);
    await saveButton(wrapper, true).trigger('click');
    await flushPromises();
    expect(stub.called('Account.UpdateKey')[1].args).toEqual([7, { name: 'renamed' }]);

    const ungrouped = await openEditor(keyItem({ group: '', groupId: null }));
    expect(ungrouped.find('.group-choice strong').text()).toBe(TEXTS.ungrouped[0]);
  });

  const failures: { code: string; create: keyof typeof TEXTS; edit: keyof typeof TEXTS }[] = [
    { code: 'key_exists', create: 'keyAlreadyExists', edit: 'keyAlreadyExists' },
    { code: 'key_invalid', create: 'keyCustomHint', edit: 'keyCustomHint' },
    { code: 'key_count_limit', create: 'keyCountLimit', edit: 'keyCountLimit' },
    { code: 'key_throttled', create: 'keyThrottled', edit: 'keyThrottled' },
    { code: 'key_create_unavailable', create: 'keyCreateUnavailable', edit: 'keyManageUnavailable' },
    { code: 'key_gone', create: 'keyGone', edit: 'keyGone' },
    { code: 'key_request_failed', create: 'keyCreateFailed', edit: 'keyUpdateFailed' },
    { code: 'relay said: key_exists soon', create: 'keyCreateFailed', edit: 'keyUpdateFailed' },
  ];
  it.each(failures)('shows the line for $code in both modes', async ({ code, create, edit }) => {
    installStub().answer('Account.KeyGroups', GROUPS).fail('Account.CreateKey', code).fail('Account.UpdateKey', code);
    const creating = await openEditor(null);
    await creating.find('input[name="name"]').setValue('x');
    await saveButton(creating, false).trigger('click');
    await flushPromises();
    expect(creating.find('[role="alert"]').text()).toBe(TEXTS[create][0]);

    const editing = await openEditor(keyItem());
    await editing.find('input[name="name"]').setValue('y');
    await saveButton(editing, true).trigger('click');
    await flushPromises();
    expect(editing.find('[role="alert"]').text()).toBe(TEXTS[edit][0]);
    expect(editing.emitted('saved')).toBeUndefined();
  });

  it('passes a lost sign-in up and tells the group failures apart, with a way to load again', async () => {
    const stub = installStub().fail('Account.KeyGroups', 'need_login');
    const lost = await openEditor(null);
    expect(lost.emitted('need-login')).toHaveLength(1);

    stub.fail('Account.KeyGroups', 'key_create_unavailable');
    expect((await openEditor(null)).text()).toContain(TEXTS.keyCreateUnavailable[0]);
    stub.answer('Account.KeyGroups', []);
    expect((await openEditor(null)).text()).toContain(TEXTS.keyGroupsEmpty[0]);

    stub.fail('Account.KeyGroups', 'key_request_failed');
    const failed = await openEditor(null);
    expect(failed.text()).toContain(TEXTS.keyGroupsFailed[0]);
    stub.answer('Account.KeyGroups', GROUPS);
    await button(failed, TEXTS.refresh[0]).trigger('click');
    await flushPromises();
    expect(failed.findAll('.group-choice')).toHaveLength(2);
  });

  it('closes on escape, but not while saving', async () => {
    const pending = deferred();
    installStub().answer('Account.KeyGroups', GROUPS).answer('Account.CreateKey', () => pending.promise);
    const wrapper = await openEditor(null);
    await wrapper.find('input[name="name"]').setValue('x');
    await saveButton(wrapper, false).trigger('click');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(wrapper.emitted('close')).toBeUndefined();
    expect(button(wrapper, TEXTS.keyCreating[0]).attributes('disabled')).toBeDefined();
    pending.resolve(null);
    await flushPromises();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(wrapper.emitted('close')).toHaveLength(1);
  });
});

describe('the delete dialog', () => {
  const outcomes = [
    { name: 'success', failure: '', event: 'deleted', line: '' },
    { name: 'no sign-in', failure: 'need_login', event: 'need-login', line: '' },
    { name: 'not offered', failure: 'key_create_unavailable', event: '', line: TEXTS.keyManageUnavailable[0] },
    { name: 'unconfirmed', failure: 'key_request_failed', event: '', line: TEXTS.keyDeleteFailed[0] },
  ];
  it.each(outcomes)('$name', async ({ failure, event, line }) => {
    const stub = installStub();
    if (failure) stub.fail('Account.DeleteKey', failure);
    else stub.answer('Account.DeleteKey', null);
    const wrapper = mount(KeyDeleteDialog, { props: { keyItem: keyItem() } });
    expect(wrapper.find('.key-line').text()).toBe(`${keyItem().name} ••••a1b2`);
    await button(wrapper, TEXTS.delete[0]).trigger('click');
    await flushPromises();
    expect(stub.called('Account.DeleteKey')[0].args).toEqual([7]);
    if (event) expect(wrapper.emitted(event)).toHaveLength(1);
    if (line) expect(wrapper.find('[role="alert"]').text()).toBe(line);
    expect(wrapper.emitted('deleted')?.length ?? 0).toBe(event === 'deleted' ? 1 : 0);
  });
});

describe('the key list', () => {
  const KEYS = [keyItem(), keyItem({ id: 8, name: 'old', status: 'inactive', only: 'codex', quota: 50, quotaUsed: 12.5 }), keyItem({ id: 9, status: 'expired', group: '' })];

  it('disables apply for a key that is not active, while busy and without a client list', async () => {
    installStub().answer('Account.KeySpending', {});
    const wrapper = mount(KeyList, { props: { keys: KEYS, busy: false, canApply: true } });
    const apply = () => wrapper.findAll('.key-row[data-key-id]').map((r) => button(wrapper, TEXTS.keyApply[0]) && r.find('button.primary').attributes('disabled') !== undefined);
    expect(apply()).toEqual([false, true, true]);
    await wrapper.setProps({ canApply: false });
    expect(apply()).toEqual([true, true, true]);
    await wrapper.setProps({ canApply: true, busy: true });
    expect(apply()).toEqual([true, true, true]);
    const rows = wrapper.findAll('.key-row[data-key-id]');
    expect(rows[1].text()).toContain(TEXTS.inactive[0]);
    expect(rows[1].text()).toContain(TEXTS.codexOnly[0]);
    expect(rows[1].text()).toContain('已用 ¥12.50 / ¥50.00');
    expect(rows[2].text()).toContain(TEXTS.ungrouped[0]);
    expect(rows[2].find('.tag.warn').text()).toBe(TEXTS.expired[0]);
    await rows[0].findAll('button').find((b) => b.text() === TEXTS.keyUsageDetails[0])!.trigger('click');
    expect(wrapper.emitted('usage')).toEqual([[7]]);
  });

  it('shows spending from the newest answer only, and a failure as unavailable', async () => {
    const first = deferred();
    const stub = installStub().answer('Account.KeySpending', () => first.promise);
    const wrapper = mount(KeyList, { props: { keys: KEYS, busy: false, canApply: false } });
    stub.answer('Account.KeySpending', { 7: { today_actual_cost: 1.5, total_actual_cost: 30 } });
    await wrapper.setProps({ keys: [...KEYS] });
    await flushPromises();
    first.resolve({ 7: { today_actual_cost: 99, total_actual_cost: 99 } });
    await flushPromises();
    expect(stub.called('Account.KeySpending')[0].args).toEqual([[7, 8, 9]]);
    const spend = wrapper.find('.key-row[data-key-id] .spend').text();
    expect(spend).toContain('今天 ¥1.50');
    expect(spend).toContain('最近 30 天 ¥30.00');
    expect(wrapper.findAll('.key-row[data-key-id]')[1].find('.spend').text()).toContain('今天 —');

    await wrapper.setProps({ busy: true });
    expect(stub.called('Account.KeySpending')).toHaveLength(2);
    stub.fail('Account.KeySpending', 'key_request_failed');
    await wrapper.setProps({ busy: false });
    await flushPromises();
    expect(wrapper.text()).toContain(TEXTS.keySpendUnavailable[0]);
    expect(wrapper.find('.key-row[data-key-id] .spend').text()).toContain('今天 —');
  });

  it('follows a refreshed list: order, new and gone keys, changed texts, names as text', async () => {
    installStub().answer('Account.KeySpending', {});
    const wrapper = mount(KeyList, { props: { keys: KEYS, busy: false, canApply: true } });
    const rows = () =>
      wrapper.findAll('.key-row[data-key-id]').map((r) => [r.attributes('data-key-id'), r.find('.key-name').text(), r.findAll('.tag').length]);
    const marked = keyItem({ id: 10, name: '<b>x</b>', only: 'claude', expiresAt: '2027-01-01T00:00:00Z' });
    await wrapper.setProps({ keys: [marked, KEYS[2], { ...KEYS[1], name: 'renamed', only: '' }] });
    expect(rows()).toEqual([
      ['10', '<b>x</b>', 2],
      ['9', 'laptop', 1],
      ['8', 'renamed', 1],
    ]);
    expect(wrapper.find('.key-row[data-key-id] b').exists()).toBe(false);
    expect(wrapper.find('.key-row[data-key-id="10"] .spend').findAll('small')).toHaveLength(2);
    await wrapper.setProps({ keys: [{ ...marked, expiresAt: null }] });
    expect(rows()).toEqual([['10', '<b>x</b>', 2]]);
    expect(wrapper.find('.key-row[data-key-id="10"] .spend').findAll('small')).toHaveLength(1);
  });

  const copies = [
    { name: 'copied', failure: '', line: TEXTS.keyCopied[0], role: 'status' },
    { name: 'gone', failure: 'key_gone', line: TEXTS.keyGone[0], role: 'alert' },
    { name: 'not offered', failure: 'key_create_unavailable', line: TEXTS.keyManageUnavailable[0], role: 'alert' },
    { name: 'failed', failure: 'key_request_failed', line: TEXTS.keyCopyFailed[0], role: 'alert' },
  ];
  it.each(copies)('copies through the core: $name', async ({ failure, line, role }) => {
    const stub = installStub().answer('Account.KeySpending', {});
    const pending = deferred();
    stub.answer('Account.CopyKey', () => pending.promise);
    const wrapper = mount(KeyList, { props: { keys: KEYS, busy: false, canApply: false } });
    const copyButtons = () => wrapper.findAll(`button[aria-label="${TEXTS.keyCopy[0]}"]`);
    await copyButtons()[1].trigger('click');
    expect(copyButtons().every((b) => b.attributes('disabled') !== undefined)).toBe(true);
    if (failure) pending.reject(new Error(failure));
    else pending.resolve(null);
    await flushPromises();
    expect(stub.called('Account.CopyKey')[0].args).toEqual([8]);
    expect(wrapper.find(`[role="${role}"]`).text()).toBe(line);
    expect(stub.clipboardText).toBeNull();
  });
});
