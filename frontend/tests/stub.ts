// A scripted transport for unit tests: each method name answers through a handler the test sets;
// every call is recorded. Unscripted methods fail like an unknown method of the core.
import { Listeners } from '../src/call/calls';
import { useTransport, type Transport } from '../src/call/transport';

export type Handler = (args: unknown[], signal?: AbortSignal) => unknown;

export interface StubCall {
  name: string;
  args: unknown[];
}

export class StubTransport implements Transport {
  calls: StubCall[] = [];
  titles: string[] = [];
  clipboardText: string | null = null;
  private handlers = new Map<string, Handler>();
  private listeners = new Listeners();

  // `method` is the part after "/services.", e.g. "Account.Status".
  answer(method: string, handler: unknown): this {
    this.handlers.set(method, typeof handler === 'function' ? (handler as Handler) : () => handler);
    return this;
  }

  fail(method: string, message: string): this {
    return this.answer(method, () => Promise.reject(new Error(message)));
  }

  called(method: string): StubCall[] {
    return this.calls.filter((c) => c.name.endsWith(`/services.${method}`));
  }

  call(name: string, args: unknown[], signal?: AbortSignal): Promise<unknown> {
    this.calls.push({ name, args });
    const method = name.slice(name.indexOf('/services.') + '/services.'.length);
    const handler = this.handlers.get(method);
    if (!handler) return Promise.reject(new Error(`unknown method "${name}"`));
    // A handler that throws fails the call.
    return new Promise((resolve) => resolve(handler(args, signal)));
  }

  on(event: string, callback: (data: unknown) => void): () => void {
    return this.listeners.add(event, callback);
  }

  emit(event: string, data: unknown): void {
    this.listeners.emit(event, data);
  }

  clipboard(text: string): Promise<void> {
    this.clipboardText = text;
    return Promise.resolve();
  }

  setTitle(text: string): Promise<void> {
    this.titles.push(text);
    return Promise.resolve();
  }
}

export function installStub(): StubTransport {
  const stub = new StubTransport();
  useTransport(stub);
  return stub;
}

// A promise with its settle functions outside, for answers a test releases by hand.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const flush = () => new Promise((r) => setTimeout(r, 0));
