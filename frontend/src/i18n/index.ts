// The locale and the text lookup every screen uses; the locale also names the document's
// language and the page's and window's title.
import { ref, watchEffect } from 'vue';
import { readStored, writeStored } from '../storage';
import { TEXTS, WEB_DOMAIN, type TextKey } from './texts';

export const LOCALES = ['zh-CN', 'zh-TW', 'en'] as const;
export type Locale = (typeof LOCALES)[number];
export const LOCALE_KEY = 'quorvex-toolkit.locale';

// Names in the settings list and, shorter, on the sign-in screen.
export const LOCALE_NAMES: Record<Locale, string> = { 'zh-CN': '简体中文', 'zh-TW': '繁體中文', en: 'English' };
export const LOCALE_SHORT_NAMES: Record<Locale, string> = { 'zh-CN': '简体', 'zh-TW': '繁體', en: 'English' };

export function readLocale(): Locale {
  const stored = readStored(LOCALE_KEY);
  return stored === 'zh-TW' || stored === 'en' ? stored : 'zh-CN';
}

export const locale = ref<Locale>(readLocale());

export function setLocale(next: Locale): void {
  locale.value = next;
}

export type TextParams = Record<string, string | number>;

// The relay's site that {site} names: the build's until the core says which one it talks to.
export const webSite = ref(WEB_DOMAIN);

const HAN = /\p{Script=Han}/u;
const han = (char: string | undefined) => !!char && HAN.test(char);

// The current locale's text; {site} and the placeholders named in `params` are filled in,
// others stay.
export function translate(key: TextKey, params?: TextParams): string {
  return fillText(TEXTS[key][LOCALES.indexOf(locale.value)], { site: webSite.value, ...params });
}

// Fills the placeholders of a text that `values` names. Chinese puts a space between a Chinese
// word and a Latin one only: where a filled value meets the text with Chinese on both sides
// ("Codex 命令行" before " 已卸载"), the space the text keeps for a Latin name goes.
export function fillText(text: string, values: TextParams): string {
  let out = '';
  let last = 0;
  for (const match of text.matchAll(/\{(\w+)\}/g)) {
    if (!Object.prototype.hasOwnProperty.call(values, match[1])) continue;
    const value = String(values[match[1]]);
    let before = text.slice(last, match.index);
    if (before.endsWith(' ') && han(before.at(-2)) && han(value[0])) before = before.slice(0, -1);
    out += before + value;
    last = match.index + match[0].length;
    if (text[last] === ' ' && han(value.at(-1)) && han(text[last + 1])) last++;
  }
  return out + text.slice(last);
}

// Keeps the document and the window in step with the locale; installed before the root mounts.
export function installLocaleBinding(setWindowTitle: (title: string) => Promise<void>): void {
  watchEffect(() => {
    const title = translate('appTitle');
    document.documentElement.lang = locale.value;
    document.title = title;
    setWindowTitle(title).catch(() => undefined);
    writeStored(LOCALE_KEY, locale.value);
  });
}

// Building a formatter costs far more than using one, and a long list formats hundreds of
// values: one formatter per locale and kind is kept.
type Formatter = Intl.NumberFormat | Intl.DateTimeFormat | Intl.ListFormat;
const formatters = new Map<string, Formatter>();
export function formatter<T extends Formatter>(kind: string, make: (l: Locale) => T): T {
  const id = `${locale.value}|${kind}`;
  let found = formatters.get(id) as T | undefined;
  if (!found) {
    found = make(locale.value);
    formatters.set(id, found);
  }
  return found;
}

// The first formatter of a kind loads the locale's data, which takes long enough to be seen: a
// screen that is about to show money and dates makes them while it waits for its data.
export function prepareFormatters(): void {
  formatMoney(0);
  formatDate(0);
}

// Money in Chinese yuan with the narrow symbol.
export function formatMoney(amount: number, exact = false): string {
  return formatter(
    exact ? 'money-exact' : 'money',
    (l) =>
      new Intl.NumberFormat(l, {
        style: 'currency',
        currency: 'CNY',
        currencyDisplay: 'narrowSymbol',
        minimumFractionDigits: 2,
        maximumFractionDigits: exact ? 8 : 2,
      }),
  ).format(amount);
}

export function formatDate(value: string | number | Date): string {
  return formatter('date', (l) => new Intl.DateTimeFormat(l, { dateStyle: 'medium', timeStyle: 'short' })).format(new Date(value));
}

export function formatNumber(value: number): string {
  return formatter('number', (l) => new Intl.NumberFormat(l)).format(value);
}

export function formatSeconds(seconds: number): string {
  return formatter(
    'seconds',
    (l) => new Intl.NumberFormat(l, { style: 'unit', unit: 'second', unitDisplay: 'narrow', maximumFractionDigits: 2 }),
  ).format(seconds);
}

// Names in a sentence: "A、B、C" in Chinese (the names are mostly Latin, which "和" would
// run into), "A, B, and C" in English.
export function formatList(items: string[]): string {
  if (locale.value !== 'en') return items.join('、');
  return formatter('list', (l) => new Intl.ListFormat(l, { type: 'conjunction' })).format(items);
}
