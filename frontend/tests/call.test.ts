import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { OPERATION_CODES, PAGE_CODES, SHARED_CODES, errorCode, errorDetail, hasErrorCode } from '../src/call/errors';
import { ACCOUNT, AGENTS, Account, Agents, CREATE_DESKTOP_SHORTCUT, Shortcuts, UPDATES, Updates, onEvent } from '../src/call/services';
import { deferred, flush, installStub } from './stub';

describe('error classification', () => {
  const cases: { name: string; failure: unknown; code: string; detail: string }[] = [
    { name: 'network suffix', failure: new Error('dial tcp: connection refused: network'), code: 'network', detail: 'dial tcp: connection refused' },
    { name: 'bare network', failure: new Error('network'), code: 'network', detail: 'network' },
    { name: 'x: network', failure: new Error('x: network'), code: 'network', detail: 'x' },
    { name: 'network word inside', failure: new Error('network down'), code: 'other', detail: 'network down' },
    { name: 'stale exactly', failure: new Error('stale'), code: 'stale', detail: 'stale' },
    { name: 'stale after colon', failure: new Error('apply: stale'), code: 'stale', detail: 'apply: stale' },
    { name: 'stale-ish', failure: new Error('stale-ish'), code: 'other', detail: 'stale-ish' },
    { name: 'begins with stale', failure: new Error('stale preview'), code: 'other', detail: 'stale preview' },
    { name: 'need_login', failure: new Error('need_login'), code: 'need_login', detail: 'need_login' },
    { name: 'canceled', failure: new Error('canceled'), code: 'canceled', detail: 'canceled' },
    { name: 'denied', failure: new Error('denied'), code: 'denied', detail: 'denied' },
    { name: 'timeout', failure: new Error('timeout'), code: 'timeout', detail: 'timeout' },
    { name: 'usage_unavailable', failure: new Error('usage_unavailable'), code: 'usage_unavailable', detail: 'usage_unavailable' },
    { name: 'no_chat_model', failure: new Error('no_chat_model'), code: 'no_chat_model', detail: 'no_chat_model' },
    { name: 'changed', failure: new Error('x: changed'), code: 'changed', detail: 'x: changed' },
    { name: 'operation code', failure: new Error('key_exists'), code: 'other', detail: 'key_exists' },
    { name: 'Chinese message', failure: new Error('更新信息已变化，请重新检查。'), code: 'other', detail: '更新信息已变化，请重新检查。' },
    { name: 'plain text failure', failure: 'timeout', code: 'timeout', detail: 'timeout' },
    { name: 'record with message', failure: { message: 'y: network' }, code: 'network', detail: 'y' },
    { name: 'dropped on the way', failure: new Error('请求没有送达 Quorvex 工具箱，请稍后重试。: dropped'), code: 'dropped', detail: '请求没有送达 Quorvex 工具箱，请稍后重试。' },
  ];
  it.each(cases)('$name', ({ failure, code, detail }) => {
    expect(errorCode(failure)).toBe(code);
    expect(errorDetail(failure)).toBe(detail);
  });

  it('tests a code against the whole message or what follows ": "', () => {
    expect(hasErrorCode(new Error('a: b: stale'), 'stale')).toBe(true);
    expect(hasErrorCode(new Error('a:stale'), 'stale')).toBe(false);
    expect(hasErrorCode(new Error('desktop_shortcut_exists'), 'desktop_shortcut_exists')).toBe(true);
  });
});

// The page tells failures apart only by the codes the core lists (its type check holds every test
// of a failure to these lists), and its own codes are none of the core's.
describe('the codes', () => {
  const contractPath = join(__dirname, '..', '..', 'src', 'services', 'contract.json');
  const listed = (JSON.parse(readFileSync(contractPath, 'utf8')) as { codes: string[] }).codes;

  it.each([...SHARED_CODES, ...OPERATION_CODES])('tells apart %s, which the core lists', (code) => {
    expect(listed).toContain(code);
  });

  it.each([...PAGE_CODES])('keeps its own %s apart from the core\'s', (code) => {
    expect(listed).not.toContain(code);
  });
});

describe('call names', () => {
  it('passes the full names and the arguments in the core order', async () => {
    const stub = installStub();
    stub.answer('Agents.Install', 'v1').answer('Shortcuts.CreateDesktopShortcut', null);
    await Agents.Install('codex');
    await Shortcuts.CreateDesktopShortcut();
    expect(stub.calls).toEqual([
      { name: 'quorvex/toolkit/services.Agents.Install', args: ['codex', false, ''] },
      { name: CREATE_DESKTOP_SHORTCUT, args: [] },
    ]);
    expect(CREATE_DESKTOP_SHORTCUT).toBe('quorvex/toolkit/services.Shortcuts.CreateDesktopShortcut');
    expect([ACCOUNT, UPDATES]).toEqual(['quorvex/toolkit/services.Account.', 'quorvex/toolkit/services.Updates.']);
  });

  it('delivers events until the subscription ends', () => {
    const stub = installStub();
    const seen: unknown[] = [];
    const end = onEvent('install', (e) => seen.push(e.text));
    stub.emit('install', { step: 0, kind: 'output', text: 'one' });
    end();
    stub.emit('install', { step: 0, kind: 'output', text: 'two' });
    expect(seen).toEqual(['one']);
  });
});

describe('the Models queue', () => {
  it('sends one call at a time, in order, after the earlier one settled', async () => {
    const stub = installStub();
    const first = deferred();
    let running = 0;
    let most = 0;
    stub.answer('Agents.Models', (args: unknown[]) => {
      running++;
      most = Math.max(most, running);
      const done = args[0] === 1 ? first.promise : Promise.resolve({ key: args[0] });
      return done.finally(() => running--);
    });
    const a = Agents.Models(1, '', 'codex', '');
    const b = Agents.Models(2, '', 'codex', '');
    await flush();
    expect(stub.called('Agents.Models').map((c) => c.args[0])).toEqual([1]);
    first.reject(new Error('x: network'));
    await expect(a).rejects.toThrow('x: network');
    await expect(b).resolves.toEqual({ key: 2 });
    expect(stub.called('Agents.Models').map((c) => c.args[0])).toEqual([1, 2]);
    expect(most).toBe(1);
  });

  it('never sends a call aborted before its turn, and fails it at once', async () => {
    const stub = installStub();
    const first = deferred();
    stub.answer('Agents.Models', (args: unknown[]) => (args[0] === 1 ? first.promise : 'third'));
    const abort = new AbortController();
    const a = Agents.Models(1, '', 'codex', '');
    const b = Agents.Models(2, '', 'codex', '', abort.signal);
    const c = Agents.Models(3, '', 'codex', '');
    abort.abort();
    await expect(b).rejects.toMatchObject({ name: 'AbortError' });
    first.resolve('first');
    await expect(a).resolves.toBe('first');
    await expect(c).resolves.toBe('third');
    expect(stub.called('Agents.Models').map((x) => x.args[0])).toEqual([1, 3]);
  });
});

// The calls as the core's contract lists them: the page offers the same methods of each service,
// sends each one's arguments in the listed kinds and order, and types its answer as listed.
describe('the call table', () => {
  type Listed = { method: string; args: string[]; result: string };
  const contractPath = join(__dirname, '..', '..', 'src', 'services', 'contract.json');
  const calls = (JSON.parse(readFileSync(contractPath, 'utf8')) as { calls: Record<string, Listed[]> }).calls;
  const offered: Record<string, object> = { Account, Agents, Updates, Shortcuts };
  const helpers: Record<string, string> = { Account: 'account', Agents: 'agent', Updates: 'update', Shortcuts: 'shortcut' };
  const table = Object.entries(calls).flatMap(([service, listed]) => listed.map((c) => ({ service, ...c })));
  const sample: Record<string, unknown> = { text: 'text', integer: 7, flag: true, list: [], record: {} };
  const servicesPrefix = AGENTS.slice(0, -'Agents.'.length);

  it('lists the four services the page reaches', () => {
    expect(Object.keys(calls).sort()).toEqual(Object.keys(offered).sort());
  });

  it.each(Object.keys(offered))('offers exactly the listed methods of %s', (service) => {
    expect(Object.keys(offered[service]).sort()).toEqual((calls[service] ?? []).map((c) => c.method).sort());
  });

  it.each(table)('sends $service.$method its arguments in the listed kinds', async ({ service, method, args }) => {
    const stub = installStub();
    stub.answer(`${service}.${method}`, null);
    const sent = args.map((kind) => sample[kind]);
    expect(sent).not.toContain(undefined);
    const callable = offered[service] as Record<string, (...args: unknown[]) => Promise<unknown>>;
    await callable[method](...sent);
    expect(stub.calls).toEqual([{ name: `${servicesPrefix}${service}.${method}`, args: sent }]);
  });

  it.each(Object.keys(offered))('types every answer of %s as listed', (service) => {
    const source = readFileSync(join(__dirname, '..', 'src', 'call', 'services.ts'), 'utf8');
    const pattern = new RegExp(`\\b${helpers[service]}<(.+?)>\\('(\\w+)'`, 'g');
    const typed = Object.fromEntries([...source.matchAll(pattern)].map((m) => [m[2], m[1]]));
    expect(typed).toEqual(Object.fromEntries((calls[service] ?? []).map((c) => [c.method, c.result])));
  });
});
