// The page in the user's browser against a program of the test's own: fetch answers as the
// program's server would, and the event stream is the test's to write and end.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorCode, errorDetail } from '../src/call/errors';

type Program = {
  write(message: unknown): void;
  end(): void;
  messages: unknown[];
};

// Serves the page's road: the code's exchange, the stream with its key, the stored settings;
// each message POST is answered by `onMessage` (a rejection is a request that never arrived).
function serve(settings: Record<string, string>, onMessage: () => Promise<Response>): Program {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const encoder = new TextEncoder();
  const stream = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  const program: Program = {
    write: (message) => controller.enqueue(encoder.encode(`data: ${JSON.stringify(message)}\n\n`)),
    end: () => controller.close(),
    messages: [],
  };
  const json = (body: unknown) => new Response(JSON.stringify(body), { status: 200, headers: { 'Content-Type': 'application/json' } });
  vi.stubGlobal('fetch', async (path: string, init: RequestInit) => {
    if (path === '/bridge/session') return json({ secret: 's' });
    if (path === '/bridge/events') {
      queueMicrotask(() => program.write({ type: 'key', key: 'k' }));
      return new Response(stream, { status: 200 });
    }
    if (path === '/bridge/settings') return json({ settings });
    if (path === '/bridge/message') {
      program.messages.push(JSON.parse(init.body as string));
      return onMessage();
    }
    return new Response('', { status: 404 });
  });
  return program;
}

// The page's start; a page that cannot connect never finishes loading its module.
function loadRoad() {
  (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL('http://127.0.0.1:4567/#code=abcdef');
  vi.resetModules();
  return import('../src/call/browser');
}
async function openRoad() {
  return (await loadRoad()).browserRoad!;
}

const notice = () => document.querySelector<HTMLElement>('[data-road-notice]');

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

describe('the page in the browser', () => {
  // Not the relay's network nor the page: the screens tell the request did not reach the program.
  it.each([
    { locale: 'zh-CN', text: '请求没有送达 Quorvex 工具箱，请稍后重试。' },
    { locale: 'zh-TW', text: '請求沒有送達 Quorvex 工具箱，請稍後重試。' },
    { locale: 'en', text: 'The request did not reach Quorvex Toolkit. Try again in a moment.' },
  ])('fails a call whose request never reached the program as a dropped call ($locale)', async ({ locale, text }) => {
    serve({ 'quorvex-toolkit.locale': locale }, () => Promise.reject(new TypeError('Failed to fetch')));
    const road = await openRoad();
    const failure = await road.transport.call('x.Updates.Status', []).catch((err: unknown) => err);
    expect((failure as Error).message).toBe(`${text}: dropped`);
    expect([errorCode(failure), errorDetail(failure)]).toEqual(['dropped', text]);
  });

  it('fails a call the program could not take, and settles one it answers on the stream', async () => {
    let status = 503;
    const program = serve({}, () => Promise.resolve(new Response('', { status })));
    const road = await openRoad();
    await expect(road.transport.call('x.A', [])).rejects.toThrow(/: dropped$/);
    status = 204;
    const answered = road.transport.call('x.B', []);
    await vi.waitFor(() => expect(program.messages).toHaveLength(2));
    program.write({ type: 'result', id: 2, result: 'ok' });
    await expect(answered).resolves.toBe('ok');
  });

  it('says in the chosen locale that another page took its place, with the way back', async () => {
    const cases = [
      { locale: 'zh-CN', text: '这个页面已被替换' },
      { locale: 'zh-TW', text: '這個頁面已被取代' },
      { locale: 'en', text: 'this page was replaced' },
    ];
    for (const c of cases) {
      document.body.replaceChildren();
      const program = serve({ 'quorvex-toolkit.locale': c.locale }, () => Promise.resolve(new Response('', { status: 204 })));
      await openRoad();
      program.write({ type: 'replaced' });
      program.end();
      await vi.waitFor(() => expect(notice()?.dataset.roadNotice).toBe('replaced'));
      expect(notice()!.textContent, c.locale).toContain(c.text);
      expect(notice()!.textContent, c.locale).toMatch(/托盘|系統匣|tray/);
      expect(document.documentElement.lang).toBe(c.locale);
    }
  });

  it('speaks the browser’s language before it knows the page’s', async () => {
    vi.stubGlobal('fetch', () => Promise.resolve(new Response(JSON.stringify({ error: 'used' }), { status: 403 })));
    for (const [language, text] of [
      ['zh-HK', '已被別的程式先用過'],
      ['zh-SG', '已被别的程序先用过'],
      ['de-DE', 'Another program used'],
    ]) {
      document.body.replaceChildren();
      vi.stubGlobal('navigator', { language });
      void loadRoad();
      await vi.waitFor(() => expect(notice()?.dataset.roadNotice).toBe('used'));
      expect(notice()!.textContent, language).toContain(text);
    }
  });

  it('says the program has gone when its stream just ends', async () => {
    const program = serve({ 'quorvex-toolkit.locale': 'en' }, () => Promise.resolve(new Response('', { status: 204 })));
    await openRoad();
    program.end();
    await vi.waitFor(() => expect(notice()?.dataset.roadNotice).toBe('ended'));
    expect(notice()!.textContent).toContain('has quit');
  });
});
