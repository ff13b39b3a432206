import { describe, expect, it } from 'vitest';
import { Latest } from '../src/latest';

describe('Latest', () => {
  it('keeps only the request started last, until it is dropped', () => {
    const requests = new Latest();
    const first = requests.next();
    const second = requests.next();
    expect([first(), second()]).toEqual([false, true]);
    requests.drop();
    expect(second()).toBe(false);
    const third = requests.next();
    expect([first(), second(), third()]).toEqual([false, false, true]);
  });
});
