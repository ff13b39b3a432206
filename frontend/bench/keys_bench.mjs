// How long the keys page takes from its data to its paint with 500 keys, in headless Chromium.
// The test host serves the built page; the shell's bridge is played by an injected transport,
// which holds the account overview back until the clock starts. A benchmark, not a test: it
// prints, it never fails on a figure.
//
// usage: node bench/keys_bench.mjs <quorvex-testhost> [runs] [keys]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const [hostProgram, runsArg, keysArg] = process.argv.slice(2);
if (!hostProgram) {
  console.error('usage: node bench/keys_bench.mjs <quorvex-testhost> [runs] [keys]');
  process.exit(2);
}
const runs = Number(runsArg ?? 10);
const keyCount = Number(keysArg ?? 500);

const data = mkdtempSync(join(tmpdir(), 'quorvex-keys-bench-'));
const host = spawn(hostProgram, ['--relay=approve'], { env: { ...process.env, QUORVEX_TOOLKIT_DATA: data }, stdio: ['ignore', 'pipe', 'inherit'] });
const { origin } = await new Promise((resolve) => createInterface({ input: host.stdout }).once('line', (l) => resolve(JSON.parse(l))));

// Runs in the page before its script: a signed-in account whose overview waits for
// window.__releaseOverview(); every other call answers at once.
function bridge(count) {
  const statuses = ['active', 'active', 'active', 'inactive', 'expired'];
  const keys = Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    name: `key-${i + 1}`,
    group: i % 3 ? 'default' : 'claude',
    platform: '',
    tail: String(1000 + i).slice(-4),
    status: statuses[i % statuses.length],
    only: i % 7 === 0 ? 'codex' : '',
    groupId: i % 3 ? 1 : 2,
    quota: i % 2 ? 50 : 0,
    quotaUsed: i % 2 ? 12.5 : 0,
    rate_limit_5h: 0,
    rate_limit_1d: 0,
    rate_limit_7d: 0,
    expiresAt: i % 4 === 0 ? '2027-01-01T00:00:00Z' : null,
  }));
  let release;
  const overview = new Promise((resolve) => (release = resolve));
  window.__releaseOverview = () => {
    window.__dataAt = performance.now();
    release({ userId: 1024, email: 'bench@quorvex.example', username: 'bench', balance: 88.8, device: 'bench', keys });
  };
  const answers = {
    'Account.Status': () => ({ loggedIn: true, version: '1.0.0' }),
    'Account.Overview': () => overview,
    'Account.KeySpending': ([ids]) => Object.fromEntries(ids.map((id) => [id, { today_actual_cost: id / 100, total_actual_cost: id / 10 }])),
    'Updates.Status': () => ({ version: '1.0.0', enabled: false, rolledBack: false }),
  };
  window.quorvex = {
    call: (name, args) => {
      const method = name.slice(name.indexOf('/services.') + '/services.'.length);
      const answer = answers[method];
      return answer ? Promise.resolve(answer(args)) : Promise.resolve(null);
    },
    on: () => () => {},
    clipboard: () => Promise.resolve(),
    setTitle: () => Promise.resolve(),
  };
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--no-first-run'] });
const times = [];
const firsts = [];
const loops = [];
for (let i = 0; i < runs; i++) {
  const context = await browser.newContext({ viewport: { width: 1240, height: 800 } });
  await context.addInitScript(bridge, keyCount);
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await page.locator('[data-page-button="keys"]').click();
  await page.locator('.empty-card').waitFor();
  // A fixed amount of script work, to tell a busy machine from a slow page.
  loops.push(
    await page.evaluate(() => {
      const start = performance.now();
      let x = 0;
      for (let i = 0; i < 1e7; i++) x += i;
      return x > 0 ? performance.now() - start : 0;
    }),
  );
  const [first, all] = await page.evaluate(
    (count) =>
      new Promise((resolve) => {
        // The first frame after rows exist is the page's first paint with its data; the first
        // frame after the last row exists is the whole list's.
        const marks = [];
        const rows = () => document.querySelectorAll('[data-screen="keys"] .key-row[data-key-id]').length;
        const painted = () =>
          new Promise((done) => requestAnimationFrame(() => setTimeout(() => done(performance.now() - window.__dataAt), 0)));
        new MutationObserver((_, observer) => {
          const n = rows();
          if (n > 0 && marks.length === 0) marks.push(painted());
          if (n < count) return;
          observer.disconnect();
          marks.push(painted());
          Promise.all(marks).then(resolve);
        }).observe(document.body, { childList: true, subtree: true });
        window.__releaseOverview();
      }),
    keyCount,
  );
  firsts.push(first);
  times.push(all);
  await context.close();
}
await browser.close();
host.kill('SIGTERM');
rmSync(data, { recursive: true, force: true });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`calibration: 10 million additions take a median ${median(loops).toFixed(1)} ms in this browser`);
console.log(`keys page with ${keyCount} keys, data to first paint with rows: median ${median(firsts).toFixed(1)} ms, worst ${Math.max(...firsts).toFixed(1)} ms (target: under 100 ms)`);
console.log(`keys page with ${keyCount} keys, data to every row painted: median ${median(times).toFixed(1)} ms, best ${Math.min(...times).toFixed(1)} ms, worst ${Math.max(...times).toFixed(1)} ms over ${runs} loads`);
