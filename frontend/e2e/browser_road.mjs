// The page on the browser road end to end, in real headless Chromium (Debian's, through
// playwright-core) as the user's browser: the program serves the page on 127.0.0.1 and hands its
// address to the browser; the page signs in against the demo relay, imports the demo key into
// Codex, reads the preview (key masked), restores the official settings, keeps its theme in the
// program (and the page it serves names it for the start screen), survives a reload, and a
// second tab is told the program is open elsewhere. The written config.toml is read with
// Python's TOML reader.
//
// usage: node e2e/browser_road.mjs linux <quorvex-testhost> <artifact-dir>
//        node e2e/browser_road.mjs wine <artifact-dir>   (the program's side set up by
//          tests/windows/browser_road.sh, which names it in the environment)
// Prints what passed and fails on the first failure.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { CHROMIUM, FLAGS, WAIT, codexHome, fail, startScreenColour, waitFor } from './common.mjs';

const DEMO_KEY = 'sk-demo-first-0011aa22bb33cc44';

const [kind, ...rest] = process.argv.slice(2);

// Lines of a stream, each taken once, in order.
function lines(stream) {
  const queue = [];
  const waiters = [];
  createInterface({ input: stream }).on('line', (line) => (waiters.length ? waiters.shift()(line) : queue.push(line)));
  return () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((r) => waiters.push(r)));
}

// The test host on Linux as the program: its Codex home is a folder of the test's own with the
// user's settings, and a "codex" that answers --version as the real one does.
async function linuxProgram(hostProgram) {
  const { home, env: own } = codexHome('quorvex-road-home-');
  const data = join(home, 'data');
  const env = { ...process.env, ...own, QUORVEX_TOOLKIT_DATA: data };
  let child;
  let next;
  const start = async () => {
    child = spawn(hostProgram, ['--relay=approve', '--browser-road'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    next = lines(child.stdout);
    return JSON.parse(await next());
  };
  const first = await start();
  const opened = [];
  const addresses = [first.address];
  const pump = async () => {
    for (;;) {
      const line = JSON.parse(await next());
      if (line.opened) opened.push(line.opened);
      if (line.address) addresses.push(line.address);
    }
  };
  void pump();
  const stop = async () => {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
    }
  };
  return {
    relay: first.relay,
    config: join(home, '.codex', 'config.toml'),
    addresses: () => addresses,
    opened: () => opened,
    reopen: () => child.stdin.write('open\n'),
    stop,
    remove: () => rmSync(home, { recursive: true, force: true }),
  };
}

// The Windows program under Wine: tests/windows/browser_road.sh started it, with a browser of
// its own that writes each address it is given to a file.
function wineProgram() {
  const env = process.env;
  const read = (file) => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);
  const opened = () => read(env.ROAD_OPENED);
  return {
    relay: env.ROAD_RELAY,
    config: env.ROAD_CODEX_CONFIG,
    // The program's own page addresses and the relay's sign-in page both reach the browser.
    addresses: () => opened().filter((a) => a.startsWith('http://127.0.0.1:') && a.includes('/#code=')),
    opened: () => opened().filter((a) => a.startsWith(env.ROAD_RELAY)),
    reopen: () => execFileSync('sh', ['-c', env.ROAD_REOPEN]),
    stop: async () => undefined,
    remove: () => undefined,
  };
}

const program = kind === 'linux' ? await linuxProgram(rest[0]) : wineProgram();
const artifacts = kind === 'linux' ? rest[1] : rest[0];
mkdirSync(artifacts, { recursive: true });
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
const problems = [];
const step = (text) => console.log(`ok: ${text}`);

async function openPage(context, address) {
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT);
  page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(address);
  return page;
}

function tomlOf(file) {
  const script = 'import sys, tomllib, json; print(json.dumps(tomllib.load(open(sys.argv[1], "rb"))))';
  return JSON.parse(execFileSync('python3', ['-c', script, file], { encoding: 'utf8' }));
}

try {
  const first = await waitFor('the program to open its page', () => program.addresses()[0]);
  const context = await browser.newContext({ viewport: { width: 1240, height: 800 } });
  const page = await openPage(context, first);
  await page.getByRole('button', { name: '用浏览器登录' }).waitFor();
  if (page.url().includes('code=')) fail(`the code stays in the address bar: ${page.url()}`);
  const stored = await page.evaluate(() => ({ local: { ...localStorage }, session: { ...sessionStorage } }));
  if (Object.keys(stored.local).length) fail(`the page used local storage: ${JSON.stringify(stored.local)}`);
  step('the program opened its page, whose code left the address bar');

  // Sign-in: the relay's page opens in the browser too, as the system browser would get it.
  const before = program.opened().length;
  await page.getByRole('button', { name: '用浏览器登录' }).click();
  const relayPage = await waitFor('the relay sign-in to be opened', () => program.opened()[before]);
  const signIn = await browser.newContext();
  await (await signIn.newPage()).goto(relayPage, { waitUntil: 'load' }).catch(() => undefined);
  await page.locator('[data-screen="overview"] .balance-card').waitFor();
  await signIn.close();
  step('signed in against the demo relay');

  // The theme is kept by the program, not by this origin's storage.
  await page.locator('.side-button[aria-pressed]').first().click();
  await page.getByRole('button', { name: '深色' }).click();
  await waitFor('the dark theme', () => page.evaluate(() => document.documentElement.dataset.theme === 'dark'));
  if (await page.evaluate(() => localStorage.getItem('quorvex-toolkit.theme'))) fail('the theme went to local storage');
  await page.locator('.side-button[aria-pressed="true"]').first().click();

  // A reload keeps the connection (the secret stays in this tab) and the theme (the program's).
  await page.reload();
  await page.locator('[data-screen="overview"] .balance-card').waitFor();
  if ((await page.evaluate(() => document.documentElement.dataset.theme)) !== 'dark') fail('the theme was lost on reload');
  step('a reload keeps the page connected and its theme');

  // This origin's storage holds no theme, but the program names the kept one on the page it
  // serves: the start screen of the next page is painted dark on a light system.
  const painted = await startScreenColour(browser, `${new URL(first).origin}/`, {
    options: { colorScheme: 'light' },
    screenshot: join(artifacts, 'road-start-screen.png'),
  });
  if (painted !== 'rgb(19, 27, 23)') fail(`the start screen of the kept dark theme: ${painted}`);
  step('the start screen is painted in the kept theme');

  // The import of the demo key into Codex, through its masked preview.
  const row = page.locator('[data-agent="codex"]');
  await row.getByRole('button', { name: '导入密钥' }).click();
  const importPage = page.locator('[data-screen="import"]');
  await importPage.locator('select[name="model-codex"]').waitFor();
  await importPage.getByRole('button', { name: '预览写入' }).click();
  const dialog = page.locator('.modal[role="dialog"]');
  await dialog.getByRole('heading', { name: '写入 Codex' }).waitFor();
  const preview = await dialog.textContent();
  if (!preview.includes('config.toml')) fail(`the preview names no config.toml: ${preview}`);
  if (preview.includes(DEMO_KEY)) fail('the preview shows the key in the clear');
  await page.screenshot({ path: join(artifacts, 'road-preview.png') });
  await dialog.getByRole('button', { name: '确认写入' }).click();
  await dialog.getByRole('heading', { name: '配置已写入。' }).waitFor();
  const written = tomlOf(program.config);
  const provider = written.model_providers?.quorvex;
  if (written.model_provider !== 'quorvex' || !provider?.experimental_bearer_token?.startsWith('sk-demo') || written.projects?.['/srv/work']?.trust_level !== 'trusted') {
    fail(`config.toml after the import: ${JSON.stringify(written)}`);
  }
  await dialog.getByRole('button', { name: /^(稍后|完成)$/ }).click();
  await dialog.waitFor({ state: 'detached' });
  step('imported the demo key into Codex; Python reads the written config.toml');

  // The official settings back, through their own preview, once the row says the client is
  // connected (the menu offers the official settings then).
  await row.locator('.agent-status', { hasText: '已接入 Quorvex' }).waitFor();
  await row.getByRole('button', { name: '更多操作' }).click();
  await page.getByRole('menuitem', { name: '恢复官方配置', exact: true }).click();
  await dialog.getByRole('button', { name: '确认恢复' }).click();
  await dialog.getByRole('heading', { name: '配置已写入。' }).waitFor();
  const restored = tomlOf(program.config);
  if (restored.model_provider === 'quorvex' || restored.projects?.['/srv/work']?.trust_level !== 'trusted') fail(`config.toml after the restore: ${JSON.stringify(restored)}`);
  step('restored the official settings');
  if ((await page.content()).includes(DEMO_KEY)) fail('the page shows the key');

  // The tray's click or a later start gives the browser a new address: while this page is open,
  // that tab says the program is open elsewhere.
  const count = program.addresses().length;
  program.reopen();
  const second = await waitFor('a second address', () => program.addresses()[count]);
  const other = await openPage(await browser.newContext(), second);
  await other.locator('[data-road-notice="elsewhere"]').waitFor();
  await other.screenshot({ path: join(artifacts, 'road-elsewhere.png') });
  step('a second tab is told the program is open elsewhere');

  // Another program replays the first address's code: the page that traded it is told that it
  // was replaced, and the way back, not that the program quit.
  const code = new URL(first).hash.slice('#code='.length);
  const replayed = await other.evaluate(
    (c) => fetch('/bridge/session', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ code: c }) }).then((r) => r.status),
    code,
  );
  if (replayed !== 403) fail(`the replayed code was answered ${replayed}`);
  await page.locator('[data-road-notice="replaced"]').waitFor();
  const said = await page.locator('[data-road-notice]').textContent();
  if (!said.includes('托盘')) fail(`the replaced page said: ${said}`);
  await page.screenshot({ path: join(artifacts, 'road-replaced.png') });
  step('a page whose code was replayed says it was replaced and is to be opened from the tray');

  const real = problems.filter((p) => !/status of 40[139]/.test(p));
  if (real.length) fail(`console errors: ${real.join(' | ')}`);
  console.log('browser road: passed');
} catch (err) {
  for (const [i, context] of browser.contexts().entries()) {
    for (const [j, p] of context.pages().entries()) await p.screenshot({ path: join(artifacts, `failed-${i}-${j}.png`) }).catch(() => undefined);
  }
  console.error(`browser road: FAILED: ${err.message}`);
  process.exitCode = 1;
} finally {
  await browser.close();
  await program.stop();
  program.remove();
}
