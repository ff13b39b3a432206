// The key records as the Account service delivers them, and the rules of the key editor that
// need no screen: the requests it builds, the idempotency key of a creation, and the texts of
// its failures.
import { hasErrorCode, type Code } from '../../call/errors';
import type { TextKey } from '../../i18n/texts';

import type { KeyItem } from '../../call/records';

export type { AccountOverview, KeyGroup, KeyItem, KeySpend } from '../../call/records';

export const LIMIT_FIELDS = ['rate_limit_5h', 'rate_limit_1d', 'rate_limit_7d'] as const;
export type LimitField = (typeof LIMIT_FIELDS)[number];

// What the editor's fields hold; numbers stay as typed until a request is built.
export interface KeyForm {
  name: string;
  groupId: number | null;
  enabled: boolean;
  useCustom: boolean;
  customKey: string;
  quotaOn: boolean;
  quota: string | number;
  limitsOn: boolean;
  limits: Record<LimitField, string | number>;
  expiryOn: boolean;
  expiresLocal: string; // "YYYY-MM-DDTHH:mm" in local time, when editing
  expiryDays: string | number; // whole days, for a new key
}

export const NAME_MAX = 100;
const CUSTOM_KEY = /^[A-Za-z0-9_-]{16,128}$/;

export function customKeyValid(value: string): boolean {
  return CUSTOM_KEY.test(value);
}

// An empty or unreadable field counts as 0 (a number field may hand over a number).
export function amount(field: string | number): number {
  const text = String(field).trim();
  const value = Number(text);
  return text !== '' && Number.isFinite(value) ? value : 0;
}

const shown = (value: number) => (value > 0 ? String(value) : '');

// The instant in local time to the minute, as a datetime-local field holds it.
export function localMinute(instant: string | null): string {
  if (!instant) return '';
  const date = new Date(instant);
  if (Number.isNaN(date.getTime())) return '';
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

export function initialForm(key: KeyItem | null): KeyForm {
  const limits = {
    rate_limit_5h: shown(key?.rate_limit_5h ?? 0),
    rate_limit_1d: shown(key?.rate_limit_1d ?? 0),
    rate_limit_7d: shown(key?.rate_limit_7d ?? 0),
  };
  return {
    name: key?.name ?? '',
    groupId: key?.groupId ?? null,
    enabled: key ? key.status !== 'inactive' : true,
    useCustom: false,
    customKey: '',
    quotaOn: (key?.quota ?? 0) > 0,
    quota: shown(key?.quota ?? 0),
    limitsOn: LIMIT_FIELDS.some((f) => (key?.[f] ?? 0) > 0),
    limits,
    expiryOn: !!key?.expiresAt,
    expiresLocal: localMinute(key?.expiresAt ?? null),
    expiryDays: '',
  };
}

export function limitsFilled(form: KeyForm): boolean {
  return LIMIT_FIELDS.some((f) => amount(form.limits[f]) > 0);
}

// Members in one fixed order, so equal forms serialise to equal texts.
export function createRequest(form: KeyForm): Record<string, unknown> {
  const request: Record<string, unknown> = { name: form.name.trim(), group_id: form.groupId };
  if (form.useCustom && form.customKey) request.custom_key = form.customKey;
  if (form.quotaOn && amount(form.quota) > 0) request.quota = amount(form.quota);
  if (form.expiryOn && amount(form.expiryDays) > 0) request.expires_in_days = Math.trunc(amount(form.expiryDays));
  if (form.limitsOn) {
    for (const f of LIMIT_FIELDS) if (amount(form.limits[f]) > 0) request[f] = amount(form.limits[f]);
  }
  return request;
}

// Only what differs from the key; the expiry as an ISO instant of the local date, or "" to clear.
export function updateChanges(key: KeyItem, form: KeyForm): Record<string, unknown> {
  const changes: Record<string, unknown> = {};
  const name = form.name.trim();
  if (name !== key.name) changes.name = name;
  // The extra first choice of a group that is not offered holds the key's own group.
  if (form.groupId !== null && form.groupId !== key.groupId) changes.group_id = form.groupId;
  if (form.enabled !== (key.status !== 'inactive')) changes.status = form.enabled ? 'active' : 'inactive';
  const quota = form.quotaOn ? amount(form.quota) : 0;
  if (quota !== key.quota) changes.quota = quota;
  for (const f of LIMIT_FIELDS) {
    const value = form.limitsOn ? amount(form.limits[f]) : 0;
    if (value !== key[f]) changes[f] = value;
  }
  const expiry = form.expiryOn ? form.expiresLocal : '';
  if (expiry !== localMinute(key.expiresAt)) changes.expires_at = expiry ? new Date(expiry).toISOString() : '';
  return changes;
}

// 32 lowercase hexadecimal characters from 16 secure random bytes.
export function newIdempotencyKey(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// A retry of the same request keeps its key, so the relay creates the key once; any change to
// the request makes a new one.
export class IdempotencyKeys {
  private lastRequest = '';
  private lastKey = '';

  keyFor(request: object): string {
    const text = JSON.stringify(request);
    if (text !== this.lastRequest || !this.lastKey) {
      this.lastRequest = text;
      this.lastKey = newIdempotencyKey();
    }
    return this.lastKey;
  }
}

const SAVE_FAILURES: [code: Code, text: TextKey][] = [
  ['key_exists', 'keyAlreadyExists'],
  ['key_invalid', 'keyCustomHint'],
  ['key_group_changed', 'keyGroupChanged'],
  ['key_count_limit', 'keyCountLimit'],
  ['key_throttled', 'keyThrottled'],
  ['key_create_unavailable', 'keyCreateUnavailable'],
  ['key_gone', 'keyGone'],
];

export function saveFailureText(failure: unknown, editing: boolean): TextKey {
  const found = SAVE_FAILURES.find(([code]) => hasErrorCode(failure, code));
  if (!found) return editing ? 'keyUpdateFailed' : 'keyCreateFailed';
  if (editing && found[1] === 'keyCreateUnavailable') return 'keyManageUnavailable';
  return found[1];
}

export const STATUS_TEXTS: Record<string, { text: TextKey; tone: string }> = {
  active: { text: 'active', tone: 'good' },
  inactive: { text: 'inactive', tone: 'plain' },
  quota_exhausted: { text: 'quotaExhausted', tone: 'warn' },
  expired: { text: 'expired', tone: 'warn' },
};

export const ONLY_TEXTS: Record<string, TextKey> = { claude: 'claudeOnly', codex: 'codexOnly' };
