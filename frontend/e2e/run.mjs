// The page end to end in real headless Chromium (Debian's, through playwright-core) against the
// test host, which serves the embedded tree with the real services and the project's fake relay.
// The relay's sign-in page is opened by a second browser page, as the system browser would.
// Screenshots go to the artifact folder. Prints "N passed, N failed" and fails when any failed.
//
// usage: node e2e/run.mjs <quorvex-testhost> <artifact-dir> [name filter, a regular expression]
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, utimesSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { CHROMIUM, CODEX_CONFIG, FLAGS, WAIT, codexHome, fail, startScreenColour, waitFor } from './common.mjs';

const [hostProgram, artifacts, only] = process.argv.slice(2);
if (!hostProgram || !artifacts) {
  console.error('usage: node e2e/run.mjs <quorvex-testhost> <artifact-dir>');
  process.exit(2);
}
mkdirSync(artifacts, { recursive: true });

const SIZES = [
  { width: 1240, height: 800 },
  { width: 880, height: 600 },
];
const CJK = /[\u3400-\u9fff]/;
const WINDOWS_AGENT = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36 Edg/156.0.0.0';
const THEMES = ['light', 'dark'];
const AXE_FILE = new URL('../node_modules/axe-core/axe.min.js', import.meta.url);

// Starts the host with its own data folder (and the environment `env` adds); resolves to
// {origin, token, relay, stop}.
function startHost(relayMode, env = {}) {
  const data = mkdtempSync(join(tmpdir(), 'quorvex-ui-e2e-'));
  const child = spawn(hostProgram, [`--relay=${relayMode}`], {
    env: { ...process.env, QUORVEX_TOOLKIT_DATA: data, ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const stop = async () => {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
    }
    rmSync(data, { recursive: true, force: true });
  };
  return new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`test host ended with ${code}`)));
    createInterface({ input: child.stdout }).once('line', (line) => resolve({ ...JSON.parse(line), stop }));
  });
}

async function hostState(host) {
  const response = await fetch(`${host.origin}/host/state`, { headers: { 'X-Quorvex-Token': host.token } });
  return response.json();
}

// A page of the app on the host, with the host's transport injected and CSP breaches collected.
async function openApp(browser, host, options = {}) {
  const context = await browser.newContext({ viewport: SIZES[0], colorScheme: options.colorScheme ?? 'light', userAgent: options.userAgent });
  await context.addInitScript((token) => {
    window.__quorvexTestHost = { token };
  }, host.token);
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT);
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(m.text());
  });
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(`${host.origin}/`);
  return { context, page, problems };
}

async function screenshots(page, name) {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.screenshot({ path: join(artifacts, `${name}-${size.width}x${size.height}.png`) });
  }
  await page.setViewportSize(SIZES[0]);
}

// Presses the sign-in button and plays the system browser on the address the core opened.
async function signInThroughBrowser(browser, host, page) {
  const before = (await hostState(host)).opened.length;
  await page.getByRole('button', { name: '用浏览器登录' }).click();
  const code = await page.locator('.pairing-code').textContent({ timeout: WAIT });
  if (!/^[A-Z0-9]{3}-[A-Z0-9]{3}$/.test(code ?? '')) fail(`pairing code ${code}`);
  const state = await waitFor('the browser to be opened', async () => {
    const s = await hostState(host);
    return s.opened.length > before ? s : null;
  });
  const address = state.opened[before];
  if (!address.startsWith(host.relay)) fail(`opened ${address}, not the relay`);
  const systemBrowser = await browser.newContext();
  const tab = await systemBrowser.newPage();
  tab.setDefaultTimeout(WAIT);
  await tab.goto(address, { waitUntil: 'load' }).catch(() => undefined);
  await systemBrowser.close();
}

const visibleTexts = (page) =>
  page.evaluate(() => {
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = n.textContent.trim();
      const el = n.parentElement;
      if (text && el && el.checkVisibility()) out.push(text);
    }
    return out;
  });

// The page's calls answered by the host: what the page received from the core.
function recordAnswers(page) {
  const answers = [];
  page.on('response', async (response) => {
    if (response.url().endsWith('/host/call')) answers.push(await response.text().catch(() => ''));
  });
  return answers;
}

const keyRow = (page, name) => page.locator('[data-screen="keys"] .key-row[data-key-id]', { hasText: name });
const notice = async (page, text) => {
  const shown = page.locator('[data-screen="keys"] [role="status"]', { hasText: text });
  await shown.waitFor({ timeout: WAIT });
};

// Signs in on a fresh page and waits for the workspace.
async function signedIn(browser, host, options) {
  const app = await openApp(browser, host, options);
  await signInThroughBrowser(browser, host, app.page);
  await app.page.locator('[data-screen="overview"] .balance-card').waitFor({ timeout: WAIT });
  return app;
}

// Stores the locale and theme and reloads the signed-in page on its overview.
async function reopenIn(page, locale, theme) {
  await page.evaluate(([l, t]) => {
    localStorage.setItem('quorvex-toolkit.locale', l);
    localStorage.setItem('quorvex-toolkit.theme', t);
  }, [locale, theme]);
  await page.reload();
  await page.locator('[data-screen="overview"] .balance-card').waitFor({ timeout: WAIT });
}


// The violations axe-core finds on the page (or in the part the selector names), one line each.
// axe goes in through the debugging protocol, which the page's content policy does not govern.
async function axeViolations(page, options) {
  if (!existsSync(AXE_FILE)) fail('axe-core is not installed: run scripts/setup (npm ci in frontend)');
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(readFileSync(AXE_FILE, 'utf8'));
  const violations = await page.evaluate(
    ([context, opts]) => window.axe.run(context ?? document, opts).then((r) => r.violations),
    [options.include ? { include: [[options.include]] } : null, { runOnly: options.runOnly, resultTypes: ['violations'] }],
  );
  return violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ')}`));
}
async function axeCheck(page, where, options) {
  const lines = await axeViolations(page, options);
  if (lines.length) fail(`${where}: ${lines.join(' | ')}`);
}
const CONTRAST = { runOnly: { type: 'rule', values: ['color-contrast'] } };
const WCAG_AA = { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] } };

async function setTheme(page, theme) {
  await page.evaluate((t) => localStorage.setItem('quorvex-toolkit.theme', t), theme);
}

// Where the focus is: inside the open dialog, or a description of what it reached behind it.
const focusPlace = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (el?.closest('[role="dialog"]')) return 'dialog';
    return el ? `${el.tagName.toLowerCase()}.${el.className} "${(el.textContent ?? '').trim().slice(0, 30)}"` : 'nothing';
  });

// Presses Tab (or Shift+Tab) over twice as many times as the dialog has controls and fails when
// the focus reaches anything behind it; returns how many different controls it visited.
async function tabAround(page, where, key) {
  const seen = new Set();
  for (let i = 0; i < 30; i++) {
    await page.keyboard.press(key);
    const place = await focusPlace(page);
    if (place !== 'dialog') fail(`${where}: ${key} ${i + 1} reached ${place}`);
    seen.add(await page.evaluate(() => document.activeElement.outerHTML));
  }
  return seen.size;
}

// The parts of the element that stick out of its box, sideways, or out of the window.
const overflowing = (page, selector) =>
  page.evaluate((sel) => {
    const box = document.querySelector(sel).getBoundingClientRect();
    const out = [];
    for (const el of document.querySelector(sel).querySelectorAll('*')) {
      if (!el.checkVisibility()) continue;
      const r = el.getBoundingClientRect();
      if (r.width && (r.right > box.right + 0.5 || r.left < box.left - 0.5)) out.push(`${el.tagName.toLowerCase()}.${el.className} ${Math.round(r.left)}–${Math.round(r.right)} in ${Math.round(box.left)}–${Math.round(box.right)}`);
    }
    return out;
  }, selector);

// Where the element's text breaks into a new line: the text up to each break.
const lineBreaks = (page, selector) =>
  page.evaluate((sel) => {
    const el = document.querySelector(sel);
    const text = el.textContent;
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const tops = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      for (let i = 0; i < n.length; i++) {
        const range = document.createRange();
        range.setStart(n, i);
        range.setEnd(n, i + 1);
        const rect = range.getClientRects()[0];
        if (rect) tops.push(rect.top);
      }
    }
    const out = [];
    for (let i = 1; i < tops.length; i++) if (tops[i] > tops[i - 1] + 2) out.push(text.trim().slice(0, i));
    return out;
  }, selector);

// The buttons of the open dialog that are not wholly inside the window.
const actionsOutOfView = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('[role="dialog"] .modal-actions button')]
      .map((b) => [b.textContent.trim(), b.getBoundingClientRect()])
      .filter(([, r]) => r.top < 0 || r.bottom > innerHeight || r.left < 0 || r.right > innerWidth)
      .map(([t, r]) => `${t} at ${Math.round(r.top)}–${Math.round(r.bottom)} of ${innerHeight}`),
  );

// Opens the key editor for a new key with every switch on, as it is at its tallest and widest.
async function openFullEditor(page) {
  await page.getByRole('button', { name: /^(创建 API 密钥|Create API key)$/ }).click();
  const dialog = page.getByRole('dialog');
  await dialog.locator('input[type="radio"]').first().waitFor();
  for (const name of ['useCustom', 'quotaOn', 'limitsOn', 'expiryOn']) await dialog.locator(`input[name="${name}"]`).check();
  return dialog;
}


// A machine for the clients walk: a home of its own with a Codex home of two stored
// conversations (a real SQLite index made by the sqlite3 command), the real node and npm, an npm
// registry on 127.0.0.1 that serves a small "@openai/codex" of the walk's own, a terminal that
// writes down what it was asked to run, and the folder the picker is scripted to answer.
async function clientsMachine() {
  const root = mkdtempSync(join(tmpdir(), 'quorvex-ui-clients-'));
  const home = join(root, 'home');
  const codexHome = join(home, '.codex');
  const bin = join(root, 'bin');
  const prefix = join(root, 'prefix');
  const project = join(root, 'project');
  for (const dir of [join(codexHome, 'sessions/2025/01/02'), bin, join(prefix, 'bin'), project, join(root, 'package/bin')]) {
    mkdirSync(dir, { recursive: true });
  }
  const tool = (name) => execFileSync('/bin/sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
  symlinkSync(tool('node'), join(bin, 'node'));
  symlinkSync(tool('npm'), join(bin, 'npm'));
  writeFileSync(join(bin, 'x-terminal-emulator'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${join(root, 'terminal.txt')}'\n`);
  chmodSync(join(bin, 'x-terminal-emulator'), 0o755);

  writeFileSync(join(root, 'package/package.json'), JSON.stringify({ name: '@openai/codex', version: '0.1.0', bin: { codex: 'bin/codex.js' } }));
  writeFileSync(join(root, 'package/bin/codex.js'), '#!/usr/bin/env node\nconsole.log("codex-cli 0.1.0");\n');
  execFileSync(tool('npm'), ['pack', '--silent', '--pack-destination', root, join(root, 'package')], { env: { ...process.env, npm_config_cache: join(root, 'npm-cache') } });
  const tarball = readFileSync(join(root, 'openai-codex-0.1.0.tgz'));
  const registry = createServer((req, res) => {
    if (req.url.startsWith('/@openai')) {
      const origin = `http://127.0.0.1:${registry.address().port}`;
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({
        name: '@openai/codex',
        'dist-tags': { latest: '0.1.0' },
        versions: { '0.1.0': { name: '@openai/codex', version: '0.1.0', bin: { codex: 'bin/codex.js' }, dist: { tarball: `${origin}/codex.tgz` } } },
      }));
    } else if (req.url === '/codex.tgz') {
      res.end(tarball);
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => registry.listen(0, '127.0.0.1', r));

  // Two conversations of the built-in provider, an hour old.
  const hourAgo = Math.floor(Date.now() / 1000) - 3600;
  const ids = ['00000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-000000000002'];
  const rows = ids.map((id) => {
    const file = join(codexHome, 'sessions/2025/01/02', `rollout-2025-01-02T03-04-05-${id}.jsonl`);
    const header = { timestamp: '2025-01-02T03:04:05.000Z', type: 'session_meta', payload: { id, timestamp: '2025-01-02T03:04:05.000Z', cwd: '/work', originator: 'codex_cli_rs', cli_version: '0.50.0', model_provider: 'openai', instructions: null } };
    writeFileSync(file, `${JSON.stringify(header)}\n{"timestamp":"2025-01-02T03:04:06.000Z","type":"response_item","payload":{"text":"hello"}}\n`);
    utimesSync(file, hourAgo, hourAgo);
    return `('${id}', '${file}', ${hourAgo}, ${hourAgo}, 'openai', ${hourAgo * 1000})`;
  });
  const state = join(codexHome, 'state_5.sqlite');
  execFileSync('sqlite3', [state,
    'CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, ' +
      "source TEXT NOT NULL DEFAULT 'cli', model_provider TEXT NOT NULL, cwd TEXT NOT NULL DEFAULT '/work', title TEXT NOT NULL DEFAULT '', " +
      'archived INTEGER NOT NULL DEFAULT 0, history_mode TEXT, updated_at_ms INTEGER);' +
      `INSERT INTO threads (id, rollout_path, created_at, updated_at, model_provider, updated_at_ms) VALUES ${rows.join(', ')};`]);
  writeFileSync(join(codexHome, 'config.toml'), 'model = "gpt-5"\n');

  return {
    root, home, prefix, project, state,
    providers: () => execFileSync('sqlite3', [state, 'SELECT model_provider FROM threads ORDER BY id'], { encoding: 'utf8' }).trim().split('\n'),
    env: {
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      CODEX_HOME: codexHome,
      PATH: `${join(prefix, 'bin')}:${bin}`,
      npm_config_prefix: prefix,
      npm_config_cache: join(root, 'npm-cache'),
      'npm_config_@openai:registry': `http://127.0.0.1:${registry.address().port}/`,
      npm_config_audit: 'false',
      npm_config_fund: 'false',
      npm_config_update_notifier: 'false',
    },
    stop: async () => {
      await new Promise((r) => registry.close(r));
      rmSync(root, { recursive: true, force: true });
    },
  };
}

const agentRow = (page, id) => page.locator(`[data-agent="${id}"]`);

// Fails when a button of the open dialog is out of the smallest window.
async function actionsFitSmallest(page, where) {
  await page.setViewportSize(SIZES[1]);
  const out = await actionsOutOfView(page);
  await page.setViewportSize(SIZES[0]);
  if (out.length) fail(`${where}: buttons out of view at 880×600: ${out.join(' | ')}`);
}


// The Codex machine with Claude Code beside it: the user's own settings.json and its command.
function userMachine() {
  const machine = codexHome('quorvex-ui-e2e-home-');
  mkdirSync(join(machine.home, '.claude'));
  writeFileSync(join(machine.home, '.claude/settings.json'), '{\n  "theme": "dark",\n  "env": { "MY_VAR": "1" }\n}\n');
  writeFileSync(join(machine.home, 'bin/claude'), '#!/bin/sh\necho "2.0.14 (Claude Code)"\n');
  chmodSync(join(machine.home, 'bin/claude'), 0o755);
  return { ...machine, stop: () => rmSync(machine.home, { recursive: true, force: true }) };
}

// Checks the open dialog the way a keyboard user and axe-core meet it: the focus starts inside and
// stays there both ways round, and the WCAG AA rules pass at both window sizes.
async function checkDialog(page, where) {
  await page.getByRole('dialog').waitFor();
  if ((await focusPlace(page)) !== 'dialog') fail(`${where}: opened without the focus (${await focusPlace(page)})`);
  await tabAround(page, where, 'Tab');
  await tabAround(page, where, 'Shift+Tab');
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await axeCheck(page, `${where} ${size.width}x${size.height}`, { ...WCAG_AA, include: '[role="dialog"]' });
  }
  await page.setViewportSize(SIZES[0]);
}

// Fails unless the focus is on the element (after the dialog that it opened has closed).
async function focusBackOn(where, element) {
  await waitFor(`${where}: the focus back on its opener`, () => element.evaluate((el) => el === document.activeElement), 10_000).catch(async () =>
    fail(`${where}: the focus went to ${await element.page().evaluate(() => document.activeElement?.outerHTML.slice(0, 80))}`),
  );
}

const tests = {
  async 'signs in through the browser to the signed-in screen'(browser) {
    const host = await startHost('approve');
    try {
      // As the window on Windows reports itself: only there is the desktop shortcut offered.
      const { context, page, problems } = await openApp(browser, host, { userAgent: WINDOWS_AGENT });
      await page.getByRole('button', { name: '用浏览器登录' }).waitFor();
      await screenshots(page, 'sign-in');
      await signInThroughBrowser(browser, host, page);
      await page.locator('[data-screen="overview"] .balance-card').waitFor({ timeout: WAIT });
      // The first signed-in screen offers the desktop shortcut without covering any client row.
      await page.locator('.shortcut-prompt').waitFor();
      await page.locator('[data-agent]').first().waitFor({ timeout: WAIT });
      for (const size of SIZES) {
        await page.setViewportSize(size);
        const covered = await page.evaluate(() => {
          const box = document.querySelector('.shortcut-prompt').getBoundingClientRect();
          const overlaps = (r) => r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < r.bottom;
          return [...document.querySelectorAll('[data-agent], .summary-cards .card')].filter((el) => overlaps(el.getBoundingClientRect())).map((el) => el.dataset.agent ?? el.className);
        });
        if (covered.length) fail(`the shortcut offer covers ${covered.join(', ')} at ${size.width}x${size.height}`);
        // Every row's status starts where the others' do, a row with a note among them.
        const lefts = await page.$$eval('[data-agent] .agent-status', (all) => [...new Set(all.map((el) => Math.round(el.getBoundingClientRect().left)))]);
        if (lefts.length !== 1) fail(`the rows' statuses start at ${lefts.join(', ')} at ${size.width}x${size.height}`);
      }
      await page.setViewportSize(SIZES[0]);
      if (await page.locator('.boot-screen').count()) fail('the start screen stays over the mounted page');
      // The rows that say why they offer no way forward, in both themes.
      for (const theme of THEMES) {
        await reopenIn(page, 'zh-CN', theme);
        await page.locator('[data-agent="workbuddy"] .agent-note').scrollIntoViewIfNeeded();
        await screenshots(page, `clients-notes-${theme}`);
      }
      const uid = await page.getByRole('button', { name: /复制 UID \d{8}/ }).textContent();
      if (!/\d{8}/.test(uid)) fail(`UID button: ${uid}`);
      await screenshots(page, 'signed-in');
      if (problems.length) fail(`console errors: ${problems.join(' | ')}`);
      await context.close();
    } finally {
      await host.stop();
    }
  },

  async 'creates, edits, copies and deletes a key; the page never receives its value'(browser) {
    const host = await startHost('approve');
    try {
      const { context, page, problems } = await signedIn(browser, host);
      const answers = recordAnswers(page);
      await page.locator('[data-page-button="keys"]').click();
      await keyRow(page, 'demo-main').waitFor();

      await page.getByRole('button', { name: '创建 API 密钥' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.locator('input[name="name"]').fill('e2e-key');
      await dialog.getByText('claude', { exact: true }).click();
      await screenshots(page, 'key-editor');
      await dialog.getByRole('button', { name: '创建', exact: true }).click();
      await notice(page, '密钥已创建。');
      await keyRow(page, 'e2e-key').waitFor();
      if (!(await keyRow(page, 'e2e-key').textContent()).includes('claude')) fail('the new key is not in the chosen group');

      await keyRow(page, 'e2e-key').getByRole('button', { name: '编辑' }).click();
      await dialog.locator('input[name="name"]').fill('e2e-renamed');
      await dialog.locator('input[name="quotaOn"]').check();
      await dialog.locator('input[name="quota"]').fill('5');
      await dialog.getByRole('button', { name: '保存' }).click();
      await notice(page, '已保存。');
      const edited = await keyRow(page, 'e2e-renamed').textContent({ timeout: WAIT });
      if (!edited.includes('已用 ¥0.00 / ¥5.00')) fail(`edited row: ${edited}`);

      await keyRow(page, 'e2e-renamed').getByRole('button', { name: '复制密钥' }).click();
      await notice(page, '密钥已复制。');
      const clipboard = (await hostState(host)).clipboard ?? '';
      if (!clipboard.startsWith('sk-demo-made-')) fail(`clipboard: ${clipboard}`);
      if (answers.some((a) => a.includes(clipboard))) fail('the page received the key value');
      if (answers.some((a) => a.includes('sk-demo-first'))) fail('the page received the listed key value');

      await keyRow(page, 'e2e-renamed').getByRole('button', { name: '删除' }).click();
      await dialog.getByRole('button', { name: '删除' }).click();
      await notice(page, '密钥已删除。');
      await keyRow(page, 'e2e-renamed').waitFor({ state: 'detached' });
      await keyRow(page, 'demo-main').waitFor();
      // The focus goes on to the delete button of a key still listed, not to the body.
      await waitFor('the focus on a listed key', () =>
        page.evaluate(() => document.activeElement?.matches('[data-screen="keys"] .key-row[data-key-id] [data-action="remove"]')),
      );
      if (problems.length) fail(`console errors: ${problems.join(' | ')}`);
      await context.close();
    } finally {
      await host.stop();
    }
  },

  async 'a second sign-in shows none of the first account'(browser) {
    const host = await startHost('approve');
    try {
      const { context, page } = await signedIn(browser, host);
      await page.locator('[data-page-button="keys"]').click();
      await keyRow(page, 'demo-main').waitFor();
      await page.locator('[data-page-button="usage"]').click();
      await page.locator('.side-panel').getByRole('button', { name: '退出登录' }).click();
      await page.getByRole('button', { name: '用浏览器登录' }).waitFor();
      await signInThroughBrowser(browser, host, page);
      await page.locator('.profile-name', { hasText: 'second' }).waitFor({ timeout: WAIT });
      await page.locator('[data-screen="overview"] .balance-card', { hasText: '¥5.00' }).waitFor();
      await page.locator('[data-page-button="keys"]').click();
      await keyRow(page, 'second-only').waitFor();
      await page.locator('[data-page-button="usage"]').click();
      await page.locator('[data-page-button="keys"]').click();
      const texts = (await visibleTexts(page)).join(' | ');
      for (const first of ['demo@quorvex.example', 'demo-main', '¥88.80']) {
        if (texts.includes(first)) fail(`the second account shows ${first}: ${texts}`);
      }
      if ((await page.locator('[data-screen="keys"] .key-row[data-key-id]').count()) !== 1) fail('the key list is not the second account\'s');
      await context.close();
    } finally {
      await host.stop();
    }
  },

  async 'connects Codex from the overview, and restores its own settings from the backup'(browser) {
    const codex = codexHome('quorvex-ui-e2e-home-');
    const host = await startHost('approve', codex.env);
    try {
      const { context, page, problems } = await signedIn(browser, host);
      const answers = recordAnswers(page);
      const row = agentRow(page, 'codex');
      await row.getByRole('button', { name: '导入密钥' }).waitFor({ timeout: WAIT });
      if (!(await row.textContent()).includes('命令行 v0.60.1')) fail(`the Codex row: ${await row.textContent()}`);
      await screenshots(page, 'clients-card');
      for (const theme of THEMES) {
        await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
        await axeCheck(page, `the clients card (${theme})`, { ...WCAG_AA, include: '.agents-card' });
      }
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));

      // The import page in place of the overview: the demo key is the only one and taken at once.
      await row.getByRole('button', { name: '导入密钥' }).click();
      const importPage = page.locator('[data-screen="import"]');
      await importPage.getByRole('heading', { name: '为 Codex 导入密钥' }).waitFor();
      const model = importPage.locator('select[name="model-codex"]');
      await model.waitFor({ timeout: WAIT });
      const options = await model.locator('option').allTextContents();
      if (!options.some((o) => o.includes('gpt-5.1-codex') && o.includes(' · 400K'))) fail(`the model list: ${options.join(' | ')}`);
      await screenshots(page, 'import-page');

      // The preview of what is written, masked, then the write and what makes it take effect.
      await importPage.getByRole('button', { name: '预览写入' }).click();
      // The modal, not the desktop-shortcut card beside it.
      const dialog = page.locator('.modal[role="dialog"]');
      await dialog.getByRole('heading', { name: '写入 Codex' }).waitFor({ timeout: WAIT });
      const previewText = await dialog.textContent();
      if (!previewText.includes('config.toml')) fail(`the preview names no config.toml: ${previewText}`);
      if (previewText.includes('sk-demo-first')) fail('the preview shows the key in the clear');
      await screenshots(page, 'import-preview');
      for (const theme of THEMES) {
        await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
        await axeCheck(page, `the preview dialog (${theme})`, { ...WCAG_AA, include: '.modal' });
      }
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
      await actionsFitSmallest(page, 'the import preview');
      await dialog.getByRole('button', { name: '确认写入' }).click();
      await dialog.getByRole('heading', { name: '配置已写入。' }).waitFor({ timeout: WAIT });
      await dialog.getByText('重启 Codex 后生效。').waitFor();
      await dialog.getByRole('button', { name: /^(稍后|完成)$/ }).waitFor({ timeout: WAIT });
      await screenshots(page, 'import-written');
      if (codex.config() === CODEX_CONFIG || !codex.config().includes('trust_level = "trusted"')) fail(`config.toml after the import: ${codex.config()}`);
      await dialog.getByRole('button', { name: /^(稍后|完成)$/ }).click();
      await row.locator('.agent-status', { hasText: '已接入 Quorvex' }).waitFor({ timeout: WAIT });

      // The backup taken before the write, restored through its own preview.
      await row.getByRole('button', { name: '更多操作' }).click();
      await page.getByRole('menuitem', { name: '还原备份' }).click();
      const entry = dialog.locator('.backup-entry', { hasText: '导入前' }).first();
      await entry.waitFor({ timeout: WAIT });
      await screenshots(page, 'backups');
      await actionsFitSmallest(page, 'the backups dialog');
      await entry.getByRole('button', { name: '还原到此' }).click();
      await dialog.getByRole('heading', { name: '还原备份' }).waitFor({ timeout: WAIT });
      await screenshots(page, 'restore-preview');
      await actionsFitSmallest(page, 'the restore preview');
      await dialog.getByRole('button', { name: '确认还原' }).click();
      await dialog.getByRole('heading', { name: '配置已写入。' }).waitFor({ timeout: WAIT });
      if (codex.config() !== CODEX_CONFIG) fail(`config.toml after the restore: ${codex.config()}`);
      await dialog.getByRole('button', { name: /^(稍后|完成)$/ }).click();
      await dialog.waitFor({ state: 'detached', timeout: WAIT });
      if (answers.some((a) => a.includes('sk-demo-first'))) fail('the page received the key value');

      // In English the card holds no Chinese, the core's client names included.
      await reopenIn(page, 'en', 'light');
      await agentRow(page, 'codex').getByRole('button', { name: 'Import key' }).waitFor({ timeout: WAIT });
      const chinese = (await page.locator('.agents-card').evaluate((card) => card.innerText)).split('\n').filter((t) => CJK.test(t));
      if (chinese.length) fail(`still Chinese in the clients card: ${chinese.join(' | ')}`);
      await screenshots(page, 'clients-card-en');
      if (problems.length) fail(`console errors: ${problems.join(' | ')}`);
      await context.close();
    } finally {
      await host.stop();
      rmSync(codex.home, { recursive: true, force: true });
    }
  },

  async 'screenshots of the overview and keys pages in every locale and theme'(browser) {
    const host = await startHost('approve');
    try {
      const { context, page } = await signedIn(browser, host);
      for (const locale of ['zh-CN', 'zh-TW', 'en']) {
        for (const theme of ['light', 'dark']) {
          await reopenIn(page, locale, theme);
          const lang = await page.evaluate(() => document.documentElement.lang);
          if (lang !== locale) fail(`document language ${lang}, not ${locale}`);
          await screenshots(page, `overview-${locale}-${theme}`);
          await page.locator('[data-page-button="keys"]').click();
          await keyRow(page, 'demo-main').locator('.spend', { hasText: '21.50' }).waitFor();
          if (locale === 'en') {
            const chinese = (await visibleTexts(page)).filter((t) => CJK.test(t));
            if (chinese.length) fail(`still Chinese on the keys page: ${chinese.join(' | ')}`);
          }
          await screenshots(page, `keys-${locale}-${theme}`);
        }
      }
      await context.close();
    } finally {
      await host.stop();
    }
  },

  async 'the usage page over today and 30 days, in the relay zones and an unknown one'(browser) {
    const host = await startHost('approve');
    try {
      const { context, page, problems } = await signedIn(browser, host);
      const usage = page.locator('[data-screen="usage"]');
      const text = (selector) => usage.locator(selector).first().textContent();
      await page.locator('[data-page-button="usage"]').click();
      await usage.locator('.usage-table tbody tr').first().waitFor({ timeout: WAIT });

      // Today so far is 15 hours: the axis stops at the last hour instead of 18:00. The table's
      // rows can show before the chart has drawn its axis, so both are waited for.
      const axis = async () => (await usage.locator('.usage-axis span').allTextContents()).join(' ');
      await waitFor("today's axis to end at 14:00", async () => (await axis()) === '00:00 06:00 12:00 14:00');
      await waitFor("today's 15 bars", async () => (await usage.locator('.usage-bar').count()) === 15);
      if ((await text('.usage-zone')) !== '时区：Asia/Shanghai (GMT+8)') fail(`today's zone: ${await text('.usage-zone')}`);
      if ((await text('.usage-time')) !== '12/15 21:50:00') fail(`a request time in Shanghai: ${await text('.usage-time')}`);
      // A request without a key name is named from the key list.
      if ((await usage.locator('.usage-table tbody tr').nth(1).locator('td').nth(1).textContent()) !== 'demo-main') fail('the nameless request');
      await usage.locator('.usage-bar').nth(4).hover();
      if ((await text('.usage-detail')) !== '04:00 · ¥4.45') fail(`hover detail: ${await text('.usage-detail')}`);
      await screenshots(page, 'usage-today');
      const firstTotal = await text('.usage-total');

      // Thirty days in a zone no platform knows: the table keeps its rows, in the local zone.
      await usage.getByRole('button', { name: '最近 30 天' }).click();
      await waitFor('thirty bars', async () => (await usage.locator('.usage-bar').count()) === 30);
      await usage.locator('.usage-table tbody tr').first().waitFor();
      if ((await usage.locator('.usage-table tbody tr').count()) !== 8) fail('the 30-day table is not full');
      const localTime = await page.evaluate(() =>
        new Intl.DateTimeFormat('zh-CN', { month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' }).format(
          new Date('2026-12-15T13:50:00Z'),
        ),
      );
      if ((await text('.usage-time')) !== localTime) fail(`a request time in the local zone: ${await text('.usage-time')}, not ${localTime}`);
      if ((await text('.usage-zone')) !== '时区：Nowhere/Atlantis') fail('the unknown zone');
      if ((await text('.usage-range')) !== '2026-11-16 至 2026-12-15') fail('the 30-day range');
      if (await usage.locator('.usage-count').count()) fail('a count without a total');
      await usage.getByRole('button', { name: '下一页' }).click();
      await usage.getByText('第 2 页').waitFor();
      await screenshots(page, 'usage-30d');

      // A key chosen in the filter; back on today the first answer shows again.
      await usage.locator('select').selectOption({ label: 'demo-main · default' });
      await usage.locator('.usage-scope', { hasText: 'demo-main' }).waitFor();
      await usage.getByRole('button', { name: '今天' }).click();
      await usage.locator('.usage-bar').first().waitFor();
      if (problems.length) fail(`console errors: ${problems.join(' | ')}`);

      // Each locale and theme.
      for (const locale of ['zh-CN', 'en']) {
        for (const theme of ['light', 'dark']) {
          await reopenIn(page, locale, theme);
          await page.locator('[data-page-button="usage"]').click();
          await usage.locator('.usage-table tbody tr').first().waitFor({ timeout: WAIT });
          if (locale === 'en') {
            const chinese = (await visibleTexts(page)).filter((t) => CJK.test(t));
            if (chinese.length) fail(`still Chinese on the usage page: ${chinese.join(' | ')}`);
          }
          await screenshots(page, `usage-${locale}-${theme}`);
        }
      }
      await reopenIn(page, 'zh-CN', 'light');

      // The second account sees its own spending, none of the first one's.
      await page.locator('.side-panel').getByRole('button', { name: '退出登录' }).click();
      await page.getByRole('button', { name: '用浏览器登录' }).waitFor();
      await signInThroughBrowser(browser, host, page);
      await page.locator('.profile-name', { hasText: 'second' }).waitFor({ timeout: WAIT });
      await page.locator('[data-page-button="usage"]').click();
      await usage.locator('.usage-table tbody tr').first().waitFor({ timeout: WAIT });
      const rows = (await usage.locator('.usage-table tbody').textContent()) ?? '';
      if (rows.includes('demo-main') || !rows.includes('second-only')) fail(`the second account's requests: ${rows}`);
      if ((await text('.usage-total')) === firstTotal) fail('the second account shows the first one\'s total');
      await context.close();
    } finally {
      await host.stop();
    }
  },

  async 'a sign-in refused in the browser shows the denied line'(browser) {
    const host = await startHost('deny');
    try {
      const { context, page } = await openApp(browser, host);
      await signInThroughBrowser(browser, host, page);
      const line = await page.getByRole('alert').textContent({ timeout: WAIT });
      if (line !== '你在浏览器里拒绝了授权。') fail(`error line: ${line}`);
      await page.getByRole('button', { name: '用浏览器登录' }).waitFor();
      await screenshots(page, 'sign-in-denied');
      await context.close();
    } finally {
      await host.stop();
    }
  },

  async 'an unreachable relay shows the network line naming its site, the detail behind a toggle'(browser) {
    const host = await startHost('unreachable');
    try {
      const { context, page } = await openApp(browser, host);
      await signInThroughBrowser(browser, host, page);
      const alert = page.getByRole('alert');
      const line = await alert.locator('p').textContent({ timeout: WAIT });
      const site = new URL(host.relay).host;
      if (!line.startsWith(`连不上 ${site}，`) || !line.includes('登录没有完成') || /[A-Za-z]{3,}/.test(line.replace(site, ''))) {
        fail(`error line: ${line}`);
      }
      const detail = alert.locator('details code');
      if (await detail.isVisible()) fail('the detail shows before it is asked for');
      await alert.getByText('详细信息').click();
      const text = await detail.textContent();
      if (!text || text.includes(': network')) fail(`the detail: ${text}`);
      for (const theme of THEMES) {
        await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
        await axeCheck(page, `${theme} network line`, CONTRAST);
      }
      await screenshots(page, 'sign-in-unreachable');
      await context.close();
    } finally {
      await host.stop();
    }
  },

  async 'the language switch changes every visible text and the window title'(browser) {
    const host = await startHost('approve');
    try {
      const { context, page } = await openApp(browser, host);
      await page.getByRole('button', { name: '用浏览器登录' }).waitFor();
      const chinese = await visibleTexts(page);
      if ((await hostState(host)).title !== 'Quorvex 工具箱') fail('window title is not the Chinese one');
      await page.getByRole('button', { name: 'English', exact: true }).click();
      await page.getByRole('button', { name: 'Sign in with browser' }).waitFor();
      const english = await visibleTexts(page);
      const fixed = new Set(['简体', '繁體', 'English']);
      const untranslated = english.filter((t) => CJK.test(t) && !fixed.has(t));
      if (untranslated.length) fail(`still Chinese: ${untranslated.join(' | ')}`);
      const unchanged = english.filter((t) => chinese.includes(t) && !fixed.has(t));
      if (unchanged.length) fail(`unchanged: ${unchanged.join(' | ')}`);
      if ((await page.evaluate(() => [document.documentElement.lang, document.title]).then((v) => v.join('|'))) !== 'en|Quorvex Toolkit') {
        fail('document language or title not English');
      }
      await waitFor('the English window title', async () => (await hostState(host)).title === 'Quorvex Toolkit');
      await screenshots(page, 'sign-in-en');
      // English falls back on the Simplified Chinese faces. This browser runs on Linux, whose list
      // leaves out the faces only macOS and Windows have.
      const faces = (of = page) => of.evaluate(() => getComputedStyle(document.body).fontFamily);
      const simplified = await faces();
      if (!simplified.includes('Noto Sans CJK SC') || /PingFang|YaHei/.test(simplified)) fail(`English falls back on ${simplified}`);
      await page.getByRole('button', { name: '繁體', exact: true }).click();
      await page.getByRole('button', { name: '用瀏覽器登入' }).waitFor();
      // Traditional Chinese prefers the Traditional Chinese faces, its language button too.
      const traditional = await faces();
      if (!traditional.includes('Noto Sans CJK TC') || /CJK SC|JhengHei/.test(traditional)) fail(`Traditional Chinese in ${traditional}`);
      const simplifiedButton = await page.getByRole('button', { name: '简体', exact: true }).evaluate((b) => getComputedStyle(b).fontFamily);
      if (!simplifiedButton.includes('Noto Sans CJK SC')) fail(`the 简体 button in ${simplifiedButton}`);
      // The choice outlives a reload.
      await page.reload();
      await page.getByRole('button', { name: '用瀏覽器登入' }).waitFor();
      await context.close();
      // Elsewhere the list keeps every face: Windows has its own, and may have the others.
      const windows = await openApp(browser, host, { userAgent: WINDOWS_AGENT });
      await windows.page.getByRole('button', { name: '用浏览器登录' }).waitFor();
      const windowsFaces = await faces(windows.page);
      if (!/PingFang SC.*Microsoft YaHei.*Noto Sans CJK SC/.test(windowsFaces)) fail(`Windows in ${windowsFaces}`);
      await windows.context.close();
    } finally {
      await host.stop();
    }
  },

  async 'dark and light themes colour the page and follow the system'(browser) {
    const host = await startHost('approve');
    try {
      const background = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      const { context, page } = await openApp(browser, host);
      await page.getByRole('button', { name: /^设置/ }).click();
      await page.getByRole('button', { name: '深色' }).click();
      if ((await background(page)) !== 'rgb(19, 27, 23)') fail(`dark page: ${await background(page)}`);
      await screenshots(page, 'settings-dark');
      await page.getByRole('button', { name: '浅色' }).click();
      if ((await background(page)) !== 'rgb(243, 245, 240)') fail(`light page: ${await background(page)}`);
      await screenshots(page, 'settings-light');
      const section = await page.locator('.update-section').textContent();
      if (section.includes('已是最新版本')) fail('the update section claims to be up to date');
      await context.close();

      // The start screen, painted before the module runs (here it never does), in the kept theme
      // whatever the system prefers.
      for (const [kept, system, want] of [['light', 'dark', 'rgb(243, 245, 240)'], ['dark', 'light', 'rgb(19, 27, 23)']]) {
        const painted = await startScreenColour(browser, `${host.origin}/`, {
          options: { viewport: SIZES[1], colorScheme: system },
          prepare: (boot) => boot.addInitScript((t) => localStorage.setItem('quorvex-toolkit.theme', t), kept),
          screenshot: join(artifacts, `boot-${kept}-on-${system}.png`),
        });
        if (painted !== want) fail(`the start screen of a kept ${kept} theme on a ${system} system: ${painted}`);
      }

      const system = await openApp(browser, host, { colorScheme: 'dark' });
      await system.page.getByRole('button', { name: '用浏览器登录' }).waitFor();
      if ((await background(system.page)) !== 'rgb(19, 27, 23)') fail('the system choice did not follow a dark preference');
      await screenshots(system.page, 'sign-in-dark');
      await system.context.close();
    } finally {
      await host.stop();
    }
  },

  async 'dialogs keep the focus inside and give it back, at both sizes and in both themes'(browser) {
    const host = await startHost('approve');
    try {
      const { context, page } = await signedIn(browser, host);
      for (const theme of THEMES) {
        await reopenIn(page, 'zh-CN', theme);
        await page.locator('[data-page-button="keys"]').click();
        await keyRow(page, 'demo-main').waitFor();
        for (const size of SIZES) {
          await page.setViewportSize(size);
          const where = `${theme} ${size.width}x${size.height}`;
          const dialog = await openFullEditor(page);
          if ((await focusPlace(page)) !== 'dialog') fail(`${where}: the editor opened without the focus`);
          const forward = await tabAround(page, `${where} editor`, 'Tab');
          const backward = await tabAround(page, `${where} editor`, 'Shift+Tab');
          if (forward < 8 || backward !== forward) fail(`${where}: the editor's Tab stops: ${forward} forward, ${backward} backward`);
          await axeCheck(page, `${where} editor`, { ...WCAG_AA, include: '[role="dialog"]' });
          await page.keyboard.press('Escape');
          await dialog.waitFor({ state: 'detached' });
          const back = await page.evaluate(() => document.activeElement?.textContent.trim());
          if (back !== '创建 API 密钥') fail(`${where}: after the editor the focus is on "${back}"`);

          const opener = keyRow(page, 'demo-main').getByRole('button', { name: '删除' });
          await opener.focus();
          await page.keyboard.press('Enter');
          await dialog.waitFor();
          await tabAround(page, `${where} delete dialog`, 'Tab');
          await tabAround(page, `${where} delete dialog`, 'Shift+Tab');
          await axeCheck(page, `${where} delete dialog`, { ...WCAG_AA, include: '[role="dialog"]' });
          await dialog.getByRole('button', { name: '取消' }).click();
          await dialog.waitFor({ state: 'detached' });
          if (!(await opener.evaluate((b) => b === document.activeElement))) fail(`${where}: the delete dialog did not give the focus back`);
        }
        await page.setViewportSize(SIZES[0]);
      }
      await context.close();
    } finally {
      await host.stop();
    }
  },

  async 'the key editor and the usage table fit the window at both sizes and in both themes'(browser) {
    const host = await startHost('approve');
    try {
      const { context, page } = await signedIn(browser, host);
      const problems = [];
      for (const theme of THEMES) {
        await reopenIn(page, 'en', theme);
        for (const size of SIZES) {
          await page.setViewportSize(size);
          const where = `${theme} ${size.width}x${size.height}`;
          await page.locator('[data-page-button="keys"]').click();
          await keyRow(page, 'demo-main').waitFor();
          const breaks = await lineBreaks(page, '.profile small');
          if (breaks.some((b) => !b.endsWith('@'))) problems.push(`${where}: the sidebar's e-mail breaks after ${breaks.join(', ')}`);
          const dialog = await openFullEditor(page);
          const sticking = await overflowing(page, '[role="dialog"]');
          if (sticking.length) problems.push(`${where}: the key editor's fields stick out: ${sticking.join(' | ')}`);
          const hidden = await actionsOutOfView(page);
          if (hidden.length) problems.push(`${where}: the key editor's buttons are out of view: ${hidden.join(' | ')}`);
          await page.screenshot({ path: join(artifacts, `key-editor-full-${theme}-${size.width}x${size.height}.png`) });
          await dialog.getByRole('button', { name: 'Cancel' }).click();
          await dialog.waitFor({ state: 'detached' });

          await page.locator('[data-page-button="usage"]').click();
          await page.locator('.usage-table tbody tr').first().waitFor({ timeout: WAIT });
          const cut = await overflowing(page, '.usage-table-wrap');
          if (cut.length) problems.push(`${where}: the requests table does not fit: ${cut.join(' | ')}`);
          await page.screenshot({ path: join(artifacts, `usage-table-${theme}-${size.width}x${size.height}.png`) });
        }
        await page.setViewportSize(SIZES[0]);
      }
      if (problems.length) fail(problems.join('\n     '));
      await context.close();
    } finally {
      await host.stop();
    }
  },

  async 'every screen passes the WCAG AA rules of axe-core, contrast included, in both themes and at both sizes'(browser) {
    const host = await startHost('approve');
    try {
      const { context, page } = await openApp(browser, host);
      const problems = new Set();
      const check = async (what) => {
        for (const size of SIZES) {
          await page.setViewportSize(size);
          for (const line of await axeViolations(page, WCAG_AA)) problems.add(`${what}: ${line}`);
        }
        await page.setViewportSize(SIZES[0]);
      };
      for (const theme of THEMES) {
        await setTheme(page, theme);
        await page.reload();
        await page.getByRole('button', { name: '用浏览器登录' }).waitFor();
        await check(`${theme} sign-in`);
        await page.getByRole('button', { name: '用浏览器登录' }).click();
        await page.locator('.pairing-code').waitFor();
        await check(`${theme} pairing code`);
        await page.getByRole('button', { name: '取消' }).click();
        await page.getByRole('button', { name: '用浏览器登录' }).waitFor();
        await page.getByRole('button', { name: /^设置/ }).click();
        await check(`${theme} sign-in settings`);
        await page.getByRole('button', { name: /^设置/ }).click();
      }
      await signInThroughBrowser(browser, host, page);
      await page.locator('[data-screen="overview"] .balance-card').waitFor({ timeout: WAIT });
      for (const theme of THEMES) {
        await reopenIn(page, 'zh-CN', theme);
        await check(`${theme} overview`);
        await page.locator('[data-page-button="keys"]').click();
        await keyRow(page, 'demo-main').locator('.spend', { hasText: '21.50' }).waitFor();
        await check(`${theme} keys`);
        await openFullEditor(page);
        await check(`${theme} key editor`);
        await page.keyboard.press('Escape');
        await keyRow(page, 'demo-main').getByRole('button', { name: '删除' }).click();
        await page.getByRole('dialog').waitFor();
        await check(`${theme} delete dialog`);
        await page.keyboard.press('Escape');
        await page.locator('[data-page-button="usage"]').click();
        await page.locator('.usage-table tbody tr').first().waitFor({ timeout: WAIT });
        await check(`${theme} usage`);
        await page.locator('.side-panel').getByRole('button', { name: /^设置/ }).click();
        await check(`${theme} settings`);
        await screenshots(page, `workspace-settings-${theme}`);
      }
      if (problems.size) fail([...problems].join('\n     '));
      await context.close();
    } finally {
      await host.stop();
    }
  },

  async 'the clients\' dialogs keep the focus, give it back and pass axe-core\'s WCAG AA rules in both themes'(browser) {
    const machine = userMachine();
    const host = await startHost('approve', machine.env);
    try {
      const { context, page, problems } = await signedIn(browser, host);
      const answers = recordAnswers(page);
      const dialog = page.getByRole('dialog');
      const row = (id) => agentRow(page, id);
      const more = (id) => row(id).getByRole('button', { name: '更多操作' });
      // Presses the opener from the keyboard, as the focus check needs a real opener.
      const press = async (opener) => {
        await opener.focus();
        await page.keyboard.press('Enter');
      };
      const fromMenu = async (id, entry) => {
        await press(more(id));
        await page.getByRole('menuitem', { name: entry, exact: true }).click();
      };
      const closeWith = async (name) => {
        await dialog.getByRole('button', { name, exact: true }).click();
        await dialog.waitFor({ state: 'detached' });
      };
      for (const theme of THEMES) {
        await reopenIn(page, 'zh-CN', theme);
        await row('codex').getByRole('button', { name: '导入密钥' }).waitFor();
        const later = page.getByRole('button', { name: '暂不需要' });
        if (await later.isVisible()) await later.click();

        await fromMenu('codex', '配置详情');
        await checkDialog(page, `${theme} details`);
        await closeWith('关闭');
        await focusBackOn(`${theme} details`, more('codex'));

        const launch = row('codex').getByRole('button', { name: '启动', exact: true });
        await press(launch);
        await checkDialog(page, `${theme} launch`);
        await closeWith('取消');
        await focusBackOn(`${theme} launch`, launch);

        const install = row('opencode').getByRole('button', { name: '安装', exact: true });
        await press(install);
        await checkDialog(page, `${theme} install`);
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        await focusBackOn(`${theme} install`, install);

        await fromMenu('codex', '卸载');
        await checkDialog(page, `${theme} uninstall`);
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        await focusBackOn(`${theme} uninstall`, more('codex'));

        await fromMenu('codex', '会话迁移');
        await checkDialog(page, `${theme} history`);
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        await focusBackOn(`${theme} history`, more('codex'));

        // The import page's preview, back to the selection, then written; the page gives the
        // focus back to the row it was opened from, whether left or done.
        const importButton = row('codex').getByRole('button', { name: '导入密钥' });
        await press(importButton);
        await page.locator('[data-screen="import"]').getByRole('button', { name: '返回概览' }).click();
        await focusBackOn(`${theme} import page`, importButton);
        await press(importButton);
        const submit = page.locator('[data-screen="import"]').getByRole('button', { name: '预览写入' });
        await waitFor('the models', () => submit.isEnabled());
        await press(submit);
        await checkDialog(page, `${theme} preview`);
        await closeWith('返回选择');
        await focusBackOn(`${theme} preview`, submit);
        await press(submit);
        await dialog.getByRole('button', { name: '确认写入' }).click();
        await dialog.getByText('重启 Codex 后生效。').waitFor();
        await checkDialog(page, `${theme} written`);
        await closeWith('完成');
        await focusBackOn(`${theme} import done`, importButton);
        await row('codex').locator('.light[data-light="green"]').waitFor();

        // The backups and the restore preview they open.
        await fromMenu('codex', '还原备份');
        await dialog.locator('.backup-entry').first().waitFor();
        await checkDialog(page, `${theme} backups`);
        await dialog.getByRole('button', { name: '还原到此' }).first().click();
        await dialog.getByRole('button', { name: '确认还原' }).waitFor();
        await checkDialog(page, `${theme} restore preview`);
        await closeWith('取消');
        await focusBackOn(`${theme} restore preview`, more('codex'));

        // A key into several clients from the keys page, and its batch preview.
        await page.locator('[data-page-button="keys"]').click();
        const apply = keyRow(page, 'demo-main').locator('button[data-action="apply"]');
        await waitFor('the apply button', () => apply.isEnabled());
        await press(apply);
        // Its rows take their checkboxes once the key's models are in: until then the list, which
        // scrolls in the large window too, holds nothing a keyboard reaches.
        const claudeCode = dialog.getByRole('checkbox', { name: 'Claude Code' });
        await waitFor('the models of the batch', () => claudeCode.isEnabled());
        await checkDialog(page, `${theme} batch`);
        await claudeCode.check();
        await dialog.getByRole('button', { name: '预览写入' }).click();
        await dialog.getByRole('button', { name: '确认写入' }).waitFor();
        await checkDialog(page, `${theme} batch preview`);
        await dialog.getByRole('button', { name: '返回选择' }).click();
        await dialog.getByRole('button', { name: '取消', exact: true }).click();
        await dialog.waitFor({ state: 'detached' });
        await focusBackOn(`${theme} batch`, apply);

        // Back to the user's own files for the other theme.
        await page.locator('[data-page-button="overview"]').click();
        await fromMenu('codex', '恢复官方配置');
        await dialog.getByRole('button', { name: '确认恢复' }).click();
        await closeWith('完成');
      }
      // The key went into Codex's file and out again; none of the page, its answers and what the
      // services asked of the shell held it.
      const key = 'sk-demo-first-0011aa22bb33cc44';
      if ((await page.content()).includes(key)) fail('the page shows the key');
      if (answers.some((a) => a.includes(key))) fail('the page received the key');
      if (JSON.stringify(await hostState(host)).includes(key)) fail('the shell was handed the key');
      if (problems.length) fail(`console errors: ${problems.join(' | ')}`);
      await context.close();
    } finally {
      await host.stop();
      machine.stop();
    }
  },

  async 'asks before Cherry Studio\'s import link shows the key to other users, and opens nothing when the user declines'(browser) {
    const machine = codexHome('quorvex-ui-e2e-home-');
    mkdirSync(join(machine.home, '.config', 'CherryStudio', 'Data'), { recursive: true });
    const host = await startHost('approve', machine.env);
    try {
      const { context, page, problems } = await signedIn(browser, host);
      const importButton = agentRow(page, 'cherry-studio').getByRole('button', { name: '导入密钥' });
      await importButton.waitFor({ timeout: WAIT });
      const later = page.getByRole('button', { name: '暂不需要' });
      if (await later.isVisible()) await later.click();
      await importButton.click();
      const open = page.locator('[data-screen="import"]').getByRole('button', { name: '在 Cherry Studio 中导入' });
      await waitFor('the models', () => open.isEnabled());
      await open.click();
      // The test host runs on Linux, where the link would stand on Cherry Studio's command line.
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('heading', { name: '导入链接会让其他用户看到密钥' }).waitFor({ timeout: WAIT });
      await screenshots(page, 'cherry-exposure');
      for (const theme of THEMES) {
        await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
        await checkDialog(page, `the Cherry Studio question (${theme})`);
      }
      await dialog.getByRole('button', { name: '手动填写' }).click();
      await dialog.waitFor({ state: 'detached' });
      // Declining keeps the steps for adding the key by hand on the page, and the link is offered
      // only as a choice made knowingly.
      const screen = page.locator('[data-screen="import"]');
      await screen.getByText('请在 Cherry Studio 的服务商设置里手动添加 Quorvex', { exact: false }).waitFor({ timeout: WAIT });
      await screen.getByRole('button', { name: '仍然打开' }).waitFor({ timeout: WAIT });
      if (await screen.getByText('Cherry Studio 会打开自己的导入窗口，请在那里确认。').isVisible()) {
        fail('the page still promises Cherry Studio\'s import window after the user declined the link');
      }
      if (problems.length) fail(`console errors: ${problems.join(' | ')}`);
      await context.close();
    } finally {
      await host.stop();
      rmSync(machine.home, { recursive: true, force: true });
    }
  },

  async 'installs, launches and uninstalls Codex, and moves its conversations and back, from the window'(browser) {
    const machine = await clientsMachine();
    const host = await startHost('approve', machine.env);
    try {
      const app = await openApp(browser, host);
      const { page, problems } = app;
      await signInThroughBrowser(browser, host, page);
      const row = page.locator('[data-agent="codex"]');
      await row.waitFor({ timeout: WAIT });
      const later = page.getByRole('button', { name: '暂不需要' });
      if (await later.isVisible()) await later.click();

      // Install: the vendor's installer is not found here, so npm installs from the registry.
      await row.getByRole('button', { name: '安装', exact: true }).click();
      const install = page.getByRole('dialog');
      await install.getByRole('button', { name: '开始', exact: true }).click();
      await install.getByText('已完成，当前版本 v0.1.0。').waitFor({ timeout: WAIT });
      if (!(await install.locator('.install-log').textContent()).includes('== npm（国内镜像）')) fail('the log misses the npm step');
      await screenshots(page, 'install-done');
      await axeCheck(page, 'install dialog', WCAG_AA);
      await install.getByRole('button', { name: '完成', exact: true }).click();

      // Launch in the folder the picker answers.
      await fetch(`${host.origin}/host/folder`, { method: 'POST', headers: { 'X-Quorvex-Token': host.token }, body: JSON.stringify({ folder: machine.project }) });
      await row.getByRole('button', { name: '启动', exact: true }).click();
      const launch = page.getByRole('dialog');
      await launch.getByRole('button', { name: '选择文件夹' }).click();
      await waitFor('the picked folder', async () => (await launch.locator('input[name="folder"]').inputValue()) === machine.project);
      await launch.getByRole('button', { name: '启动', exact: true }).click();
      const terminal = await waitFor('the terminal', async () => existsSync(join(machine.root, 'terminal.txt')) && readFileSync(join(machine.root, 'terminal.txt'), 'utf8'));
      const args = terminal.trim().split('\n');
      if (!args.includes(machine.project) || !args.includes(join(machine.prefix, 'bin/codex'))) fail(`terminal asked for ${args.join(' | ')}`);

      // Uninstall with the configuration, which is backed up first.
      await row.getByRole('button', { name: '更多操作' }).click();
      await page.getByRole('menuitem', { name: '卸载', exact: true }).click();
      const uninstall = page.getByRole('dialog');
      await uninstall.getByText('同时删除配置文件').click();
      await screenshots(page, 'uninstall-preview');
      await axeCheck(page, 'uninstall dialog', WCAG_AA);
      await uninstall.getByRole('button', { name: '确认卸载' }).click();
      await uninstall.getByText('Codex 命令行已卸载。').waitFor({ timeout: WAIT });
      if (existsSync(join(machine.prefix, 'bin/codex')) || existsSync(join(machine.home, '.codex/config.toml'))) fail('the tool or its configuration is still there');
      await uninstall.getByRole('button', { name: '完成', exact: true }).click();

      // The conversations move to the relay's provider and back.
      await row.getByRole('button', { name: '更多操作' }).click();
      await page.getByRole('menuitem', { name: '会话迁移' }).click();
      const history = page.getByRole('dialog');
      await history.getByText('可以迁移 2 个会话。').waitFor({ timeout: WAIT });
      await history.getByRole('button', { name: '确认迁移' }).click();
      await history.getByText('已迁移 2 个会话。').waitFor({ timeout: WAIT });
      if (machine.providers().join() !== 'quorvex,quorvex') fail(`moved to ${machine.providers()}`);
      await history.getByRole('button', { name: '撤销迁移' }).click();
      await history.getByText('可以还原 2 个会话。').waitFor({ timeout: WAIT });
      await screenshots(page, 'history-restore');
      await axeCheck(page, 'history dialog', WCAG_AA);
      await history.getByRole('button', { name: '确认还原' }).click();
      await history.getByText('已还原 2 个会话。').waitFor({ timeout: WAIT });
      if (machine.providers().join() !== 'openai,openai') fail(`given back as ${machine.providers()}`);
      if (problems.length) fail(problems.join(' | '));
      await app.context.close();
    } finally {
      await host.stop();
      await machine.stop();
    }
  },
};

const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
let passed = 0;
let failed = 0;
for (const [name, test] of Object.entries(tests).filter(([n]) => !only || new RegExp(only).test(n))) {
  try {
    await test(browser);
    passed++;
    console.log(`ok   ${name}`);
  } catch (err) {
    failed++;
    console.log(`FAIL ${name}\n     ${err?.stack ?? err}`);
  }
}
await browser.close();
console.log(`${passed} passed, ${failed} failed`);
console.log(`screenshots: ${artifacts}`);
process.exit(failed ? 1 : 0);
