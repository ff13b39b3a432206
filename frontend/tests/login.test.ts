import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import LoginView from '../src/views/login/LoginView.vue';
import { locale } from '../src/i18n';
import { TEXTS, WEB_DOMAIN } from '../src/i18n/texts';
import { deferred, flush, installStub } from './stub';

const PROMPT = { pair: 'K7Q-2MX', url: 'http://127.0.0.1:1/toolkit/authorize?state=s' };

function mountLogin(props: Record<string, unknown> = {}) {
  return mount(LoginView, {
    props: { notice: '', hasUpdate: false, settingsOpen: false, ...props },
    slots: { settings: '<div class="settings-stand-in">settings</div>' },
  });
}

const button = (wrapper: ReturnType<typeof mountLogin>, text: string) => {
  const found = wrapper.findAll('button').find((b) => b.text().includes(text));
  if (!found) throw new Error(`no button "${text}" in ${wrapper.html()}`);
  return found;
};

describe('the sign-in screen', () => {
  afterEach(() => {
    locale.value = 'zh-CN';
  });

  it('shows the pairing code while waiting and reports done on success', async () => {
    const stub = installStub();
    const wait = deferred();
    stub.answer('Account.StartLogin', PROMPT).answer('Account.WaitLogin', () => wait.promise);
    const wrapper = mountLogin();
    await button(wrapper, TEXTS.signInWithBrowser[0]).trigger('click');
    await flush();
    expect(wrapper.find('.pairing-code').text()).toBe('K7Q-2MX');
    expect(wrapper.text()).toContain(TEXTS.pairingHint[0]);
    wait.resolve(null);
    await flush();
    expect(wrapper.emitted('done')).toHaveLength(1);
    expect(wrapper.find('.pairing-code').exists()).toBe(false);
  });

  const outcomes: { name: string; failure: string; line: string; detail?: string }[] = [
    { name: 'denied in the browser', failure: 'denied', line: TEXTS.loginDenied[2] },
    { name: 'timed out', failure: 'timeout', line: TEXTS.loginTimeout[2] },
    {
      name: 'network failure',
      failure: 'Post "http://x/token": connection refused: network',
      line: TEXTS.loginNetwork[2].replace('{site}', WEB_DOMAIN),
      detail: 'Post "http://x/token": connection refused',
    },
    { name: 'other failure', failure: 'account: no sign-in in progress', line: 'Sign-in failed: account: no sign-in in progress' },
    { name: 'canceled', failure: 'canceled', line: '' },
  ];
  it.each(outcomes)('returns to the first form with the line for $name', async ({ failure, line, detail }) => {
    locale.value = 'en';
    const stub = installStub();
    stub.answer('Account.StartLogin', PROMPT).fail('Account.WaitLogin', failure);
    const wrapper = mountLogin();
    await button(wrapper, 'Sign in with browser').trigger('click');
    await flush();
    expect(wrapper.find('.pairing-code').exists()).toBe(false);
    const shown = wrapper.find('[role="alert"]');
    if (line) expect(shown.find('p').text()).toBe(line);
    else expect(shown.exists()).toBe(false);
    // The core's technical detail is kept out of the sentence, behind a toggle.
    if (line) expect(shown.find('details code').exists() ? shown.find('details code').text() : undefined).toBe(detail);
    expect(wrapper.emitted('done')).toBeUndefined();
  });

  it('cancels through the core and shows no error line', async () => {
    const stub = installStub();
    const wait = deferred();
    stub
      .answer('Account.StartLogin', PROMPT)
      .answer('Account.WaitLogin', () => wait.promise)
      .answer('Account.CancelLogin', () => {
        wait.reject(new Error('canceled'));
        return null;
      });
    const wrapper = mountLogin();
    await button(wrapper, TEXTS.signInWithBrowser[0]).trigger('click');
    await flush();
    await button(wrapper, TEXTS.cancel[0]).trigger('click');
    await flush();
    expect(stub.called('Account.CancelLogin')).toHaveLength(1);
    expect(wrapper.find('.pairing-code').exists()).toBe(false);
    expect(wrapper.find('[role="alert"]').exists()).toBe(false);
  });

  it('reports a sign-in that cannot start, with the detail', async () => {
    const stub = installStub();
    stub.fail('Account.StartLogin', 'listen tcp 127.0.0.1:0: address in use');
    const wrapper = mountLogin();
    await button(wrapper, TEXTS.signInWithBrowser[0]).trigger('click');
    await flush();
    expect(wrapper.find('[role="alert"]').text()).toBe('无法开始登录：listen tcp 127.0.0.1:0: address in use');
    expect(stub.called('Account.WaitLogin')).toHaveLength(0);
  });

  it('opens the browser again, copies the link, and reports a browser that does not open', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const stub = installStub();
    stub
      .answer('Account.StartLogin', PROMPT)
      .answer('Account.WaitLogin', () => new Promise(() => {}))
      .fail('Account.ReopenBrowser', 'open browser: no handler');
    const wrapper = mountLogin();
    await button(wrapper, TEXTS.signInWithBrowser[0]).trigger('click');
    await flush();
    await button(wrapper, TEXTS.copyLink[0]).trigger('click');
    await flush();
    expect(writeText).toHaveBeenCalledWith(PROMPT.url);
    expect(wrapper.text()).toContain(TEXTS.copied[0]);
    vi.advanceTimersByTime(2000);
    await flush();
    expect(wrapper.text()).toContain(TEXTS.copyLink[0]);
    await button(wrapper, TEXTS.reopenBrowser[0]).trigger('click');
    await flush();
    expect(wrapper.find('[role="alert"]').text()).toBe('打不开浏览器：open browser: no handler');
    vi.useRealTimers();
    wrapper.unmount();
  });

  it('cancels a pending wait when the screen goes away', async () => {
    const stub = installStub();
    let signal: AbortSignal | undefined;
    stub.answer('Account.StartLogin', PROMPT).answer('Account.WaitLogin', (_args: unknown[], s?: AbortSignal) => {
      signal = s;
      return new Promise(() => {});
    });
    const wrapper = mountLogin();
    await button(wrapper, TEXTS.signInWithBrowser[0]).trigger('click');
    await flush();
    expect(signal?.aborted).toBe(false);
    wrapper.unmount();
    expect(signal?.aborted).toBe(true);
  });

  it('switches the language, opens settings and registers through the console', async () => {
    const stub = installStub();
    stub.answer('Account.OpenConsole', null);
    const wrapper = mountLogin({ notice: 'expired!', hasUpdate: true });
    expect(wrapper.find('[role="status"]').text()).toBe('expired!');
    await button(wrapper, 'English').trigger('click');
    expect(locale.value).toBe('en');
    expect(wrapper.text()).toContain('Sign in with browser');
    expect(button(wrapper, 'English').attributes('aria-pressed')).toBe('true');
    await wrapper.find('a').trigger('click');
    expect(stub.called('Account.OpenConsole')[0].args).toEqual(['/register']);
    // The update is the button's name and the dot; its text stays one short word in the panel.
    const settings = wrapper.find(`.side-button[aria-label="${TEXTS.settingsWithUpdate[2]}"]`);
    expect([settings.text(), settings.find('.dot').exists()]).toEqual([TEXTS.settings[2], true]);
    await settings.trigger('click');
    expect(wrapper.emitted('update:settingsOpen')).toEqual([[true]]);
    await wrapper.setProps({ settingsOpen: true });
    expect(wrapper.find('.settings-stand-in').exists()).toBe(true);
    await button(wrapper, TEXTS.backToLogin[2]).trigger('click');
    expect(wrapper.emitted('update:settingsOpen')?.[1]).toEqual([false]);
  });
});
