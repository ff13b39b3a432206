// The shared error codes a failed call carries, as its whole message or after ": ".
export const SHARED_CODES = [
  'need_login',
  'usage_unavailable',
  'denied',
  'timeout',
  'canceled',
  'no_chat_model',
  'changed',
  'stale',
  'network',
] as const;

// The codes of single operations that the page tells apart the same way.
export const OPERATION_CODES = [
  'key_exists',
  'key_invalid',
  'key_group_changed',
  'key_count_limit',
  'key_throttled',
  'key_create_unavailable',
  'key_gone',
  'desktop_shortcut_exists',
  'uninstall_backup_failed',
  'cherry_key_exposed',
  'unfinished_apply',
  'claude_desktop_in_use',
  'chatgpt_desktop_in_use',
  'chatgpt_registration_pending',
  'folder not found',
] as const;

// The page's own: a call whose request never reached the program (the page in a browser).
export const PAGE_CODES = ['dropped'] as const;

export type ErrorCode = (typeof SHARED_CODES)[number] | (typeof PAGE_CODES)[number] | 'other';

// What a failure can be tested for: a code of the core's, which contract.json lists ("codes"),
// or one of the page's own; no other.
export type Code = (typeof SHARED_CODES)[number] | (typeof OPERATION_CODES)[number] | (typeof PAGE_CODES)[number];

function messageOf(failure: unknown): string {
  if (failure && typeof failure === 'object' && typeof (failure as { message?: unknown }).message === 'string') {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

export function hasErrorCode(failure: unknown, code: Code): boolean {
  const message = messageOf(failure);
  return message === code || message.endsWith(`: ${code}`);
}

export function errorCode(failure: unknown): ErrorCode {
  return [...SHARED_CODES, ...PAGE_CODES].find((code) => hasErrorCode(failure, code)) ?? 'other';
}

// What a screen shows in a {detail} placeholder: the message without its network or drop mark.
export function errorDetail(failure: unknown): string {
  return detailBefore(failure, hasErrorCode(failure, 'dropped') ? 'dropped' : 'network');
}

// The message without the operation's code that ends it ('{"clients":[…],…}: unfinished_apply').
export function detailBefore(failure: unknown, code: Code): string {
  const message = messageOf(failure);
  return message.endsWith(`: ${code}`) ? message.slice(0, -`: ${code}`.length) : message;
}
