// How long the clients screens take from an answer to its paint, in headless Chromium: the
// clients card from List's answer to all thirteen rows painted, and the preview dialog of a
// batch that writes `models` models from PreviewImport's answer to every line painted. The
// test host serves the built page; the shell's bridge is played by bench/agents_bridge.mjs,
// which holds the answer back until the clock starts. A benchmark, not a test: it prints, it
// never fails on a figure.
//
// usage: node bench/agents_bench.mjs <quorvex-testhost> [runs] [models]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { agentsBridge } from './agents_bridge.mjs';

const [hostProgram, runsArg, modelsArg] = process.argv.slice(2);
if (!hostProgram) {
  console.error('usage: node bench/agents_bench.mjs <quorvex-testhost> [runs] [models]');
  process.exit(2);
}
const runs = Number(runsArg ?? 10);
const models = Number(modelsArg ?? 500);

const data = mkdtempSync(join(tmpdir(), 'quorvex-agents-bench-'));
const host = spawn(hostProgram, ['--relay=approve'], { env: { ...process.env, QUORVEX_TOOLKIT_DATA: data }, stdio: ['ignore', 'pipe', 'inherit'] });
const { origin } = await new Promise((resolve) => createInterface({ input: host.stdout }).once('line', (l) => resolve(JSON.parse(l))));

// Resolves to the time from the held answer to the first frame in which `selector` matches
// `count` elements.
function paintAfterRelease(page, method, selector, count) {
  return page.evaluate(
    ([method, selector, count]) =>
      new Promise((resolve) => {
        const painted = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - window.__answeredAt), 0));
        new MutationObserver((_, observer) => {
          if (document.querySelectorAll(selector).length < count) return;
          observer.disconnect();
          painted();
        }).observe(document.body, { childList: true, subtree: true });
        window.__release(method);
      }),
    [method, selector, count],
  );
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--no-first-run'] });
const cards = [];
const previews = [];
let lines = 0;
for (let i = 0; i < runs; i++) {
  const context = await browser.newContext({ viewport: { width: 1240, height: 800 } });
  await context.addInitScript(agentsBridge, { models });
  await context.addInitScript(() => {
    localStorage.setItem('quorvex-toolkit.desktop-shortcut-prompt-seen', '1');
    window.__hold('Agents.List');
  });
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await page.locator('.agents-empty').waitFor();
  cards.push(await paintAfterRelease(page, 'Agents.List', '.agent-row', 13));

  await page.locator('[data-agent="codex"]').getByRole('button', { name: '导入密钥' }).click();
  await page.locator('[data-screen="import"] select[name="key"]').selectOption({ index: 1 });
  await page.locator('[data-screen="import"] select[name="model-codex"]').waitFor();
  await page.evaluate(() => window.__hold('Agents.PreviewImport'));
  await page.getByRole('button', { name: '预览写入' }).click();
  // The batch's three files, with every line (three per model in two of them, and four more).
  lines = models * 6 + 4;
  previews.push(await paintAfterRelease(page, 'Agents.PreviewImport', '.preview-dialog .preview-file', 3));
  await context.close();
}
await browser.close();
host.kill('SIGTERM');
rmSync(data, { recursive: true, force: true });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (what, xs, target) =>
  console.log(`${what}: median ${median(xs).toFixed(1)} ms, best ${Math.min(...xs).toFixed(1)} ms, worst ${Math.max(...xs).toFixed(1)} ms over ${runs} loads (target: ${target})`);
line('clients card, List answered to 13 rows painted', cards, 'under 100 ms');
line(`preview dialog of a ${models}-model batch (${lines} lines), answered to every line painted`, previews, 'under 100 ms');
