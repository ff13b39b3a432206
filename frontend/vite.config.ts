// Builds the page into the tree the program embeds: index.html, one module script and one style
// sheet under assets/, the Archivo typeface, its licence under licenses/, and from public/ the
// mark and the script that puts the kept theme on the document before the first paint. Names
// carry no hash: the program serves one version from memory, never from a cache.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vue from '@vitejs/plugin-vue';
import { defineConfig, type Plugin } from 'vite';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const contract = JSON.parse(readFileSync(here('../src/services/contract.json'), 'utf8')) as { modulePath: string };
const webOrigin = process.env.QUORVEX_WEB_ORIGIN || 'https://quorvex.example';
const typefaceFile = 'assets/archivo.woff2';

// The typeface's licence travels with it.
function fontLicence(): Plugin {
  return {
    name: 'quorvex-font-licence',
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: 'licenses/archivo-OFL.txt',
        source: readFileSync(here('node_modules/@fontsource-variable/archivo/LICENSE')),
      });
    },
  };
}

// The shell's scheme serves the page and its assets from one origin; a "crossorigin" request
// would ask it for CORS headers it has no reason to send.
function sameOriginAssets(): Plugin {
  return {
    name: 'quorvex-same-origin-assets',
    transformIndexHtml: (html) => html.replace(/ crossorigin(?=[ >])/g, ''),
  };
}

// The typeface is asked for while the document is parsed: found only at the first layout, its
// load made the engine lay out and shape every text once more when it came. The page's own
// font requests are CORS ones, and so must the preload be for them to take it.
function preloadTypeface(): Plugin {
  return {
    name: 'quorvex-preload-typeface',
    apply: 'build',
    transformIndexHtml: () => [
      {
        tag: 'link',
        attrs: { rel: 'preload', href: `/${typefaceFile}`, as: 'font', type: 'font/woff2', crossorigin: 'anonymous' },
        injectTo: 'head',
      },
    ],
  };
}

export default defineConfig({
  plugins: [vue({ features: { optionsAPI: false } }), fontLicence(), sameOriginAssets(), preloadTypeface()],
  resolve: { alias: { '@archivo': here('node_modules/@fontsource-variable/archivo/files') } },
  define: {
    __QUORVEX_MODULE_PATH__: JSON.stringify(contract.modulePath),
    __QUORVEX_WEB_DOMAIN__: JSON.stringify(new URL(webOrigin).host),
  },
  build: {
    outDir: process.env.QUORVEX_FRONTEND_OUT || 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: {
      // The bundler's report of slow plugins, which a build on a busy machine always earns, is
      // no news to whoever builds the program (bench/ measures the page's own speed).
      checks: { bundlerTimings: false },
      output: {
        entryFileNames: 'assets/app.js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: (info) => {
          const name = info.names?.[0] ?? '';
          if (name.endsWith('.css')) return 'assets/app.css';
          if (name.endsWith('.woff2')) return typefaceFile;
          return 'assets/[name][extname]';
        },
      },
    },
  },
});
