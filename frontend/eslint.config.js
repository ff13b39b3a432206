// The page's lint (the suite's frontend_lint): JavaScript's and TypeScript's recommended rules,
// TypeScript's with the types (a promise left floating, a value of type any used unchecked) over
// the files the type check reads, Vue's essential rules and strict equality, over the page, its
// tests, benchmarks and build scripts. The page runs in the browser; the scripts, end-to-end
// drivers and benchmarks run in Node.js.
import js from "@eslint/js";
import pluginVue from "eslint-plugin-vue";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  ...pluginVue.configs["flat/essential"],
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname, extraFileExtensions: [".vue"] },
    },
    rules: { eqeqeq: "error" },
  },
  {
    files: ["**/*.vue"],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  // The scripts, drivers and benchmarks are outside the type check (tsconfig.json), so their lint
  // has no types to read.
  { files: ["**/*.js", "**/*.mjs", "bench/**"], ...tseslint.configs.disableTypeChecked },
  { files: ["src/**", "tests/**", "public/**"], languageOptions: { globals: globals.browser } },
  {
    files: ["scripts/**", "e2e/**", "bench/**", "*.config.ts"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
