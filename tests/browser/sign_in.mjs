// Opens the relay's authorize address in a real headless Chromium and follows it to the end:
// the relay's redirect to the toolkit's loopback callback, and the callback's hand-back to the
// relay's landing page. Prints where the browser ended up, as one line of JSON.
//
// Usage: node sign_in.mjs <authorize-url>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

async function main(authorizeURL) {
  // A fresh profile each run; Playwright hands it to Chromium as --user-data-dir.
  const profile = mkdtempSync(join(tmpdir(), 'quorvex-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: FLAGS,
      timeout: 180_000,
    });
    const page = context.pages()[0] ?? (await context.newPage());
    const response = await page.goto(authorizeURL, { waitUntil: 'load', timeout: 180_000 });
    const hops = [];
    for (let r = response?.request(); r; r = r.redirectedFrom()) hops.unshift(r.url());
    console.log(JSON.stringify({
      url: page.url(),
      status: response?.status() ?? 0,
      hops,
      text: (await page.textContent('body'))?.trim() ?? '',
    }));
  } finally {
    await context?.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

if (process.argv.length !== 3) {
  console.error('usage: node sign_in.mjs <authorize-url>');
  process.exit(2);
}
main(process.argv[2]).catch((err) => {
  console.error(err?.stack ?? String(err));
  process.exit(1);
});
