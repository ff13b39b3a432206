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
// A page that cannot connect says why, in the user's locale, and the application is not
// started: another tab holds the connection, the address was used by someone else first, or the
// program has gone. So does a connected page once its stream ends: the program has gone, or
// another page was given its place (the program says so last on the stream).
import { TEXTS } from '../i18n/texts';
import { abortError } from './abort';
import { Listeners, PendingCalls } from './calls';
import type { Transport } from './transport';

const SECRET_KEY = 'quorvex-toolkit.bridge-secret';

type Message = { type: string; id?: number; key?: string; result?: unknown; error?: string; name?: string; data?: unknown };

export interface BrowserRoad {
  transport: Transport;
  settings: Record<string, string>;
  store(key: string, value: string): void;
}

type Why = 'elsewhere' | 'used' | 'invalid' | 'replaced' | 'ended';
type NoticeLocale = 'zh-CN' | 'zh-TW' | 'en';

// Each in the page's three locales. Where a page has gone, the tray is the way back: it gives the
// browser a new address (the page cannot ask for one itself, or any program here could).
const NOTICES: Record<Why, Record<NoticeLocale, string>> = {
  elsewhere: {
    'zh-CN': 'Quorvex 工具箱已在另一个浏览器标签页中打开。请回到那个标签页，或关闭它后刷新本页。',
    'zh-TW': 'Quorvex 工具箱已在另一個瀏覽器分頁中開啟。請回到那個分頁，或關閉它後重新整理本頁。',
    en: 'Quorvex Toolkit is open in another browser tab. Go back to that tab, or close it and reload this page.',
  },
  used: {
    'zh-CN': '这个页面的地址已被别的程序先用过，为安全起见已断开。请点击托盘中的 Quorvex 工具箱图标，重新打开。',
    'zh-TW': '這個頁面的網址已被別的程式先用過，為安全起見已中斷。請點選系統匣中的 Quorvex 工具箱圖示，重新開啟。',
    en: 'Another program used this page’s address first, so it was disconnected to be safe. Click the Quorvex Toolkit icon in the tray to open it again.',
  },
  invalid: {
    'zh-CN': '这个页面已失效。请点击托盘中的 Quorvex 工具箱图标，重新打开。',
    'zh-TW': '這個頁面已失效。請點選系統匣中的 Quorvex 工具箱圖示，重新開啟。',
    en: 'This page is no longer valid. Click the Quorvex Toolkit icon in the tray to open it again.',
  },
  replaced: {
    'zh-CN':
      'Quorvex 工具箱仍在运行，但这个页面已被替换：它的地址被再次使用，为安全起见已断开。请点击托盘中的 Quorvex 工具箱图标，重新打开。',
    'zh-TW':
      'Quorvex 工具箱仍在執行，但這個頁面已被取代：它的網址被再次使用，為安全起見已中斷。請點選系統匣中的 Quorvex 工具箱圖示，重新開啟。',
    en: 'Quorvex Toolkit is still running, but this page was replaced: its address was used again, so it was disconnected to be safe. Click the Quorvex Toolkit icon in the tray to open it again.',
  },
  ended: {
    'zh-CN': 'Quorvex 工具箱已退出，或与它的连接已断开。请重新启动程序。',
    'zh-TW': 'Quorvex 工具箱已結束，或與它的連線已中斷。請重新啟動程式。',
    en: 'Quorvex Toolkit has quit, or the connection to it was lost. Start the program again.',
  },
};

// The columns of the page's text table, whose sentence a call fails with when its request did not
// reach the program: marked "dropped", so that no screen takes it for the relay's network.
const COLUMNS: Record<NoticeLocale, number> = { 'zh-CN': 0, 'zh-TW': 1, en: 2 };
const TITLES: Record<NoticeLocale, string> = { 'zh-CN': 'Quorvex 工具箱', 'zh-TW': 'Quorvex 工具箱', en: 'Quorvex Toolkit' };

// The page's locale once the program has said it, before that the browser's language.
let chosenLocale: string | undefined;
function noticeLocale(): NoticeLocale {
  const wanted = chosenLocale ?? (typeof navigator === 'undefined' ? '' : navigator.language);
  if (wanted === 'zh-CN' || wanted === 'zh-TW' || wanted === 'en') return wanted;
  if (/^zh-(hant|tw|hk|mo)\b/i.test(wanted)) return 'zh-TW';
  if (/^zh\b/i.test(wanted) || !wanted) return 'zh-CN';
  return 'en';
}

let leaving = false;

// Replaces the page with the reason it cannot go on.
function showNotice(why: Why): void {
  if (leaving) return;
  const locale = noticeLocale();
  document.title = TITLES[locale];
  document.documentElement.lang = locale;
  const main = document.createElement('main');
  main.setAttribute('role', 'alert');
  main.dataset.roadNotice = why;
  main.style.cssText = 'max-width:40rem;margin:15vh auto;padding:0 1.5rem;font:16px/1.6 system-ui,sans-serif';
  const p = document.createElement('p');
  p.textContent = NOTICES[why][locale];
  main.append(p);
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
  const pending = new PendingCalls();
  const listeners = new Listeners();
  let ended = false;

  // Whether the program took the message: it answers a refused call on the stream; a request
  // that never reached it, or that it could not take, is the caller's to fail.
  const send = async (message: Message): Promise<boolean> => {
    const answer = await post('/bridge/message', { ...message, key }, secret).catch(() => null);
    if (answer?.status === 401) showNotice('invalid');
    return !!answer && (answer.ok || answer.status === 400);
  };
  const dropped = (id: number) => pending.reject(id, new Error(`${TEXTS.callDropped[COLUMNS[noticeLocale()]]}: dropped`));
  // The program said last that another page took this one's place, or the stream just ended.
  let replaced = false;
  const end = () => {
    ended = true;
    pending.rejectAll(() => new Error('Quorvex 工具箱已断开'));
    showNotice(replaced ? 'replaced' : 'ended');
  };
  const request = (message: Message, signal?: AbortSignal): Promise<unknown> => {
    if (signal?.aborted) return Promise.reject(abortError());
    if (ended) return Promise.reject(new Error('Quorvex 工具箱已断开'));
    return pending.open(
      signal,
      (id) => void send({ ...message, id }).then((taken) => taken || dropped(id)),
      (id) => void send({ type: 'cancel', id }),
    );
  };

  void (async () => {
    try {
      for await (const message of messages) {
        if (message.type === 'replaced') {
          replaced = true;
          continue;
        }
        if (message.type === 'event') {
          listeners.emit(message.name ?? '', message.data);
          continue;
        }
        if (message.type === 'result') pending.resolve(message.id ?? 0, message.result);
        else pending.reject(message.id ?? 0, new Error(message.error));
      }
    } catch {
      // The stream broke off: the program is gone.
    }
    end();
  })();

  return {
    call: (name, args, signal) => request({ type: 'call', name, args } as Message, signal),
    on: (event, callback) => listeners.add(event, callback),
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
  // From here on the notices speak as the page does, in its default when nothing was chosen.
  chosenLocale = settings?.['quorvex-toolkit.locale'] ?? 'zh-CN';
  return {
    transport: connection(secret, messages, first.value.key),
    settings: settings ?? {},
    store: (key, value) => {
      if (key === 'quorvex-toolkit.locale') chosenLocale = value;
      void post('/bridge/setting', { key, value }, secret).catch(() => undefined);
    },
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
