// The account's user id as an eight-digit UID: a keyed permutation hides the sequence of ids.
// The keys are no secret; they only have to be the same wherever a UID is shown.
const ROUND_KEYS = [0x2f1b, 0x1a7c, 0x3d05, 0x0e93];
const HALF_BITS = 14;
const HALF_MASK = (1 << HALF_BITS) - 1;
const LIMIT = 90_000_000;
const OFFSET = 10_000_000;

function mix(right: number, key: number): number {
  let x = Math.imul(right ^ key, 0x9e3b);
  x ^= x >>> 7;
  x = Math.imul(x, 0x5bd1);
  x ^= x >>> 11;
  return x & HALF_MASK;
}

function permute(value: number): number {
  let left = value >>> HALF_BITS;
  let right = value & HALF_MASK;
  for (const key of ROUND_KEYS) {
    [left, right] = [right, left ^ mix(right, key)];
  }
  return (left << HALF_BITS) | right;
}

// "" for anything but a whole number from 0 to 89,999,999.
export function displayUID(userID: unknown): string {
  if (typeof userID !== 'number' || !Number.isInteger(userID) || userID < 0 || userID >= LIMIT) return '';
  // Walking the cycle keeps the permutation within the ids below the limit.
  let value = permute(userID);
  while (value >= LIMIT) value = permute(value);
  return String(value + OFFSET);
}
