import { describe, expect, it } from 'vitest';
import { defaultModel, modelLabel } from '../src/display';

describe('the model label', () => {
  // The core sends the catalog's models with "contextWindow".
  const cases = [
    { name: 'named, 400K', model: { id: 'gpt-5', name: 'GPT-5', contextWindow: 400_000 }, label: 'GPT-5（gpt-5） · 400K' },
    { name: 'a million', model: { id: 'claude-sonnet-4-5', name: 'claude-sonnet-4-5', contextWindow: 1_000_000 }, label: 'claude-sonnet-4-5 · 1M' },
    { name: 'rounded', model: { id: 'm', contextWindow: 131_072 }, label: 'm · 131K' },
    { name: 'no window', model: { id: 'm', name: '', contextWindow: 0 }, label: 'm' },
  ];
  it.each(cases)('$name', ({ model, label }) => expect(modelLabel(model)).toBe(label));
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
