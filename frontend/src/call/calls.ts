// What the two HTTP roads to the core share: the calls waiting for their answers, which their
// callers may abort, and the subscribers of the core's events.
import { abortError } from './abort';

interface Waiting {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
  done: () => void;
}

export class PendingCalls {
  private readonly calls = new Map<number, Waiting>();
  private next = 1;

  // A call under a new id, which `send` sends. A call aborted before it starts fails at once
  // and is never sent; one aborted while it waits fails and is `cancel`led in the core.
  open(signal: AbortSignal | undefined, send: (id: number) => void, cancel: (id: number) => void): Promise<unknown> {
    return new Promise((resolve, reject) => {
      if (signal?.aborted) return reject(abortError());
      const id = this.next++;
      const abort = () => {
        if (!this.calls.delete(id)) return;
        cancel(id);
        reject(abortError());
      };
      this.calls.set(id, { resolve, reject, done: () => signal?.removeEventListener('abort', abort) });
      signal?.addEventListener('abort', abort, { once: true });
      send(id);
    });
  }

  // Each call settles once: an answer for one that already settled, or was aborted, is dropped.
  resolve(id: number, value: unknown): void {
    this.take(id)?.resolve(value);
  }

  reject(id: number, error: unknown): void {
    this.take(id)?.reject(error);
  }

  rejectAll(error: () => unknown): void {
    for (const id of [...this.calls.keys()]) this.reject(id, error());
  }

  private take(id: number): Waiting | undefined {
    const call = this.calls.get(id);
    if (!call) return undefined;
    this.calls.delete(id);
    call.done();
    return call;
  }
}

export class Listeners {
  private readonly byEvent = new Map<string, Set<(data: unknown) => void>>();

  // Returns the function that ends the subscription.
  add(event: string, callback: (data: unknown) => void): () => void {
    if (!this.byEvent.has(event)) this.byEvent.set(event, new Set());
    this.byEvent.get(event)!.add(callback);
    return () => this.byEvent.get(event)?.delete(callback);
  }

  emit(event: string, data: unknown): void {
    for (const callback of this.byEvent.get(event) ?? []) callback(data);
  }
}
