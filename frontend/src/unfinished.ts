// An apply refused because an earlier one was cut short and cannot be undone yet. The core sends
// what the sentence needs before the code (call/records UnfinishedApply); the page says it in the
// reader's language, with the clients by their names there, the credential store as the
// settings name it and the data folder that holds the record the user may move away, and keeps
// the system's own words for the reason folded away as the detail.
import { detailBefore } from './call/errors';
import type { UnfinishedApply } from './call/records';
import { clientName, credentialStoreName } from './display';
import { formatList, translate } from './i18n';
import type { Failure } from './components/failure';

const CODE = 'unfinished_apply';

// The record, or null when the message holds none (a core of another version).
function recordOf(failure: unknown): UnfinishedApply | null {
  try {
    const value: unknown = JSON.parse(detailBefore(failure, CODE));
    if (!value || typeof value !== 'object') return null;
    const record = value as Partial<UnfinishedApply>;
    return {
      clients: Array.isArray(record.clients) ? record.clients : [],
      folder: String(record.folder ?? ''),
      reason: String(record.reason ?? ''),
      failure: String(record.failure ?? ''),
    };
  } catch {
    return null;
  }
}

export function unfinishedFailure(failure: unknown): Failure {
  const record = recordOf(failure);
  const names = (record?.clients ?? []).map(clientName);
  const name = formatList(names);
  const store = translate(credentialStoreName());
  const location = record?.folder || translate('toolkitDataFolder');
  // The write that failed comes first: what could not be undone follows from it.
  const detail = record ? [record.failure, record.reason].filter(Boolean).join('\n') : detailBefore(failure, CODE);
  if (!names.length) return { text: translate('applyUnfinishedNoClient', { store, location }), detail };
  if (names.length === 1) return { text: translate('applyUnfinished', { name, store, location }), detail };
  return { text: translate('applyUnfinishedMany', { name, store, location }), detail };
}
