// The test host's transport: the same calls, cancellations, events and shell requests as the
// bridge, over HTTP to the host that served the page.
import { abortError, type Transport } from './transport';

export interface HostConfig {
  token: string;
}

export function httpTransport(config: HostConfig): Transport {
  const headers = { 'Content-Type': 'application/json', 'X-Quorvex-Token': config.token };
  const post = async (path: string, body: unknown): Promise<unknown> => {
    const response = await fetch(path, { method: 'POST', headers, body: JSON.stringify(body) });
    const answer = (await response.json()) as { result?: unknown; error?: string };
    if (answer && typeof answer.error === 'string') throw new Error(answer.error);
    return answer?.result ?? null;
  };

  let nextID = 1;
  const call = (name: string, args: unknown[], signal?: AbortSignal) =>
    new Promise<unknown>((resolve, reject) => {
      if (signal?.aborted) {
        reject(abortError());
        return;
      }
      const id = nextID++;
      let settled = false;
      const abort = () => {
        if (settled) return;
        settled = true;
        void post('/host/cancel', { id }).catch(() => undefined);
        reject(abortError());
      };
      signal?.addEventListener('abort', abort, { once: true });
      post('/host/call', { id, name, args }).then(
        (result) => {
          if (settled) return;
          settled = true;
          signal?.removeEventListener('abort', abort);
          resolve(result);
        },
        (err) => {
          if (settled) return;
          settled = true;
          signal?.removeEventListener('abort', abort);
          reject(err);
        },
      );
    });

  const listeners = new Map<string, Set<(data: unknown) => void>>();
  let polling = false;
  const poll = async () => {
    polling = true;
    // The first poll only learns where the stream stands: earlier events are not ours.
    let after: number | null = null;
    for (;;) {
      try {
        const query = after === null ? '' : `?after=${after}`;
        const response = await fetch(`/host/events${query}`, { headers });
        const batch = (await response.json()) as { next: number; events: { name: string; data: unknown }[] };
        after = batch.next;
        for (const e of batch.events) for (const cb of listeners.get(e.name) ?? []) cb(e.data);
      } catch {
        await new Promise((r) => setTimeout(r, 500));
      }
    }
  };

  return {
    call,
    on(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      if (!polling) void poll();
      return () => listeners.get(event)?.delete(callback);
    },
    clipboard: (text) => post('/host/clipboard', { text: String(text) }).then(() => undefined),
    setTitle: (text) => post('/host/title', { text: String(text) }).then(() => undefined),
  };
}
