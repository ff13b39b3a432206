// The test host's transport: the same calls, cancellations, events and shell requests as the
// bridge, over HTTP to the host that served the page.
import { Listeners, PendingCalls } from './calls';
import type { Transport } from './transport';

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

  const pending = new PendingCalls();
  const call = (name: string, args: unknown[], signal?: AbortSignal) =>
    pending.open(
      signal,
      (id) =>
        void post('/host/call', { id, name, args }).then(
          (result) => pending.resolve(id, result),
          (err) => pending.reject(id, err),
        ),
      (id) => void post('/host/cancel', { id }).catch(() => undefined),
    );

  const listeners = new Listeners();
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
        for (const e of batch.events) listeners.emit(e.name, e.data);
      } catch {
        await new Promise((r) => setTimeout(r, 500));
      }
    }
  };

  return {
    call,
    on(event, callback) {
      const end = listeners.add(event, callback);
      if (!polling) void poll();
      return end;
    },
    clipboard: (text) => post('/host/clipboard', { text: String(text) }).then(() => undefined),
    setTitle: (text) => post('/host/title', { text: String(text) }).then(() => undefined),
  };
}
