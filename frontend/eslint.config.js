// The page's lint (the suite's frontend_lint): JavaScript's and TypeScript's recommended rules
// and Vue's essential ones, over the page, its tests, benchmarks and build scripts. The page
// runs in the browser; the scripts, end-to-end drivers and benchmarks run in Node.js.
import js from "@eslint/js";
import pluginVue from "eslint-plugin-vue";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...pluginVue.configs["flat/essential"],
  {
    files: ["**/*.vue"],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  { files: ["src/**", "tests/**", "public/**"], languageOptions: { globals: globals.browser } },
  {
    files: ["scripts/**", "e2e/**", "bench/**", "*.config.ts"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
