import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { TEXTS, WEB_DOMAIN, type TextKey } from '../src/i18n/texts';
import { locale, translate, webSite } from '../src/i18n';
import fixedRows from './fixtures/fixed_rows.json';
import keyOrder from './fixtures/text_keys.json';

const keys = Object.keys(TEXTS) as TextKey[];
const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

const PLACEHOLDER_NAMES = new Set(
  'site detail name count version model models group before after restriction address location line requirement size uid date start end zone amount id page limit used rate store'.split(' '),
);

describe('the text table', () => {
  afterEach(() => {
    locale.value = 'zh-CN';
    webSite.value = WEB_DOMAIN;
  });

  it('has every row in table order, each filled in all three locales', () => {
    expect(keys).toEqual(keyOrder);
    for (const key of keys) {
      expect(TEXTS[key], key).toHaveLength(3);
      for (const text of TEXTS[key]) expect(text.trim(), key).not.toBe('');
    }
  });

  it('holds the same known placeholders in every locale of a row', () => {
    for (const key of keys) {
      const [zhCN, zhTW, en] = TEXTS[key].map(placeholders);
      expect(zhTW, key).toEqual(zhCN);
      expect(en, key).toEqual(zhCN);
      for (const name of zhCN) expect(PLACEHOLDER_NAMES.has(name), `${key}: {${name}}`).toBe(true);
    }
  });

  it('keeps the fixed rows exactly as written', () => {
    for (const [key, row] of Object.entries(fixedRows)) {
      const [zhCN, , en] = TEXTS[key as TextKey];
      expect(zhCN, key).toBe(row['zh-CN']);
      expect(en, key).toBe(row.en);
    }
  });

  it('writes Chinese with full-width punctuation and names the relay site in its three rows, without the detail', () => {
    for (const key of keys) {
      for (const text of TEXTS[key].slice(0, 2)) {
        expect(text, key).not.toMatch(/[\u4e00-\u9fff][,;!?]|[,;!?]$|[\u4e00-\u9fff]\.$/);
      }
    }
    for (const key of ['registerOnSite', 'loginNetwork', 'networkFailed'] as const) {
      for (const text of TEXTS[key]) expect(text, key).toContain('{site}');
    }
    // Their screens show the core's detail behind a toggle, not in the sentence.
    for (const key of ['loginNetwork', 'networkFailed', 'refreshFailed'] as const) {
      for (const text of TEXTS[key]) expect(text, key).not.toContain('{detail}');
    }
  });

  it('names the site the program talks to: the build\'s until the core says another', () => {
    expect(translate('registerOnSite')).toBe(`前往 ${WEB_DOMAIN} 注册`);
    webSite.value = '127.0.0.1:4101';
    expect(translate('registerOnSite')).toBe('前往 127.0.0.1:4101 注册');
    expect(translate('networkFailed', { detail: 'x' })).toMatch(/^连不上 127\.0\.0\.1:4101，/);
  });

  it('writes Traditional Chinese in Taiwan usage, without the mainland terms a converter leaves', () => {
    const mainland = [
      ...['重啟', '檢測', '快捷方式', '客戶端', '依賴', '安裝包', '充值', '智能體', '接入', '生成', '概覽', '基線', '撤銷', '丟失'],
      ...['服務端', '日誌', '匹配', '新建', '背景程序', '服務地址', '相應'],
    ];
    const found = keys.flatMap((key) => mainland.filter((term) => TEXTS[key][1].includes(term)).map((term) => `${key}: ${term}`));
    expect(found).toEqual([]);
  });

  it('writes a version the same way in every locale of a row', () => {
    for (const key of keys.filter((k) => TEXTS[k][0].includes('{version}'))) {
      const prefixed = TEXTS[key].map((text) => text.includes('v{version}'));
      expect(prefixed, key).toEqual([prefixed[0], prefixed[0], prefixed[0]]);
    }
  });

  it('names the signed-in computers for the console page of the toolkit, not the agents', () => {
    for (const key of ['manageToolkits', 'manageToolkitsHint'] as const) {
      const [zhCN, zhTW, en] = TEXTS[key];
      expect(zhCN, key).toContain('电脑');
      expect(zhTW, key).toContain('電腦');
      expect(en, key).toContain('computers');
      expect(`${zhCN}${zhTW}${en}`, key).not.toMatch(/智能|agent/i);
    }
  });

  it('sends a client to be installed where the installs are: the overview\'s clients card', () => {
    TEXTS.installFromSidebar.forEach((text, i) => {
      expect(text.toLowerCase()).toContain(TEXTS.overview[i].toLowerCase());
      expect(text).toContain(TEXTS.localAgents[i]);
    });
  });

  it('says a key\'s restriction once, the restriction\'s own words inside the group label\'s', () => {
    const want = {
      'zh-CN': ['仅限 Claude 使用', '仅限 Codex 使用'],
      'zh-TW': ['僅限 Claude 使用', '僅限 Codex 使用'],
      en: ['for use with Claude only', 'for use with Codex only'],
    } as const;
    for (const [name, [claude, codex]] of Object.entries(want)) {
      locale.value = name as keyof typeof want;
      expect(translate('restrictedGroup', { restriction: translate('claudeOnly') }), name).toBe(claude);
      expect(translate('restrictedGroup', { restriction: translate('codexOnly') }), name).toBe(codex);
    }
  });

  it('fills named placeholders and leaves the others', () => {
    locale.value = 'en';
    expect(translate('copyUid', { uid: '12345678' })).toBe('Copy UID 12345678');
    expect(translate('copyUid')).toBe('Copy UID {uid}');
    expect(translate('copyUid', { other: 1 })).toBe('Copy UID {uid}');
    locale.value = 'zh-TW';
    expect(translate('appTitle')).toBe(TEXTS.appTitle[1]);
  });

  it('keeps a space between a filled name and the Chinese beside it only where one side is Latin', () => {
    const cases: { name: string; key: TextKey; value: string; want: RegExp }[] = [
      { name: 'a Chinese end before Chinese', key: 'uninstallComplete', value: 'Codex 命令行', want: /^Codex 命令行已卸载。$/ },
      { name: 'a Latin end before Chinese', key: 'uninstallComplete', value: 'Codex', want: /^Codex 已卸载。$/ },
      { name: 'Chinese before a Chinese start', key: 'uninstallHint', value: '命令行工具', want: /^将卸载命令行工具，/ },
      { name: 'Chinese before a Latin start', key: 'uninstallHint', value: 'Pi', want: /^将卸载 Pi，/ },
    ];
    for (const c of cases) expect(translate(c.key, { name: c.value, location: '/x' }), c.name).toMatch(c.want);
    locale.value = 'en';
    expect(translate('uninstallComplete', { name: 'Codex CLI' })).toBe('Codex CLI is uninstalled.');
  });
});

// An object literal's members, split at the commas outside brackets.
function topLevelParts(text: string): string[] {
  const parts = [''];
  let depth = 0;
  for (const ch of text) {
    if ('([{'.includes(ch)) depth++;
    if (')]}'.includes(ch)) depth--;
    if (ch === ',' && depth === 0) parts.push('');
    else parts[parts.length - 1] += ch;
  }
  return parts;
}

// Keys a screen names: any quoted word of the sources that is a row key.
function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|vue)$/.test(name) && !path.endsWith(join('i18n', 'texts.ts')) ? [path] : [];
  });
}

// Rows of the screens still to come (the workspace pages and their dialogs): no screen uses
// them yet. A screen that starts using one takes it off this list.
const AWAITING_SCREENS = new Set(JSON.parse(readFileSync(join(__dirname, 'fixtures', 'awaiting_screens.json'), 'utf8')) as string[]);

describe('the screens and the table', () => {
  const sources = sourceFiles(join(__dirname, '..', 'src')).map((f) => readFileSync(f, 'utf8'));
  const quoted = new Set(sources.flatMap((s) => [...s.matchAll(/['"`]([A-Za-z][A-Za-z0-9]*)['"`]/g)].map((m) => m[1])));
  const translated = sources.flatMap((s) => [...s.matchAll(/translate\(\s*'([^']+)'/g)].map((m) => m[1]));

  it('uses only keys the table has', () => {
    for (const key of translated) expect(keys, key).toContain(key);
  });

  it('uses every key, but those of the screens still to come', () => {
    const unused = keys.filter((k) => !quoted.has(k) && !AWAITING_SCREENS.has(k));
    expect(unused).toEqual([]);
    const stale = [...AWAITING_SCREENS].filter((k) => quoted.has(k));
    expect(stale).toEqual([]);
  });

  // Every literal call names its key and its parameters: those must be the row's placeholders,
  // or a screen shows "{name}" where it meant the model.
  // translate() fills {site} itself.
  const callersPlaceholders = (key: TextKey) => placeholders(TEXTS[key][0]).filter((name) => name !== 'site');
  it('fills each row with exactly the placeholders it holds', () => {
    const calls = sources.flatMap((s) => [...s.matchAll(/translate\(\s*'(\w+)'\s*(?:,\s*\{([^{}]*)\})?\s*\)/g)]);
    expect(calls.length).toBeGreaterThan(100);
    const mismatched = calls.flatMap(([call, key, params]) => {
      const passed = topLevelParts(params ?? '')
        .map((part) => part.trim().match(/^(\w+)/)?.[1])
        .filter((name): name is string => !!name)
        .sort();
      const wanted = [...new Set(callersPlaceholders(key as TextKey))];
      return JSON.stringify(passed) === JSON.stringify(wanted) ? [] : [`${call} fills [${passed.join()}], the row holds [${wanted.join()}]`];
    });
    expect(mismatched).toEqual([]);
    // A row with placeholders named any other way (a table of keys, a key chosen at run time)
    // would be filled unchecked.
    const filled = new Set(calls.map(([, key]) => key));
    const unchecked = keys.filter((k) => callersPlaceholders(k).length && quoted.has(k) && !filled.has(k));
    expect(unchecked).toEqual([]);
  });

  it('renders texts as text only: no markup from strings', () => {
    for (const source of sources) {
      expect(source).not.toMatch(/v-html|innerHTML|outerHTML|insertAdjacentHTML|document\.write/);
    }
  });
});
