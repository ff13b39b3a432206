// The page's stored settings: the web view's local storage, where an unreadable or unwritable
// storage counts as empty and is never reported. In the user's browser the program keeps them
// (call/browser.ts), since the page's origin, and with it the browser's storage, changes with
// the program's port at every start.
import { browserRoad } from './call/browser';

export function readStored(key: string): string | null {
  if (browserRoad) return browserRoad.settings[key] ?? null;
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  if (browserRoad) {
    browserRoad.settings[key] = value;
    browserRoad.store(key, value);
    return;
  }
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A full or forbidden storage only means the choice is not remembered.
  }
}
