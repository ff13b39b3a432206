import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import PathText from '../src/components/PathText.vue';
import { defaultModel, modelLabel } from '../src/display';
import { locale } from '../src/i18n';

describe('the model label', () => {
  // The core sends the catalog's models with "contextWindow".
  const cases = [
    { name: 'named, 400K', model: { id: 'gpt-5', name: 'GPT-5', contextWindow: 400_000 }, label: 'GPT-5（gpt-5） · 400K' },
    { name: 'named, in English', locale: 'en' as const, model: { id: 'gpt-5', name: 'GPT-5' }, label: 'GPT-5 (gpt-5)' },
    { name: 'named, in Traditional Chinese', locale: 'zh-TW' as const, model: { id: 'gpt-5', name: 'GPT-5' }, label: 'GPT-5（gpt-5）' },
    { name: 'a million', model: { id: 'claude-sonnet-4-5', name: 'claude-sonnet-4-5', contextWindow: 1_000_000 }, label: 'claude-sonnet-4-5 · 1M' },
    { name: 'rounded', model: { id: 'm', contextWindow: 131_072 }, label: 'm · 131K' },
    { name: 'no window', model: { id: 'm', name: '', contextWindow: 0 }, label: 'm' },
  ];
  afterEach(() => (locale.value = 'zh-CN'));
  it.each(cases)('$name', ({ model, label, ...rest }) => {
    locale.value = ('locale' in rest && rest.locale) || 'zh-CN';
    expect(modelLabel(model)).toBe(label);
  });
});

describe('the default model of a client', () => {
  const models = [{ id: 'deepseek-v3' }, { id: 'GPT-5' }, { id: 'claude-opus-4' }];
  it('takes the choice, then the configured model, then the family, then the first', () => {
    expect(defaultModel('codex', models, null, 'deepseek-v3')).toBe('');
    expect(defaultModel('codex', models, 'claude-opus-4')).toBe('claude-opus-4');
    expect(defaultModel('codex', models, '', 'deepseek-v3')).toBe('deepseek-v3');
    expect(defaultModel('codex', models, '', 'gone')).toBe('GPT-5');
    expect(defaultModel('claude-code', models, '')).toBe('claude-opus-4');
    expect(defaultModel('opencode', models, '')).toBe('deepseek-v3');
    expect(defaultModel('opencode', [], '')).toBe('');
  });
});

describe('a path on the screen', () => {
  // A line may end only after a separator: each name between them stays whole, hyphens included.
  const cases = [
    { name: 'a Linux path', path: '/home/u/.pi/agent/quorvex-models.json', parts: ['/', 'home/', 'u/', '.pi/', 'agent/', 'quorvex-models.json'] },
    { name: 'a Windows path', path: 'C:\\Users\\u\\.codex\\config.toml', parts: ['C:\\', 'Users\\', 'u\\', '.codex\\', 'config.toml'] },
    { name: 'a name alone', path: 'HKCU-Environment', parts: ['HKCU-Environment'] },
  ];
  it.each(cases)('$name', ({ path, parts }) => {
    const wrapper = mount(PathText, { props: { path } });
    expect(wrapper.findAll('.path-text > span').map((s) => s.text())).toEqual(parts);
    expect(wrapper.findAll('wbr')).toHaveLength(parts.length - 1);
    expect(wrapper.text()).toBe(path);
  });
});
