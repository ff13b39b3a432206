// The web view's local storage, where an unreadable or unwritable storage counts as empty and
// is never reported.
export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A full or forbidden storage only means the choice is not remembered.
  }
}
