// What a call rejects with once its caller aborted it.
export function abortError(): DOMException {
  return new DOMException('The call was cancelled.', 'AbortError');
}
