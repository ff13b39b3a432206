// Runs the Vite build for the C++ build (which sets QUORVEX_FRONTEND_OUT to a folder of its
// build tree), after checking that scripts/setup installed the packages.
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
if (!existsSync(`${root}/node_modules/vite`)) {
  console.error(`${root}node_modules is missing: run scripts/setup (it runs npm ci in frontend/)`);
  process.exit(1);
}
const { build } = await import('vite');
await build({ root, logLevel: 'warn' });
