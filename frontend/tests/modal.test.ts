import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { defineComponent, h, ref } from 'vue';
import ModalDialog from '../src/components/ModalDialog.vue';

// A page with an opener button and a dialog that can open a second one over itself.
const Page = defineComponent({
  setup() {
    const outer = ref(false);
    const inner = ref(false);
    const closed: string[] = [];
    return { outer, inner, closed };
  },
  render() {
    const close = (name: string) => {
      this.closed.push(name);
      if (name === 'inner') this.inner = false;
      else this.outer = false;
    };
    const dialog = (name: string, open: () => void) =>
      h(ModalDialog, { title: name, onClose: () => close(name) }, {
        default: () => h('button', { class: `open-${name}`, onClick: open }, 'more'),
        actions: () => h('button', { class: 'primary' }, 'ok'),
      });
    return h('div', [
      h('button', { class: 'opener', onClick: () => (this.outer = true) }, 'open'),
      this.outer ? dialog('outer', () => (this.inner = true)) : null,
      this.inner ? dialog('inner', () => undefined) : null,
    ]);
  },
});

const press = (key: string, shiftKey = false) =>
  document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true }));

describe('the modal dialog', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('closes only the topmost of two dialogs on Escape and gives the focus back to each opener', async () => {
    const wrapper = mount(Page, { attachTo: document.body });
    const opener = wrapper.find<HTMLButtonElement>('.opener');
    opener.element.focus();
    await opener.trigger('click');
    const outerOpener = wrapper.find<HTMLButtonElement>('.open-outer');
    expect(wrapper.find('[role="dialog"]').element.contains(document.activeElement)).toBe(true);
    outerOpener.element.focus();
    await outerOpener.trigger('click');
    expect(wrapper.findAll('[role="dialog"]')).toHaveLength(2);

    press('Escape');
    await wrapper.vm.$nextTick();
    expect(wrapper.vm.closed).toEqual(['inner']);
    expect(document.activeElement).toBe(outerOpener.element);
    press('Escape');
    await wrapper.vm.$nextTick();
    expect(wrapper.vm.closed).toEqual(['inner', 'outer']);
    expect(document.activeElement).toBe(opener.element);
  });

  it('wraps Tab and Shift+Tab around its controls and pulls back focus that lands behind it', async () => {
    const wrapper = mount(Page, { attachTo: document.body });
    await wrapper.find('.opener').trigger('click');
    const [first, last] = wrapper.findAll<HTMLButtonElement>('[role="dialog"] button').map((b) => b.element);
    last.focus();
    press('Tab');
    expect(document.activeElement).toBe(first);
    press('Tab', true);
    expect(document.activeElement).toBe(last);
    wrapper.find<HTMLButtonElement>('.opener').element.focus();
    expect(document.activeElement).toBe(first);
  });

  it('takes the focus on its panel while its first field and its button are still off', () => {
    const opener = document.body.appendChild(document.createElement('button'));
    opener.focus();
    const wrapper = mount(ModalDialog, {
      attachTo: document.body,
      props: { title: 'loading' },
      slots: { default: () => h('input', { type: 'checkbox', disabled: true }), actions: () => h('button', { class: 'primary', disabled: true }, 'ok') },
    });
    expect(document.activeElement).toBe(wrapper.find('[role="dialog"]').element);
  });
});
