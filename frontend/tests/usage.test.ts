import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, KeepAlive, nextTick, ref } from 'vue';
import UsageView from '../src/views/usage/UsageView.vue';
import { locale } from '../src/i18n';
import { axisLabels, requestTime, zoneLabel } from '../src/usage/display';
import { CACHE_LIMIT, createUsageStore, provideUsageStore, USAGE_STORE, type UsageRequestsPage, type UsageTrend } from '../src/usage/loader';
import { deferred, flush, installStub, type StubTransport } from './stub';

const KEYS = [
  { id: 1, name: 'laptop', group: 'default' },
  { id: 2, name: 'ci', group: '' },
];

function trendOf(points: [string, number][], extra: Partial<UsageTrend> = {}): UsageTrend {
  return {
    timezone: 'Asia/Shanghai',
    granularity: 'day',
    start_date: '2026-12-09',
    end_date: '2026-12-15',
    points: points.map(([date, actual_cost]) => ({ date, actual_cost })),
    ...extra,
  };
}

const REQUEST = {
  id: 7,
  created_at: '2026-12-15T06:07:08Z',
  api_key_id: 1,
  api_key_name: 'laptop',
  model: 'claude-sonnet-4',
  input_tokens: 1200,
  output_tokens: 340,
  cache_read_tokens: 5000,
  cache_creation_tokens: 0,
  actual_cost: 0.01234567,
  duration_ms: 1530 as number | null,
};

function pageOf(items: (typeof REQUEST)[], extra: Partial<UsageRequestsPage> = {}): UsageRequestsPage {
  return { items, page: 1, total: items.length, has_more: false, timezone: 'Asia/Shanghai', ...extra };
}

// Answers every usage call with these records and keeps the arguments of each.
function scriptUsage(stub: StubTransport, trend: (args: unknown[]) => unknown, requests: (args: unknown[]) => unknown) {
  stub.answer('Account.UsageTrend', trend).answer('Account.UsageRequests', requests);
}

const trendCalls = (stub: StubTransport) => stub.called('Account.UsageTrend').map((c) => c.args);
const requestCalls = (stub: StubTransport) => stub.called('Account.UsageRequests').map((c) => c.args);

function mountUsage(props: { keys?: typeof KEYS; keyId?: number } = {}) {
  return mount(UsageView, { props: { keys: KEYS, keyId: 0, ...props } });
}

type Wrapper = ReturnType<typeof mountUsage>;

const button = (wrapper: Wrapper, text: string) => {
  const found = wrapper.findAll('button').find((b) => b.text() === text);
  if (!found) throw new Error(`no button "${text}" in ${wrapper.html()}`);
  return found;
};

const cells = (wrapper: Wrapper) => wrapper.findAll('tbody tr').map((r) => r.findAll('td').map((c) => c.text()));

beforeEach(() => {
  locale.value = 'en';
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-12-15T08:00:00Z'));
});
afterEach(() => {
  vi.useRealTimers();
  locale.value = 'zh-CN';
});

describe('the usage caches', () => {
  it('shows an answer again within a minute without a call, and calls once it is older', async () => {
    const stub = installStub();
    scriptUsage(
      stub,
      ([period]) => trendOf([[`2026-12-15`, period === 'today' ? 1 : 2]]),
      () => pageOf([REQUEST]),
    );
    const wrapper = mountUsage();
    await flush();
    vi.advanceTimersByTime(30_000);
    await button(wrapper, 'Last 7 days').trigger('click');
    await flush();
    vi.advanceTimersByTime(29_000);
    await button(wrapper, 'Today').trigger('click');
    await flush();
    expect(trendCalls(stub)).toEqual([
      ['today', 0],
      ['7d', 0],
    ]);
    expect(wrapper.find('.usage-total').text()).toBe('¥1.00');

    // The first answer is now older than a minute; the second is still fresh.
    vi.advanceTimersByTime(2_000);
    await button(wrapper, 'Last 7 days').trigger('click');
    await flush();
    await button(wrapper, 'Today').trigger('click');
    await flush();
    expect(trendCalls(stub)).toEqual([
      ['today', 0],
      ['7d', 0],
      ['today', 0],
    ]);
    expect(requestCalls(stub)).toEqual([
      ['today', 0, 1],
      ['7d', 0, 1],
      ['today', 0, 1],
    ]);
  });

  it('refresh calls again for the current period and key only, back on page 1', async () => {
    const stub = installStub();
    scriptUsage(
      stub,
      () => trendOf([['2026-12-15', 1]]),
      ([, , page]) => pageOf([{ ...REQUEST, id: Number(page) }], { page: Number(page), has_more: true }),
    );
    const wrapper = mountUsage();
    await flush();
    await button(wrapper, 'Yesterday').trigger('click');
    await flush();
    await button(wrapper, 'Next').trigger('click');
    await flush();
    expect(wrapper.find('.usage-pages').text()).toContain('Page 2');

    await button(wrapper, 'Refresh').trigger('click');
    await flush();
    expect(wrapper.find('.usage-pages').text()).toContain('Page 1');
    await button(wrapper, 'Today').trigger('click');
    await flush();
    expect(trendCalls(stub)).toEqual([
      ['today', 0],
      ['yesterday', 0],
      ['yesterday', 0],
    ]);
    expect(requestCalls(stub)).toEqual([
      ['today', 0, 1],
      ['yesterday', 0, 1],
      ['yesterday', 0, 2],
      ['yesterday', 0, 1],
    ]);
  });

  it('keeps the 64 latest answers and evicts the oldest inserted one', async () => {
    const store = createUsageStore();
    let calls = 0;
    const fetch = () => {
      calls++;
      return Promise.resolve(pageOf([]));
    };
    const loadPage = async (n: number) => {
      store.requests.load(`today:0:${n}`, fetch, () => undefined);
      await flush();
    };
    for (let n = 1; n <= CACHE_LIMIT + 1; n++) await loadPage(n);
    expect(store.requests.cache.size).toBe(CACHE_LIMIT);
    expect(calls).toBe(CACHE_LIMIT + 1);
    await loadPage(2);
    expect(calls).toBe(CACHE_LIMIT + 1);
    await loadPage(1);
    expect(calls).toBe(CACHE_LIMIT + 2);
  });

  it('shows only the latest call’s answer', async () => {
    const stub = installStub();
    const slow = deferred<UsageTrend>();
    scriptUsage(
      stub,
      ([period]) => (period === 'today' ? slow.promise : trendOf([['2026-12-15', 3]])),
      () => pageOf([]),
    );
    const wrapper = mountUsage();
    await button(wrapper, 'Last 30 days').trigger('click');
    await flush();
    slow.resolve(trendOf([['2026-12-15', 9]]));
    await flush();
    expect(wrapper.find('.usage-total').text()).toBe('¥3.00');
  });

  it('drops the running calls while hidden and loads again when shown', async () => {
    const stub = installStub();
    const first = deferred<UsageTrend>();
    let answer: () => unknown = () => first.promise;
    scriptUsage(stub, () => answer(), () => pageOf([]));
    const shown = ref(true);
    const Other = defineComponent({ render: () => h('p', 'other page') });
    let store!: ReturnType<typeof createUsageStore>;
    const Host = defineComponent({
      setup() {
        store = provideUsageStore();
        return () => h(KeepAlive, null, [shown.value ? h(UsageView, { keys: KEYS, keyId: 0 }) : h(Other)]);
      },
    });
    mount(Host);
    await flush();
    shown.value = false;
    await nextTick();
    expect(store.trend.loading.value).toBe(false);
    first.resolve(trendOf([['2026-12-15', 5]]));
    await flush();
    expect(store.trend.value.value).toBeNull();

    answer = () => trendOf([['2026-12-15', 6]]);
    shown.value = true;
    await flush();
    expect(trendCalls(stub)).toHaveLength(2);
    expect(store.trend.value.value?.points?.[0]?.actual_cost).toBe(6);
  });

  it('drops its running calls while an owner’s v-show hides it, and loads when it shows again', async () => {
    // The page learns of a v-show from the size of its box; the test plays the observer.
    let report: (width: number) => void = () => undefined;
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: (entries: { contentRect: { width: number; height: number } }[]) => void) {
          report = (width) => callback([{ contentRect: { width, height: width } }]);
        }
        observe() {}
        disconnect() {}
      },
    );
    const stub = installStub();
    const first = deferred<UsageTrend>();
    let answer: () => unknown = () => first.promise;
    scriptUsage(stub, () => answer(), () => pageOf([]));
    const wrapper = mountUsage();
    report(800);
    await flush();
    report(0);
    first.resolve(trendOf([['2026-12-15', 5]]));
    await flush();
    expect(wrapper.find('.usage-total').exists()).toBe(false);
    expect(trendCalls(stub)).toHaveLength(1);

    answer = () => trendOf([['2026-12-15', 6]]);
    report(800);
    report(801);
    await flush();
    expect(trendCalls(stub)).toHaveLength(2);
    expect(wrapper.find('.usage-total').text()).toBe('¥6.00');
    vi.unstubAllGlobals();
  });

  it('keeps one account’s answers in its own store', async () => {
    const stub = installStub();
    let owner = 'first';
    scriptUsage(stub, () => trendOf([['2026-12-15', owner === 'first' ? 1 : 2]]), () => pageOf([]));
    const mountFor = (store = createUsageStore()) =>
      mount(UsageView, { props: { keys: KEYS, keyId: 0 }, global: { provide: { [USAGE_STORE as symbol]: store } } });
    const first = mountFor();
    await flush();
    first.unmount();
    owner = 'second';
    const second = mountFor();
    await flush();
    expect(second.find('.usage-total').text()).toBe('¥2.00');
    expect(trendCalls(stub)).toHaveLength(2);
  });
});

describe('the usage page', () => {
  it('reports a need-login failure to its owner and shows other failures in place', async () => {
    const stub = installStub();
    stub.fail('Account.UsageTrend', 'account: usage: need_login').fail('Account.UsageRequests', 'usage_unavailable');
    const wrapper = mountUsage();
    await flush();
    expect(wrapper.emitted('need-login')).toHaveLength(1);
    expect(wrapper.find('.usage-requests [role="alert"]').text()).toBe('Usage statistics are unavailable on the server.');

    stub.fail('Account.UsageTrend', 'boom').fail('Account.UsageRequests', 'boom');
    await button(wrapper, 'Refresh').trigger('click');
    await flush();
    expect(wrapper.find('.usage-trend [role="alert"]').text()).toBe('Could not load usage. Refresh to try again.');
    expect(wrapper.find('.usage-requests [role="alert"]').text()).toBe('Could not load requests. Refresh to try again.');

    // A request that never reached the program is no failure of the usage statistics.
    const dropped = 'The request did not reach Quorvex Toolkit. Try again in a moment.';
    stub.fail('Account.UsageTrend', `${dropped}: dropped`).fail('Account.UsageRequests', `${dropped}: dropped`);
    await button(wrapper, 'Refresh').trigger('click');
    await flush();
    expect(wrapper.find('.usage-trend [role="alert"]').text()).toBe(dropped);
    expect(wrapper.find('.usage-requests [role="alert"]').text()).toBe(dropped);
  });

  const trends: {
    name: string;
    trend: UsageTrend;
    heights: string[];
    axis: [string, string][];
    detail: string;
    foot: string;
  }[] = [
    {
      name: 'one point',
      trend: trendOf([['2026-12-15', 0.5]], { start_date: '2026-12-15', end_date: '2026-12-15' }),
      heights: ['100%'],
      axis: [['12/15', '0%']],
      detail: 'Peak ¥0.50',
      foot: '2026-12-15',
    },
    {
      name: 'a peak of 0',
      trend: trendOf([
        ['2026-12-14', 0],
        ['2026-12-15', 0],
      ]),
      heights: ['0%', '0%'],
      axis: [
        ['12/14', '0%'],
        ['12/15', '100%'],
      ],
      detail: 'No spending in this period.',
      foot: '2026-12-09 to 2026-12-15',
    },
    {
      name: 'hours of a day so far',
      trend: trendOf(
        [
          ['2026-12-15 00:00', 1],
          ['2026-12-15 01:00', 4],
          ['2026-12-15 02:00', 2],
        ],
        { granularity: 'hour', start_date: '2026-12-15', end_date: '2026-12-15' },
      ),
      heights: ['25%', '100%', '50%'],
      axis: [
        ['00:00', '0%'],
        ['02:00', '100%'],
      ],
      detail: 'Hourly peak ¥4.00',
      foot: '2026-12-15',
    },
    {
      name: 'a date that is no date',
      trend: trendOf([['someday', 1]]),
      heights: ['100%'],
      axis: [['someday', '0%']],
      detail: 'Peak ¥1.00',
      foot: '2026-12-09 to 2026-12-15',
    },
  ];
  it.each(trends)('draws the chart of $name', async ({ trend, heights, axis, detail, foot }) => {
    const stub = installStub();
    scriptUsage(stub, () => trend, () => pageOf([]));
    const wrapper = mountUsage();
    await flush();
    expect(wrapper.findAll('.usage-bar span').map((s) => (s.element as HTMLElement).style.height)).toEqual(heights);
    expect(wrapper.findAll('.usage-axis span').map((s) => [s.text(), (s.element as HTMLElement).style.left])).toEqual(axis);
    expect(wrapper.find('.usage-detail').text()).toBe(detail);
    expect(wrapper.find('.usage-range').text()).toBe(foot);
  });

  it('details the hovered point, else the focused one', async () => {
    const stub = installStub();
    scriptUsage(
      stub,
      () =>
        trendOf([
          ['2026-12-14', 0.123456789],
          ['2026-12-15', 2],
        ]),
      () => pageOf([]),
    );
    const wrapper = mountUsage();
    await flush();
    const bars = wrapper.findAll('.usage-bar');
    expect(bars[0].attributes('aria-label')).toBe('Dec 14, 2026: ¥0.12345679');
    await bars[1].trigger('focusin');
    await bars[0].trigger('mouseover');
    expect(wrapper.find('.usage-detail').text()).toBe('Dec 14, 2026 · ¥0.12345679');
    expect(bars[0].classes()).toContain('current');
    await wrapper.find('.usage-chart').trigger('mouseleave');
    expect(wrapper.find('.usage-detail').text()).toBe('Dec 15, 2026 · ¥2.00');
    await bars[1].trigger('focusout');
    expect(wrapper.find('.usage-detail').text()).toBe('Peak ¥2.00');
  });

  it('lists the requests with their display rules', async () => {
    const stub = installStub();
    const items = [
      REQUEST,
      { ...REQUEST, id: 8, api_key_name: '', api_key_id: 2, model: '', duration_ms: null },
      { ...REQUEST, id: 9, api_key_name: '', api_key_id: 44, model: '<b>x</b>', duration_ms: 250 },
    ];
    scriptUsage(stub, () => trendOf([]), () => pageOf(items, { total: null }));
    const wrapper = mountUsage();
    await flush();
    expect(cells(wrapper)).toEqual([
      ['12/15, 14:07:08', 'laptop', 'claude-sonnet-4', 'In 1,200 / out 340', 'Read 5,000 / write 0', '¥0.01234567', '1.53s'],
      ['12/15, 14:07:08', 'ci', '—', 'In 1,200 / out 340', 'Read 5,000 / write 0', '¥0.01234567', '—'],
      ['12/15, 14:07:08', 'Key #44', '<b>x</b>', 'In 1,200 / out 340', 'Read 5,000 / write 0', '¥0.01234567', '0.25s'],
    ]);
    expect(wrapper.find('tbody b').exists()).toBe(false);
    expect(wrapper.find('.usage-count').exists()).toBe(false);
    expect(wrapper.find('.usage-pages').exists()).toBe(false);
  });

  const pagings: { name: string; page: Partial<UsageRequestsPage>; count: string | null; next: boolean }[] = [
    { name: 'an empty page', page: { items: [], total: 0 }, count: 'Requests: 0', next: false },
    { name: 'a first page of more', page: { total: 80, has_more: true }, count: 'Requests: 80', next: true },
    { name: 'no list at all', page: { items: null, total: null }, count: null, next: false },
  ];
  it.each(pagings)('counts and pages $name', async ({ page, count, next }) => {
    const stub = installStub();
    scriptUsage(stub, () => trendOf([]), () => pageOf([REQUEST], page));
    const wrapper = mountUsage();
    await flush();
    expect(wrapper.find('.usage-count').exists() ? wrapper.find('.usage-count').text() : null).toBe(count);
    expect(wrapper.find('.usage-pages').exists()).toBe(next);
    if (!page.items?.length && page.items !== undefined) expect(wrapper.text()).toContain('No requests in this period.');
    if (next) {
      expect(button(wrapper, 'Previous').attributes('disabled')).toBeDefined();
      expect(button(wrapper, 'Next').attributes('disabled')).toBeUndefined();
    }
  });

  it('returns to all keys when the chosen key disappears', async () => {
    const stub = installStub();
    scriptUsage(stub, () => trendOf([]), () => pageOf([]));
    const wrapper = mountUsage({ keyId: 2 });
    await flush();
    expect(wrapper.find('.usage-scope').text()).toBe('Key · ci');
    expect(trendCalls(stub)).toEqual([['today', 2]]);
    await wrapper.setProps({ keys: [KEYS[0]] });
    expect(wrapper.emitted('update:keyId')).toEqual([[0]]);
    await wrapper.setProps({ keyId: 0 });
    await flush();
    expect(wrapper.find('.usage-scope').text()).toBe('All keys of the account');
    expect(trendCalls(stub)).toEqual([
      ['today', 2],
      ['today', 0],
    ]);
  });
});

describe('the relay’s time zones', () => {
  const local = (text: string) =>
    new Intl.DateTimeFormat('en', { month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' }).format(
      new Date(text),
    );
  const zones: { zone: string; time: string }[] = [
    { zone: 'Asia/Shanghai', time: '12/15, 14:07:08' },
    { zone: 'America/New_York', time: '12/15, 01:07:08' },
    { zone: 'UTC', time: '12/15, 06:07:08' },
    { zone: 'Local', time: local(REQUEST.created_at) },
    { zone: 'Mars/Olympus_Mons', time: local(REQUEST.created_at) },
    { zone: 'UTC+8', time: local(REQUEST.created_at) },
    { zone: '', time: local(REQUEST.created_at) },
  ];
  it.each(zones)('formats a request time in the zone "$zone" or else the local one', ({ zone, time }) => {
    expect(requestTime(REQUEST.created_at, zone)).toBe(time);
  });

  it('shows a time that is no time as the relay wrote it', () => {
    expect(requestTime('yesterday-ish', 'Asia/Shanghai')).toBe('yesterday-ish');
  });

  const labels: { zone: string; label: string }[] = [
    { zone: 'Asia/Shanghai', label: 'Asia/Shanghai (GMT+8)' },
    { zone: 'Mars/Olympus_Mons', label: 'Mars/Olympus_Mons' },
    { zone: 'Local', label: Intl.DateTimeFormat().resolvedOptions().timeZone },
  ];
  it.each(labels)('names the zone "$zone" in the footer', ({ zone, label }) => {
    expect(zoneLabel(zone)).toBe(label);
  });

  it('keeps the table when the page names an unknown zone', async () => {
    const stub = installStub();
    scriptUsage(
      stub,
      () => trendOf([['2026-12-15', 1]], { timezone: 'Nowhere/Atlantis' }),
      () => pageOf([REQUEST], { timezone: 'Nowhere/Atlantis' }),
    );
    const wrapper = mountUsage();
    await flush();
    expect(cells(wrapper)[0][0]).toBe(local(REQUEST.created_at));
    expect(wrapper.find('.usage-zone').text()).toBe('Time zone: Nowhere/Atlantis');
  });
});

describe('the axis of a short hourly series', () => {
  const series: { count: number; indices: number[] }[] = [
    { count: 1, indices: [0] },
    { count: 5, indices: [0, 4] },
    { count: 7, indices: [0, 6] },
    { count: 13, indices: [0, 6, 12] },
    { count: 18, indices: [0, 6, 12, 17] },
    { count: 19, indices: [0, 6, 12, 18] },
    { count: 24, indices: [0, 6, 12, 18, 23] },
    { count: 720, indices: [0, 6, 12, 18, 719] },
  ];
  it.each(series)('labels $count hours at $indices', ({ count, indices }) => {
    expect(axisLabels(count, true).map((a) => a.index)).toEqual(indices);
  });
});
