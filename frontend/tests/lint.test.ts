// @vitest-environment node
// The page's lint reads the types: a fault planted in the text of a page file, under that file's
// name (nothing is written), is found by the rule that is there for it, in a module and in a
// component alike.
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const later = 'async function later(): Promise<void> {}\n';
const component = (script: string) => `<script setup lang="ts">\n${script}</script>\n\n<template><p /></template>\n`;

const planted = [
  {
    name: 'a floating promise in a module',
    file: 'src/uid.ts',
    text: `${later}export function start() {\n  later();\n}\n`,
    rule: '@typescript-eslint/no-floating-promises',
  },
  {
    name: 'a floating promise in a component',
    file: 'src/components/PathText.vue',
    text: component(`${later}later();\n`),
    rule: '@typescript-eslint/no-floating-promises',
  },
  {
    name: 'a promise where a callback returns nothing',
    file: 'src/uid.ts',
    text: `${later}addEventListener('click', later);\n`,
    rule: '@typescript-eslint/no-misused-promises',
  },
  { name: '== in a module', file: 'src/uid.ts', text: 'export const same = (a: number, b: number) => a == b;\n', rule: 'eqeqeq' },
  {
    name: '== in a component',
    file: 'src/components/PathText.vue',
    text: component('const same = (a: string, b: string) => a == b;\nvoid same;\n'),
    rule: 'eqeqeq',
  },
];

describe('the page’s lint', () => {
  const eslint = new ESLint({ cwd: `${__dirname}/..` });

  it.each(planted)('finds $name', async ({ file, text, rule }) => {
    const [result] = await eslint.lintText(text, { filePath: file });
    expect(result.messages.map((m) => `${m.line}: ${m.ruleId ?? m.message}`)).toEqual([expect.stringMatching(`: ${rule}$`)]);
  });
});
