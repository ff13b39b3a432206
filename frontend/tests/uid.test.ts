import { describe, expect, it } from 'vitest';
import { displayUID } from '../src/uid';

describe('UID display', () => {
  const hidden: { name: string; id: unknown }[] = [
    { name: '90,000,000', id: 90_000_000 },
    { name: 'negative', id: -1 },
    { name: 'fractional', id: 12.5 },
    { name: 'text', id: '42' },
    { name: 'missing', id: undefined },
    { name: 'not a number', id: Number.NaN },
  ];
  it.each(hidden)('shows nothing for $name', ({ id }) => {
    expect(displayUID(id)).toBe('');
  });

  it.each([0, 1, 7, 1024, 89_999_999])('shows eight digits for %d', (id) => {
    const uid = displayUID(id);
    expect(uid).toMatch(/^\d{8}$/);
    expect(Number(uid)).toBeGreaterThanOrEqual(10_000_000);
    expect(Number(uid)).toBeLessThanOrEqual(99_999_999);
    expect(displayUID(id)).toBe(uid);
  });

  it('gives different ids different UIDs and hides their order', () => {
    const uids = Array.from({ length: 2000 }, (_, i) => displayUID(i));
    expect(new Set(uids).size).toBe(uids.length);
    const rising = uids.slice(1).filter((u, i) => Number(u) > Number(uids[i])).length;
    expect(rising).toBeLessThan(1500);
  });
});
