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

// The page's own: a call whose request never reached the program (the page in a browser).
export const PAGE_CODES = ['dropped'] as const;

export type ErrorCode = (typeof SHARED_CODES)[number] | (typeof PAGE_CODES)[number] | 'other';

function messageOf(failure: unknown): string {
  if (failure && typeof failure === 'object' && typeof (failure as { message?: unknown }).message === 'string') {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

export function hasErrorCode(failure: unknown, code: string): boolean {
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
export function detailBefore(failure: unknown, code: string): string {
  const message = messageOf(failure);
  return message.endsWith(`: ${code}`) ? message.slice(0, -`: ${code}`.length) : message;
}
