// The colour theme: the user's choice, stored, and the effective theme on the document.
import { ref, watch, type Ref } from 'vue';
import { readStored, writeStored } from './storage';

export type ThemeChoice = 'system' | 'light' | 'dark';
export const THEME_KEY = 'quorvex-toolkit.theme';

export function readTheme(): ThemeChoice {
  const stored = readStored(THEME_KEY);
  return stored === 'light' || stored === 'dark' ? stored : 'system';
}

export function effectiveTheme(choice: ThemeChoice, prefersDark: boolean): 'dark' | 'light' {
  return choice === 'dark' || (choice === 'system' && prefersDark) ? 'dark' : 'light';
}

// The reactive choice, applied now and whenever it or the platform preference changes.
export function useTheme(): Ref<ThemeChoice> {
  const choice = ref<ThemeChoice>(readTheme());
  const media = typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null;
  const apply = () => {
    document.documentElement.dataset.theme = effectiveTheme(choice.value, media?.matches ?? false);
  };
  apply();
  media?.addEventListener?.('change', apply);
  watch(choice, (value) => {
    apply();
    writeStored(THEME_KEY, value);
  });
  return choice;
}
