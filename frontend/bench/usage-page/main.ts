// The usage page alone, over a transport that answers at once. With "?mode=first" the page's
// first trend is the 720 hourly points; with "?mode=switch" it starts on a day (24 points, as a
// visit to the page would) and the bench then picks "30 days", answered with the 720 points.
// It records when that trend answer was handed over and when the first frame after the chart
// shows all 720 bars was painted.
import { createApp, h } from 'vue';
import { useTransport, type Transport } from '../../src/call/transport';
import { locale } from '../../src/i18n';
import UsageView from '../../src/views/usage/UsageView.vue';
import '../../src/style.css';

declare global {
  interface Window {
    __answered?: number;
    __painted?: number;
  }
}

const HOURS = 720;
const start = Date.UTC(2026, 10, 16);
const pad = (n: number) => String(n).padStart(2, '0');
function hourText(i: number): string {
  const d = new Date(start + i * 3_600_000);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:00`;
}
const trend = {
  timezone: 'Asia/Shanghai',
  granularity: 'hour',
  start_date: '2026-11-16',
  end_date: '2026-12-15',
  points: Array.from({ length: HOURS }, (_, i) => ({ date: hourText(i), actual_cost: i % 5 === 3 ? 0 : ((i * 37) % 23) * 0.41 })),
};
const requests = {
  items: Array.from({ length: 20 }, (_, i) => ({
    id: 1000 - i,
    created_at: new Date(start + (HOURS - i) * 3_600_000).toISOString(),
    api_key_id: 1 + (i % 2),
    api_key_name: i % 4 === 1 ? '' : 'laptop',
    model: 'claude-sonnet-4-5',
    input_tokens: 1200 + i * 311,
    output_tokens: 90 + i * 47,
    cache_read_tokens: 24000,
    cache_creation_tokens: 512,
    actual_cost: 0.0123 + i * 0.00071,
    duration_ms: i % 6 === 4 ? null : 800 + i * 613,
  })),
  page: 1,
  total: 480,
  has_more: true,
  timezone: 'Asia/Shanghai',
};

const search = new URLSearchParams(location.search);
const firstIsLong = search.get('mode') !== 'switch';
const day = { ...trend, start_date: '2026-12-15', points: trend.points.slice(-24) };

const transport: Transport = {
  call(name, args) {
    if (name.endsWith('.UsageRequests')) return Promise.resolve(requests);
    const long = firstIsLong || args[0] === '30d';
    return Promise.resolve().then(() => {
      if (long) window.__answered = performance.now();
      return long ? trend : day;
    });
  },
  on: () => () => {},
  clipboard: () => Promise.resolve(),
  setTitle: () => Promise.resolve(),
};

new MutationObserver((_, observer) => {
  if (document.querySelectorAll('.usage-bar').length < HOURS) return;
  observer.disconnect();
  requestAnimationFrame(() => setTimeout(() => (window.__painted = performance.now()), 0));
}).observe(document, { childList: true, subtree: true });

locale.value = (search.get('locale') as 'en' | 'zh-CN') ?? 'zh-CN';
useTransport(transport);
const keys = [
  { id: 1, name: 'laptop', group: 'default' },
  { id: 2, name: 'ci-runner', group: '' },
];
createApp({ render: () => h('main', { class: 'main-area' }, [h(UsageView, { keys, keyId: 0 })]) }).mount('#app');
