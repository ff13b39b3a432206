// The usage page with 720 hourly points (thirty days by the hour) in headless Chromium: the time
// from the trend's answer reaching the page to the first paint of the chart with every bar. The
// page is built on its own (bench/usage-page) and served to the browser from memory. A benchmark,
// not a test: it prints, it never fails on a figure.
//
// usage: node bench/usage_bench.mjs [runs]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const runs = Number(process.argv[2] ?? 15);
const here = (path) => fileURLToPath(new URL(path, import.meta.url));

const out = mkdtempSync(join(tmpdir(), 'quorvex-usage-bench-'));
await build({
  configFile: here('../vite.config.ts'),
  root: here('./usage-page'),
  base: './',
  logLevel: 'warn',
  build: { outDir: out, emptyOutDir: true },
});

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
const ORIGIN = 'http://usage-bench.invalid';
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--no-first-run'] });
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// "first": the page's first answer is the long series; "switch": the page shows a day, then the
// user picks 30 days (the formatters and the page's code are warm, as in the running program).
for (const [mode, locale] of [['first', 'zh-CN'], ['switch', 'zh-CN'], ['switch', 'en']]) {
  const figures = [];
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1240, height: 800 } });
    await context.route(`${ORIGIN}/**`, (route) => {
      const path = new URL(route.request().url()).pathname;
      const file = join(out, path === '/' ? 'index.html' : path);
      try {
        route.fulfill({ body: readFileSync(file), contentType: TYPES[extname(file)] ?? 'application/octet-stream' });
      } catch {
        route.fulfill({ status: 404, body: '' });
      }
    });
    const page = await context.newPage();
    await page.goto(`${ORIGIN}/?locale=${locale}&mode=${mode}`);
    if (mode === 'switch') {
      await page.locator('.usage-bar').first().waitFor();
      await page.locator('.segmented button').nth(3).click();
    }
    await page.waitForFunction(() => window.__painted !== undefined);
    figures.push(await page.evaluate(() => window.__painted - window.__answered));
    await context.close();
  }
  console.log(`usage page, 720 hourly points, ${mode} answer, ${locale}: data to paint median ${median(figures).toFixed(1)} ms, worst ${Math.max(...figures).toFixed(1)} ms over ${runs} loads (target: under 100 ms)`);
}
await browser.close();
rmSync(out, { recursive: true, force: true });
