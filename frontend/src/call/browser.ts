// The page in the user's own browser, for the program that has no window to show it in: the
// program serves the page on 127.0.0.1 and gives the browser an address whose fragment holds a
// one-time code. Before the page starts, this module exchanges the code for the program's
// secret, takes the code out of the address bar, keeps the secret in this tab's session storage
// only (a reload keeps working; no other tab or site reads it), and opens the event stream that
// is the page's connection: the program sends the page's key first, then every answer and event.
// Calls, cancellations and the clipboard go to the program as the window's messages do. The
// program keeps the three stored settings (storage.ts), since this origin's port, and with it
// the browser's local storage, changes at every start.
//
// A page that cannot connect says why, and the application is not started: another tab holds
// the connection, the address was used by someone else first, or the program has gone.
import { abortError } from './abort';
import type { Transport } from './transport';

const SECRET_KEY = 'quorvex-toolkit.bridge-secret';

type Message = { type: string; id?: number; key?: string; result?: unknown; error?: string; name?: string; data?: unknown };

export interface BrowserRoad {
  transport: Transport;
  settings: Record<string, string>;
  store(key: string, value: string): void;
}

type Why = 'elsewhere' | 'used' | 'invalid' | 'ended';

const NOTICES: Record<Why, [string, string]> = {
  elsewhere: [
    'Quorvex 工具箱已在另一个浏览器标签页中打开。请回到那个标签页，或关闭它后刷新本页。',
    'Quorvex Toolkit is open in another browser tab. Go back to that tab, or close it and reload this page.',
  ],
  used: [
    '这个页面的地址已被别的程序先用过，为安全起见已断开。请从托盘的 Quorvex 工具箱图标重新打开。',
    'Another program used this page’s address first, so it was disconnected to be safe. Open it again from the Quorvex Toolkit icon in the tray.',
  ],
  invalid: [
    '这个页面已失效。请从托盘的 Quorvex 工具箱图标重新打开。',
    'This page is no longer valid. Open it again from the Quorvex Toolkit icon in the tray.',
  ],
  ended: [
    'Quorvex 工具箱已退出，或与它的连接已断开。请重新启动程序。',
    'Quorvex Toolkit has quit, or the connection to it was lost. Start the program again.',
  ],
};

let leaving = false;

// Replaces the page with the reason it cannot go on.
function showNotice(why: Why): void {
  if (leaving) return;
  document.title = 'Quorvex 工具箱';
  const main = document.createElement('main');
  main.setAttribute('role', 'alert');
  main.dataset.roadNotice = why;
  main.style.cssText = 'max-width:40rem;margin:15vh auto;padding:0 1.5rem;font:16px/1.6 system-ui,sans-serif';
  for (const text of NOTICES[why]) {
    const p = document.createElement('p');
    p.textContent = text;
    main.append(p);
  }
  document.body.replaceChildren(main);
}

function readSecret(): string | null {
  try {
    return sessionStorage.getItem(SECRET_KEY);
  } catch {
    return null;
  }
}

function keepSecret(secret: string | null): void {
  try {
    if (secret === null) sessionStorage.removeItem(SECRET_KEY);
    else sessionStorage.setItem(SECRET_KEY, secret);
  } catch {
    // Without session storage a reload asks for the tray again.
  }
}

async function post(path: string, body: unknown, secret?: string): Promise<Response> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (secret) headers.Authorization = `Bearer ${secret}`;
  return fetch(path, { method: 'POST', headers, body: body === undefined ? '' : JSON.stringify(body), cache: 'no-store' });
}

async function reason(response: Response): Promise<string> {
  const answer = (await response.json().catch(() => null)) as { error?: string } | null;
  return answer?.error ?? String(response.status);
}

// The secret: exchanged for the address's code, or this tab's from before a reload.
async function takeSecret(code: string): Promise<{ secret: string } | { why: Why }> {
  if (!code) {
    const kept = readSecret();
    return kept ? { secret: kept } : { why: 'invalid' };
  }
  history.replaceState(null, '', location.pathname + location.search);
  const answer = await post('/bridge/session', { code }).catch(() => null);
  if (!answer) return { why: 'ended' };
  if (!answer.ok) return { why: (await reason(answer)) === 'used' ? 'used' : 'invalid' };
  const { secret } = (await answer.json()) as { secret: string };
  keepSecret(secret);
  return { secret };
}

// The messages of an event stream as they arrive.
async function* streamMessages(response: Response): AsyncGenerator<Message> {
  const reader = response.body!.pipeThrough(new TextDecoderStream()).getReader();
  let buffered = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    buffered += value;
    let end: number;
    while ((end = buffered.indexOf('\n\n')) >= 0) {
      const event = buffered.slice(0, end);
      buffered = buffered.slice(end + 2);
      for (const line of event.split('\n')) {
        if (line.startsWith('data: ')) yield JSON.parse(line.slice(6)) as Message;
      }
    }
  }
}

function connection(secret: string, messages: AsyncGenerator<Message>, key: string): Transport {
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void; done: () => void }>();
  const listeners = new Map<string, Set<(data: unknown) => void>>();
  let next = 1;
  let ended = false;

  const send = (message: Message) => {
    void post('/bridge/message', { ...message, key }, secret)
      .then(async (answer) => {
        // The program answers a refused call on the stream; anything else is the page's end.
        if (answer.status === 401) showNotice('invalid');
      })
      .catch(() => undefined);
  };
  const end = () => {
    ended = true;
    for (const call of pending.values()) {
      call.done();
      call.reject(new Error('Quorvex 工具箱已断开'));
    }
    pending.clear();
    showNotice('ended');
  };
  const request = (message: Message, signal?: AbortSignal) =>
    new Promise<unknown>((resolve, reject) => {
      if (signal?.aborted) return reject(abortError());
      if (ended) return reject(new Error('Quorvex 工具箱已断开'));
      const id = next++;
      const abort = () => {
        if (!pending.delete(id)) return;
        send({ type: 'cancel', id });
        reject(abortError());
      };
      pending.set(id, { resolve, reject, done: () => signal?.removeEventListener('abort', abort) });
      signal?.addEventListener('abort', abort, { once: true });
      send({ ...message, id });
    });

  void (async () => {
    try {
      for await (const message of messages) {
        if (message.type === 'event') {
          for (const callback of listeners.get(message.name ?? '') ?? []) callback(message.data);
          continue;
        }
        const call = pending.get(message.id ?? 0);
        if (!call) continue;
        pending.delete(message.id ?? 0);
        call.done();
        if (message.type === 'result') call.resolve(message.result);
        else call.reject(new Error(message.error));
      }
    } catch {
      // The stream broke off: the program is gone.
    }
    end();
  })();

  return {
    call: (name, args, signal) => request({ type: 'call', name, args } as Message, signal),
    on(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      return () => listeners.get(event)?.delete(callback);
    },
    clipboard: (text) => request({ type: 'clipboard', text: String(text) } as Message).then(() => undefined),
    // The browser shows the page's own title.
    setTitle: (text) => {
      document.title = String(text);
      return Promise.resolve();
    },
  };
}

// Connects this page to the program, or says why it cannot and never settles.
async function connect(code: string): Promise<BrowserRoad> {
  const never = new Promise<never>(() => {});
  const taken = await takeSecret(code);
  if ('why' in taken) {
    keepSecret(null);
    showNotice(taken.why);
    return never;
  }
  const { secret } = taken;
  const stream = await post('/bridge/events', undefined, secret).catch(() => null);
  if (!stream || !stream.ok) {
    const why = stream ? await reason(stream) : 'ended';
    if (why !== 'elsewhere') keepSecret(null);
    showNotice(why === 'elsewhere' ? 'elsewhere' : stream?.status === 401 ? 'invalid' : 'ended');
    return never;
  }
  const messages = streamMessages(stream);
  const first = await messages.next();
  if (first.done || first.value.type !== 'key' || !first.value.key) {
    showNotice('ended');
    return never;
  }
  const stored = await post('/bridge/settings', undefined, secret);
  const { settings } = stored.ok ? ((await stored.json()) as { settings: Record<string, string> }) : { settings: {} };
  return {
    transport: connection(secret, messages, first.value.key),
    settings: settings ?? {},
    store: (key, value) => void post('/bridge/setting', { key, value }, secret).catch(() => undefined),
  };
}

// Whether this page is the program's, opened in a browser: neither the window's bridge nor a
// test's host is there, and the address brings a code or this tab a secret.
function onTheRoad(): string | null {
  if (typeof window === 'undefined' || window.quorvex || window.__quorvexTestHost) return null;
  if (location.protocol !== 'http:' || location.hostname !== '127.0.0.1') return null;
  const code = /^#code=([0-9a-f]+)$/.exec(location.hash)?.[1] ?? '';
  return code || readSecret() ? code : null;
}

const road = onTheRoad();
if (road !== null) addEventListener('pagehide', () => (leaving = true));

export const browserRoad: BrowserRoad | null = road === null ? null : await connect(road);
