import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope, nextTick } from 'vue';
import { effectiveTheme, readTheme, THEME_KEY, useTheme } from '../src/theme';
import { installLocaleBinding, LOCALE_KEY, locale, readLocale } from '../src/i18n';

// The script index.html runs before the first paint, as the page runs it.
const runBootScript = () => {
  // eslint-disable-next-line @typescript-eslint/no-implied-eval -- the page's own script, read from its file
  const boot = new Function(readFileSync(join(__dirname, '..', 'public', 'boot.js'), 'utf8')) as () => void;
  boot();
};

// Returns the function that mends it.
function breakStorage(): () => void {
  const spies = (['getItem', 'setItem'] as const).map((method) =>
    vi.spyOn(window.localStorage, method).mockImplementation(() => {
      throw new Error('denied');
    }),
  );
  return () => spies.forEach((spy) => spy.mockRestore());
}

describe('stored settings', () => {
  beforeEach(() => window.localStorage.clear());
  afterEach(() => {
    locale.value = 'zh-CN';
  });

  const themes: { stored: string | null; choice: string }[] = [
    { stored: 'light', choice: 'light' },
    { stored: 'dark', choice: 'dark' },
    { stored: 'system', choice: 'system' },
    { stored: 'Dark', choice: 'system' },
    { stored: null, choice: 'system' },
  ];
  it.each(themes)('takes the stored theme $stored as $choice, before the module runs as well', ({ stored, choice }) => {
    if (stored !== null) window.localStorage.setItem(THEME_KEY, stored);
    expect(readTheme()).toBe(choice);
    delete document.documentElement.dataset.theme;
    runBootScript();
    // The style sheet follows the system's preference while the document names no theme.
    expect(document.documentElement.dataset.theme).toBe(choice === 'system' ? undefined : choice);
  });

  // In the user's browser the program names its kept theme on the served document, and this
  // origin's storage, new at every start, has no say even where it holds something.
  const served: { kept: string; stored: string | null; theme: string | undefined }[] = [
    { kept: 'dark', stored: null, theme: 'dark' },
    { kept: 'light', stored: 'dark', theme: 'light' },
    { kept: 'system', stored: 'dark', theme: undefined },
    { kept: '', stored: 'light', theme: undefined },
  ];
  it.each(served)('paints the served theme $kept first, whatever the storage holds ($stored)', ({ kept, stored, theme }) => {
    if (stored !== null) window.localStorage.setItem(THEME_KEY, stored);
    const root = document.documentElement;
    delete root.dataset.theme;
    root.dataset.keptTheme = kept;
    try {
      runBootScript();
      expect(root.dataset.theme).toBe(theme);
    } finally {
      delete root.dataset.keptTheme;
    }
  });

  const locales: { stored: string | null; locale: string }[] = [
    { stored: 'en', locale: 'en' },
    { stored: 'zh-TW', locale: 'zh-TW' },
    { stored: 'zh-CN', locale: 'zh-CN' },
    { stored: 'fr', locale: 'zh-CN' },
    { stored: 'EN', locale: 'zh-CN' },
    { stored: null, locale: 'zh-CN' },
  ];
  it.each(locales)('takes the stored locale $stored as $locale', ({ stored, locale: want }) => {
    if (stored !== null) window.localStorage.setItem(LOCALE_KEY, stored);
    expect(readLocale()).toBe(want);
  });

  it('treats an unreadable storage as empty and ignores failed writes', async () => {
    const mend = breakStorage();
    delete document.documentElement.dataset.theme;
    runBootScript();
    expect(document.documentElement.dataset.theme).toBeUndefined();
    expect(readTheme()).toBe('system');
    expect(readLocale()).toBe('zh-CN');
    const scope = effectScope();
    const choice = scope.run(() => useTheme())!;
    choice.value = 'dark';
    await nextTick();
    expect(document.documentElement.dataset.theme).toBe('dark');
    scope.stop();
    mend();
  });

  it('derives the effective theme from the choice and the platform preference', () => {
    expect(effectiveTheme('dark', false)).toBe('dark');
    expect(effectiveTheme('light', true)).toBe('light');
    expect(effectiveTheme('system', true)).toBe('dark');
    expect(effectiveTheme('system', false)).toBe('light');
  });

  it('applies and stores every theme change', async () => {
    const scope = effectScope();
    const choice = scope.run(() => useTheme())!;
    expect(document.documentElement.dataset.theme).toBe('light');
    choice.value = 'dark';
    await nextTick();
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(window.localStorage.getItem(THEME_KEY)).toBe('dark');
    choice.value = 'light';
    await nextTick();
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(window.localStorage.getItem(THEME_KEY)).toBe('light');
    scope.stop();
  });

  it('binds the locale to the document, the window title and the storage', async () => {
    const titles: string[] = [];
    const scope = effectScope();
    scope.run(() => installLocaleBinding((t) => Promise.resolve(void titles.push(t))));
    expect(document.documentElement.lang).toBe('zh-CN');
    expect(document.title).toBe('Quorvex 工具箱');
    locale.value = 'en';
    await nextTick();
    expect(document.documentElement.lang).toBe('en');
    expect(document.title).toBe('Quorvex Toolkit');
    expect(titles).toEqual(['Quorvex 工具箱', 'Quorvex Toolkit']);
    expect(window.localStorage.getItem(LOCALE_KEY)).toBe('en');
    scope.stop();
  });

  it('ignores a window title the shell refuses', async () => {
    const scope = effectScope();
    scope.run(() => installLocaleBinding(() => Promise.reject(new Error('no app'))));
    locale.value = 'zh-TW';
    await nextTick();
    expect(document.documentElement.lang).toBe('zh-TW');
    scope.stop();
  });
});
