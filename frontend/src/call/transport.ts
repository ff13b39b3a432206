// How the page reaches the core: the shell's bridge in the program's window, the program's
// bridge over HTTP when the page is in the user's browser, the test host over HTTP when a test
// injects it, or whatever a unit test installs. Chosen once, when the page loads.
import { browserRoad } from './browser';
import { httpTransport, type HostConfig } from './http';

export { abortError } from './abort';

export interface Transport {
  // Calls a bound method by its full name with positional arguments; rejects with the core's
  // error text. Aborting the signal cancels the call in the core.
  call(name: string, args: unknown[], signal?: AbortSignal): Promise<unknown>;
  // Subscribes to a named event; returns the function that ends the subscription.
  on(event: string, callback: (data: unknown) => void): () => void;
  clipboard(text: string): Promise<void>;
  setTitle(text: string): Promise<void>;
}

declare global {
  interface Window {
    quorvex?: Transport;
    __quorvexTestHost?: HostConfig;
  }
}

// Calls fail with this text when the page runs outside the program and no test set it up.
const NO_SHELL = 'no shell';

const detached: Transport = {
  call: () => Promise.reject(new Error(NO_SHELL)),
  on: () => () => {},
  clipboard: () => Promise.reject(new Error(NO_SHELL)),
  setTitle: () => Promise.resolve(),
};

let current: Transport = detached;

export function chooseTransport(w: Window): Transport {
  if (w.quorvex) return w.quorvex;
  if (browserRoad) return browserRoad.transport;
  if (w.__quorvexTestHost) return httpTransport(w.__quorvexTestHost);
  return detached;
}

export function useTransport(t: Transport): void {
  current = t;
}

export function transport(): Transport {
  return current;
}
