// The usage page's data: one loader for the spending trend and one for the request pages, each
// with a short-lived cache so that going back and forth between periods or keys costs no call.
// Only the latest load of a loader may change what it shows.
//
// The caches hold one account's usage, so they live in a store the signed-in workspace owns:
// it calls provideUsageStore() once in its setup, so the page can be shown, hidden (KeepAlive)
// or even unmounted and mounted again without losing its period, page or cache. The store, and
// with it every cached answer, goes away with the workspace when the user signs out, so a
// second account never sees the first one's figures. A page with no provider keeps its own.
import { provide, ref, shallowRef, type InjectionKey, type Ref, type ShallowRef } from 'vue';
import { errorCode, type ErrorCode } from '../call/errors';
import type { UsageRequestsPage, UsageTrend } from '../call/records';
import { Latest } from '../latest';

export type { UsagePoint, UsageRequest, UsageRequestsPage, UsageTrend } from '../call/records';

export const CACHE_TTL_MS = 60_000;
export const CACHE_LIMIT = 64;

export type Period = 'today' | 'yesterday' | '7d' | '30d';
export const PERIODS: readonly Period[] = ['today', 'yesterday', '7d', '30d'];

interface Cached<T> {
  value: T;
  expiry: number;
}

export class Loader<T> {
  // Insertion-ordered: the first entry is the oldest one stored.
  readonly cache = new Map<string, Cached<T>>();
  readonly value: ShallowRef<T | null> = shallowRef(null);
  readonly loading = ref(false);
  readonly error = ref<ErrorCode | ''>('');
  private readonly requests = new Latest();
  private lastKey = '';

  // Shows the answer for `key`, from the cache while it is fresh, else from `fetch`. A failure
  // that says the session ended goes to `onNeedLogin` instead of the error.
  load(key: string, fetch: () => Promise<T>, onNeedLogin: () => void): void {
    this.requests.drop();
    this.error.value = '';
    if (key !== this.lastKey) this.value.value = null;
    this.lastKey = key;

    const cached = this.cache.get(key);
    if (cached && cached.expiry > Date.now()) {
      this.value.value = cached.value;
      this.loading.value = false;
      return;
    }
    this.cache.delete(key);
    this.loading.value = true;
    const current = this.requests.next();
    fetch().then(
      (value) => {
        if (!current()) return;
        this.value.value = value;
        this.store(key, value);
        this.settle();
      },
      (failure: unknown) => {
        if (!current()) return;
        const code = errorCode(failure);
        if (code === 'need_login') onNeedLogin();
        else this.error.value = code;
        this.settle();
      },
    );
  }

  invalidate(prefix: string): void {
    for (const key of [...this.cache.keys()]) {
      if (key.startsWith(prefix)) this.cache.delete(key);
    }
  }

  // Forgets the running call; what is shown stays.
  discard(): void {
    this.requests.drop();
    this.loading.value = false;
  }

  private store(key: string, value: T): void {
    this.cache.delete(key);
    this.cache.set(key, { value, expiry: Date.now() + CACHE_TTL_MS });
    if (this.cache.size > CACHE_LIMIT) this.cache.delete(this.cache.keys().next().value!);
  }

  private settle(): void {
    this.requests.drop();
    this.loading.value = false;
  }
}

// What the page keeps between visits: the period, the requests page and both loaders.
export interface UsageStore {
  period: Ref<Period>;
  page: Ref<number>;
  trend: Loader<UsageTrend>;
  requests: Loader<UsageRequestsPage>;
}

export function createUsageStore(): UsageStore {
  return { period: ref<Period>('today'), page: ref(1), trend: new Loader(), requests: new Loader() };
}

export const USAGE_STORE: InjectionKey<UsageStore> = Symbol('usage store');

// For the signed-in workspace's setup: one store for the pages below it.
export function provideUsageStore(): UsageStore {
  const store = createUsageStore();
  provide(USAGE_STORE, store);
  return store;
}

// Cache keys: the period and the key id, then "trend" or the page number.
export const cachePrefix = (period: Period, keyId: number) => `${period}:${keyId}:`;
export const trendKey = (period: Period, keyId: number) => `${cachePrefix(period, keyId)}trend`;
export const requestsKey = (period: Period, keyId: number, page: number) => `${cachePrefix(period, keyId)}${page}`;
