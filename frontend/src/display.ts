// Display rules several screens share. The records come from the services as they are; these
// functions only read them.
import { locale, translate } from './i18n';
import type { TextKey } from './i18n/texts';
import type { CatalogModel } from './call/records';
import { clientPage } from './clients';

export interface ClientRef {
  id?: string;
  agent?: string;
  name?: string;
  path?: string;
}

// A client view is named by its id, a preview by its agent (its id is the preview's).
export function clientName(client: ClientRef): string {
  const id = client.agent ?? client.id ?? '';
  const key = clientPage(id)?.name;
  return key ? translate(key) : (client.name ?? id);
}

// The system's credential store, which holds the backup key, as the settings name it.
export function credentialStoreName(): TextKey {
  const agent = navigator.userAgent;
  if (agent.includes('Windows')) return 'windowsStorage';
  if (agent.includes('Macintosh')) return 'macStorage';
  return 'systemStorage';
}

const DOWNLOAD_LABELS: Record<string, TextKey> = {
  桌面版: 'desktop',
  官方安装包: 'officialInstaller',
  国内版: 'chinaEdition',
  国际版: 'globalEdition',
  '国内版 IDE': 'chinaIDE',
  '国际版 IDE': 'globalIDE',
};

export function downloadLabel(label: string): string {
  const key = DOWNLOAD_LABELS[label];
  return key ? translate(key) : label;
}

export function keyFitsClient(key: { only?: string }, client: { client?: string }): boolean {
  return !key.only || client.client === key.only;
}

// The hint that stands instead of the model choice of a client found without the command-line
// tool whose application then takes every model it is given; "" where it has a choice.
export function withoutCLIHint(client: ClientRef): TextKey | '' {
  const hint = clientPage(client.id ?? '')?.withoutCLI;
  return hint && !client.path ? hint : '';
}

export type ModelInfo = CatalogModel;

// " · 1M" from a million tokens on, else " · " and the thousands; nothing when unknown.
export function contextSuffix(window: number | undefined): string {
  if (window && window >= 1_000_000) return ' · 1M';
  return window ? ` · ${Math.round(window / 1000)}K` : '';
}

// The id in parentheses after the name: full-width in Chinese, as English sets them in English.
export function modelLabel(model: ModelInfo): string {
  const [open, close] = locale.value === 'en' ? [' (', ')'] : ['（', '）'];
  const label = model.name && model.name !== model.id ? `${model.name}${open}${model.id}${close}` : model.id;
  return label + contextSuffix(model.contextWindow);
}

// The model a client starts with: none chosen (null) gives ""; a choice stands; else the model
// it is configured with, else a family match, else the first.
export function defaultModel(clientID: string, models: ModelInfo[], choice: string | null | undefined, configured?: string): string {
  if (choice === null) return '';
  if (choice) return choice;
  if (configured && models.some((m) => m.id === configured)) return configured;
  const family = clientPage(clientID)?.family;
  const match = family ? models.find((m) => m.id.toLowerCase().includes(family)) : undefined;
  return match?.id ?? models[0]?.id ?? '';
}

// The size of a release in MB with one decimal.
export function megabytes(size: number): string {
  return `${(size / 1_048_576).toFixed(1)} MB`;
}
