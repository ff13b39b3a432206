// The page's figures: the built bundle's size (gzipped, as a download would carry it) and the
// time from navigation to the first paint of the sign-in screen in headless Chromium, served by
// the test host with the real services. A benchmark, not a test: it prints, it never fails on a
// figure.
//
// usage: node bench/ui_bench.mjs <quorvex-testhost> <dist-dir> [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { createInterface } from 'node:readline';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const [hostProgram, dist, runsArg] = process.argv.slice(2);
if (!hostProgram || !dist) {
  console.error('usage: node bench/ui_bench.mjs <quorvex-testhost> <dist-dir> [runs]');
  process.exit(2);
}
const runs = Number(runsArg ?? 15);

const files = (dir) => readdirSync(dir).flatMap((n) => (statSync(join(dir, n)).isDirectory() ? files(join(dir, n)) : [join(dir, n)]));
const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
console.log('bundle (raw / gzipped):');
for (const file of files(dist).sort()) {
  const data = readFileSync(file);
  console.log(`  ${relative(dist, file).padEnd(26)} ${kib(data.length).padStart(10)} ${kib(gzipSync(data, { level: 9 }).length).padStart(10)}`);
}
const js = files(dist).filter((f) => f.endsWith('.js'));
const jsGzip = js.reduce((sum, f) => sum + gzipSync(readFileSync(f), { level: 9 }).length, 0);
console.log(`JavaScript gzipped: ${kib(jsGzip)} (target: under 150 KiB)`);

const data = mkdtempSync(join(tmpdir(), 'quorvex-ui-bench-'));
const host = spawn(hostProgram, ['--relay=approve'], { env: { ...process.env, QUORVEX_TOOLKIT_DATA: data }, stdio: ['ignore', 'pipe', 'inherit'] });
const { origin, token } = await new Promise((resolve) => createInterface({ input: host.stdout }).once('line', (l) => resolve(JSON.parse(l))));

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--no-first-run'] });
const paints = [];
const contentful = [];
for (let i = 0; i < runs; i++) {
  const context = await browser.newContext({ viewport: { width: 1240, height: 800 } });
  await context.addInitScript((t) => {
    window.__quorvexTestHost = { token: t };
    // The first frame after the sign-in button exists is the sign-in screen's first paint.
    new MutationObserver((_, observer) => {
      if (!document.querySelector('.sign-in button.primary')) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => (window.__signInPainted = performance.now()), 0));
    }).observe(document, { childList: true, subtree: true });
  }, token);
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.__signInPainted !== undefined);
  paints.push(await page.evaluate(() => window.__signInPainted));
  contentful.push(await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN));
  await context.close();
}
await browser.close();
host.kill('SIGTERM');
rmSync(data, { recursive: true, force: true });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`first contentful paint: median ${median(contentful).toFixed(0)} ms over ${runs} loads`);
console.log(`sign-in screen painted: median ${median(paints).toFixed(0)} ms, worst ${Math.max(...paints).toFixed(0)} ms over ${runs} loads (target: under 300 ms)`);
