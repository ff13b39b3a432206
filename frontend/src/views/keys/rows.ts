// The key list's rows. A list of hundreds of keys is made by copying one prepared row, which the
// browser does for a row's two dozen elements in one call, and filling in its texts; later a row
// is touched only where its texts or flags changed. Every value goes in as text or as an
// attribute's value, never as markup.
import { h, render } from 'vue';
import AppIcon from '../../components/AppIcon.vue';

// What a row shows of its key, formatted once per key and locale.
export interface KeyRowView {
  id: number;
  name: string;
  tail: string;
  group: string;
  status: string;
  tone: string;
  only: string;
  quota: string;
  expiry: string;
  active: boolean;
}

// What changes without the key changing: its spending and what may be done right now.
export interface KeyRowState {
  today: string;
  total: string;
  copyDisabled: boolean;
  applyDisabled: boolean;
}

export interface KeyRowLabels {
  copy: string;
  usage: string;
  edit: string;
  remove: string;
  apply: string;
}

interface Row {
  element: HTMLElement;
  name: HTMLElement;
  tail: Text;
  copy: HTMLButtonElement;
  group: HTMLElement;
  tags: HTMLElement;
  status: HTMLElement;
  only: HTMLElement | null;
  today: HTMLElement;
  total: HTMLElement;
  spend: HTMLElement;
  quota: HTMLElement;
  expiry: HTMLElement | null;
  actions: HTMLButtonElement[];
  view: KeyRowView | null;
  state: KeyRowState | null;
  labels: KeyRowLabels | null;
}

function element(tag: string, attributes: Record<string, string>, ...children: Node[]): HTMLElement {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) made.setAttribute(name, value);
  made.append(...children);
  return made;
}

// The copy icon as AppIcon draws it.
function copyIcon(): Element {
  const holder = document.createElement('div');
  render(h(AppIcon, { name: 'copy', size: 14 }), holder);
  const icon = holder.firstElementChild!.cloneNode(true) as Element;
  render(null, holder);
  return icon;
}

let prepared: HTMLElement | undefined;

function preparedRow(): HTMLElement {
  prepared ??= element(
    'div',
    { class: 'key-row', role: 'row' },
    element(
      'div',
      { role: 'cell' },
      element('strong', { class: 'key-name' }),
      element(
        'span',
        { class: 'key-tail' },
        document.createTextNode(''),
        element('button', { type: 'button', class: 'icon-button', 'data-action': 'copy' }, copyIcon()),
      ),
    ),
    element('div', { role: 'cell' }, element('span', {}), element('span', { class: 'tags' }, element('span', { class: 'tag' }))),
    element('div', { role: 'cell', class: 'spend' }, element('span', {}), element('span', {}), element('small', { class: 'muted' })),
    element(
      'div',
      { role: 'cell', class: 'row-actions' },
      element('button', { type: 'button', class: 'link-button', 'data-action': 'usage' }),
      element('button', { type: 'button', class: 'link-button', 'data-action': 'edit' }),
      element('button', { type: 'button', class: 'link-button danger-text', 'data-action': 'remove' }),
      element('button', { type: 'button', class: 'primary small', 'data-action': 'apply' }),
    ),
  );
  return prepared;
}

function newRow(): Row {
  const element = preparedRow().cloneNode(true) as HTMLElement;
  const [first, second, spend, actions] = Array.from(element.children) as HTMLElement[];
  const tail = first.children[1] as HTMLElement;
  const tags = second.children[1] as HTMLElement;
  return {
    element,
    name: first.children[0] as HTMLElement,
    tail: tail.firstChild as Text,
    copy: tail.children[0] as HTMLButtonElement,
    group: second.children[0] as HTMLElement,
    tags,
    status: tags.children[0] as HTMLElement,
    only: null,
    today: spend.children[0] as HTMLElement,
    total: spend.children[1] as HTMLElement,
    spend: spend,
    quota: spend.children[2] as HTMLElement,
    expiry: null,
    actions: Array.from(actions.children) as HTMLButtonElement[],
    view: null,
    state: null,
    labels: null,
  };
}

// A row's optional last element in `parent`: made when there is a text, gone when there is none.
function optional(current: HTMLElement | null, parent: HTMLElement, tag: string, kind: string, text: string): HTMLElement | null {
  if (!text) {
    current?.remove();
    return null;
  }
  const shown = current ?? parent.appendChild(element(tag, { class: kind }));
  shown.textContent = text;
  return shown;
}

function fill(row: Row, view: KeyRowView, state: KeyRowState, labels: KeyRowLabels): void {
  if (row.view !== view) {
    row.element.dataset.keyId = String(view.id);
    row.name.textContent = view.name;
    row.tail.data = ` ••••${view.tail} `;
    row.group.textContent = view.group;
    row.status.className = `tag ${view.tone}`;
    row.status.textContent = view.status;
    row.only = optional(row.only, row.tags, 'span', 'tag plain', view.only);
    row.quota.textContent = view.quota;
    row.expiry = optional(row.expiry, row.spend, 'small', 'muted', view.expiry);
    row.view = view;
  }
  if (row.labels !== labels) {
    row.copy.setAttribute('aria-label', labels.copy);
    row.copy.title = labels.copy;
    const [usage, edit, remove, apply] = row.actions;
    usage.textContent = labels.usage;
    edit.textContent = labels.edit;
    remove.textContent = labels.remove;
    apply.textContent = labels.apply;
    row.labels = labels;
  }
  const before = row.state;
  if (before?.today !== state.today) row.today.textContent = state.today;
  if (before?.total !== state.total) row.total.textContent = state.total;
  if (before?.copyDisabled !== state.copyDisabled) row.copy.disabled = state.copyDisabled;
  if (before?.applyDisabled !== state.applyDisabled) row.actions[3].disabled = state.applyDisabled;
  row.state = state;
}

// The rows of one list, kept in the order of the views and reused by key.
export class KeyRows {
  private rows = new Map<number, Row>();

  constructor(private readonly body: HTMLElement) {}

  update(views: readonly KeyRowView[], state: (view: KeyRowView) => KeyRowState, labels: KeyRowLabels): void {
    const next = new Map<number, Row>();
    let cursor: ChildNode | null = this.body.firstChild;
    for (const view of views) {
      const row = this.rows.get(view.id) ?? next.get(view.id) ?? newRow();
      fill(row, view, state(view), labels);
      if (row.element === cursor) cursor = cursor.nextSibling;
      else this.body.insertBefore(row.element, cursor);
      next.set(view.id, row);
    }
    for (const [id, row] of this.rows) if (!next.has(id)) row.element.remove();
    this.rows = next;
  }
}
