import type { KeyItem } from '../src/views/keys/keys';

// A key as the overview lists it, with the members a test cares about replaced.
export function keyItem(over: Partial<KeyItem> = {}): KeyItem {
  return {
    id: 7,
    name: 'laptop',
    tail: 'a1b2',
    group: 'default',
    groupId: 1,
    only: '',
    status: 'active',
    quota: 0,
    quotaUsed: 0,
    expiresAt: null,
    rate_limit_5h: 0,
    rate_limit_1d: 0,
    rate_limit_7d: 0,
    ...over,
  };
}
