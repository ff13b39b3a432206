// What the walks through the page in headless Chromium share: the browser they start, waiting on
// a condition, and a home with the user's own Codex settings. Every wait is on a condition; its
// limit only stops a run that would hang, and is far above what a step needs even on two busy
// cores.
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const WAIT = 180_000;
export const CHROMIUM = '/usr/bin/chromium';
export const FLAGS = ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];

export function fail(message) {
  throw new Error(message);
}

// Resolves to the first truthy value `probe` gives, asked again every 100 ms.
export async function waitFor(what, probe, timeoutMs = WAIT) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A home folder holding the user's own Codex settings, and a bin folder whose "codex" answers
// --version as the real one does, so that the program finds an installed Codex to connect.
export const CODEX_CONFIG = '# my own settings\nmodel = "o3"\napproval_policy = "on-request"\n\n[projects."/srv/work"]\ntrust_level = "trusted"\n';
export function codexHome(prefix) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  mkdirSync(join(home, '.codex'));
  writeFileSync(join(home, '.codex', 'config.toml'), CODEX_CONFIG);
  mkdirSync(join(home, 'bin'));
  writeFileSync(join(home, 'bin', 'codex'), '#!/bin/sh\necho "codex-cli 0.60.1"\n');
  chmodSync(join(home, 'bin', 'codex'), 0o755);
  const env = { HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local', 'share'), CODEX_HOME: '', PATH: `${join(home, 'bin')}:${process.env.PATH}` };
  return { home, env, config: () => readFileSync(join(home, '.codex', 'config.toml'), 'utf8') };
}

// The colour of the start screen at `address`, painted in a context of its own (`options`, with
// `prepare` run on it first) before the page's module runs: here it never does.
export async function startScreenColour(browser, address, { options = {}, prepare = async () => undefined, screenshot } = {}) {
  const context = await browser.newContext(options);
  try {
    await prepare(context);
    await context.route('**/assets/app.js', (route) => route.abort());
    const page = await context.newPage();
    await page.goto(address);
    const colour = await page.evaluate(() => getComputedStyle(document.querySelector('.boot-screen')).backgroundColor);
    if (screenshot) await page.screenshot({ path: screenshot });
    return colour;
  } finally {
    await context.close();
  }
}
