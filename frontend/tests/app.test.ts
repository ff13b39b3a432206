import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from '../src/App.vue';
import { TEXTS, WEB_DOMAIN } from '../src/i18n/texts';
import { webSite } from '../src/i18n';
import { installStub, type StubTransport } from './stub';

const PROMPT_SEEN = 'quorvex-toolkit.desktop-shortcut-prompt-seen';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';
const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15';

function useAgent(agent: string) {
  Object.defineProperty(navigator, 'userAgent', { value: agent, configurable: true });
}

function signedOut(stub: StubTransport, update: { enabled: boolean; rolledBack?: boolean; release?: unknown }) {
  return stub
    .answer('Account.Status', { loggedIn: false, version: '1.0.0' })
    .answer('Updates.Status', { version: '1.0.0', enabled: update.enabled, rolledBack: update.rolledBack ?? false })
    .answer('Updates.Check', update.release ?? null)
    .answer('Updates.Ready', null);
}

const RELEASE = { version: '1.2.3', size: 5_347_738, notes: 'Faster <b>sign-in</b>' };

describe('the application root', () => {
  beforeEach(() => {
    window.localStorage.clear();
    useAgent(LINUX);
  });
  afterEach(() => vi.useRealTimers());

  it('starts on the sign-in screen and calls Ready once after it rendered', async () => {
    const stub = signedOut(installStub(), { enabled: false });
    const wrapper = mount(App);
    expect(wrapper.text()).toContain(TEXTS.loading[0]);
    await flushPromises();
    expect(wrapper.text()).toContain(TEXTS.signInWithBrowser[0]);
    expect(stub.called('Updates.Ready')).toHaveLength(1);
    wrapper.unmount();
  });

  it('names the relay site the core talks to, not the one the page was built with', async () => {
    const stub = signedOut(installStub(), { enabled: false });
    stub.answer('Account.Status', { loggedIn: false, version: '1.0.0', webHost: '127.0.0.1:4101' });
    const wrapper = mount(App);
    await flushPromises();
    expect(wrapper.find('a').text()).toBe('前往 127.0.0.1:4101 注册');
    wrapper.unmount();
    webSite.value = WEB_DOMAIN;
  });

  it('opens the settings by itself after a rolled-back update, its notice first and focused', async () => {
    signedOut(installStub(), { enabled: true, rolledBack: true });
    const wrapper = mount(App, { attachTo: document.body });
    await flushPromises();
    const settings = wrapper.find('.settings');
    expect(settings.exists()).toBe(true);
    const first = settings.element.firstElementChild!;
    expect(first.textContent).toBe(TEXTS.updateRolledBack[0]);
    expect(document.activeElement).toBe(first);
    wrapper.unmount();
  });

  it('with updates disabled shows so, offers no check and runs no timer', async () => {
    vi.useFakeTimers();
    const stub = signedOut(installStub(), { enabled: false });
    const wrapper = mount(App, { props: {} });
    await flushPromises();
    await wrapper.findAll('button').find((b) => b.text() === TEXTS.settings[0])!.trigger('click');
    expect(wrapper.text()).toContain(TEXTS.updateDisabled[0]);
    expect(wrapper.text()).not.toContain(TEXTS.checkForUpdates[0]);
    vi.advanceTimersByTime(7 * 60 * 60 * 1000);
    await flushPromises();
    expect(stub.called('Updates.Check')).toHaveLength(0);
    wrapper.unmount();
  });

  it('checks every six hours while updates are enabled', async () => {
    vi.useFakeTimers();
    const stub = signedOut(installStub(), { enabled: true });
    const wrapper = mount(App);
    await flushPromises();
    expect(stub.called('Updates.Check')).toHaveLength(1);
    vi.advanceTimersByTime(6 * 60 * 60 * 1000);
    await flushPromises();
    expect(stub.called('Updates.Check')).toHaveLength(2);
    wrapper.unmount();
    vi.advanceTimersByTime(6 * 60 * 60 * 1000);
    expect(stub.called('Updates.Check')).toHaveLength(2);
  });

  it('shows an update section error, never "up to date", while the update service is missing', async () => {
    const stub = installStub().answer('Account.Status', { loggedIn: false, version: '1.0.0' });
    const wrapper = mount(App);
    await flushPromises();
    await wrapper.findAll('button').find((b) => b.text() === TEXTS.settings[0])!.trigger('click');
    const section = wrapper.find('.update-section');
    expect(section.find('.update-error').text()).toContain('unknown method');
    expect(section.text()).not.toContain(TEXTS.updateCurrent[0]);
    expect(section.text()).toContain('v1.0.0');
    expect(stub.called('Updates.Ready')).toHaveLength(1);
    wrapper.unmount();
  });

  it('hides a dismissed release until another version is found', async () => {
    vi.useFakeTimers();
    const stub = signedOut(installStub(), { enabled: true, release: RELEASE });
    const wrapper = mount(App);
    await flushPromises();
    const notice = wrapper.find('.update-notice');
    expect(notice.text()).toContain('v1.2.3');
    // In the flow of the screen's content, above it, not floating over it.
    expect(notice.element.parentElement?.matches('main.main-area')).toBe(true);
    expect(notice.element.parentElement?.firstElementChild).toBe(notice.element);
    expect(notice.text()).toContain('5.1 MB');
    // Release notes are text, never markup.
    expect(notice.find('.notes').text()).toBe('Faster <b>sign-in</b>');
    expect(notice.find('b').exists()).toBe(false);
    await notice.find('header button').trigger('click');
    expect(wrapper.find('.update-notice').exists()).toBe(false);
    vi.advanceTimersByTime(6 * 60 * 60 * 1000);
    await flushPromises();
    expect(wrapper.find('.update-notice').exists()).toBe(false);
    stub.answer('Updates.Check', { ...RELEASE, version: '1.2.4' });
    vi.advanceTimersByTime(6 * 60 * 60 * 1000);
    await flushPromises();
    expect(wrapper.find('.update-notice').text()).toContain('v1.2.4');
    wrapper.unmount();
  });

  it('installs the release found and shows the failure text', async () => {
    const stub = signedOut(installStub(), { enabled: true, release: RELEASE }).fail(
      'Updates.Install',
      '工具箱正在处理智能体操作，请等操作结束后再更新。',
    );
    const wrapper = mount(App);
    await flushPromises();
    await wrapper.find('.update-notice .primary').trigger('click');
    await flushPromises();
    expect(stub.called('Updates.Install')[0].args).toEqual(['1.2.3']);
    expect(wrapper.find('.update-notice .error').text()).toBe('工具箱正在处理智能体操作，请等操作结束后再更新。');
    wrapper.unmount();
  });

  // An update server that cannot be reached is said in the reader's words, wherever the failure
  // shows; the core's detail stays behind the toggle.
  it.each([
    { name: 'an install from the notice', method: 'Updates.Install', where: '.update-notice', text: TEXTS.updateInstallNetwork[0] },
    { name: 'a check', method: 'Updates.Check', where: '.update-section', text: TEXTS.updateCheckNetwork[0] },
  ])('says so when $name cannot reach the update server', async ({ method, where, text }) => {
    const detail = 'Get "https://relay.example/downloads/toolkit/latest.json": dial tcp: connection refused';
    const stub = signedOut(installStub(), { enabled: true, release: RELEASE }).fail(method, `${detail}: network`);
    const wrapper = mount(App);
    await flushPromises();
    if (method === 'Updates.Install') await wrapper.find('.update-notice .primary').trigger('click');
    else await wrapper.find('.side-button').trigger('click');
    await flushPromises();
    const line = wrapper.find(`${where} .failure-line`);
    expect(line.find('p').text()).toBe(text);
    expect(line.find('summary').text()).toBe(TEXTS.errorDetails[0]);
    expect(line.find('code').text()).toBe(detail);
    expect(stub.called(method).length).toBeGreaterThan(0);
    wrapper.unmount();
  });

  it.each([
    { name: 'macOS', agent: MAC },
    { name: 'Linux', agent: LINUX },
  ])('offers no desktop shortcut on $name', async ({ agent }) => {
    useAgent(agent);
    signedOut(installStub(), { enabled: false });
    const wrapper = mount(App);
    await flushPromises();
    expect(wrapper.find('.shortcut-prompt').exists()).toBe(false);
    await wrapper.findAll('button').find((b) => b.text() === TEXTS.settings[0])!.trigger('click');
    expect(wrapper.text()).not.toContain(TEXTS.desktopShortcutHint[0]);
    wrapper.unmount();
  });

  it('prompts once on Windows, and an existing shortcut gives its own line', async () => {
    useAgent(WINDOWS);
    const stub = signedOut(installStub(), { enabled: false }).fail('Shortcuts.CreateDesktopShortcut', 'desktop_shortcut_exists');
    const wrapper = mount(App);
    await flushPromises();
    const prompt = wrapper.find('.shortcut-prompt');
    expect(prompt.exists()).toBe(true);
    // In the flow of the screen's content, above it, not floating over it.
    expect(prompt.element.parentElement?.matches('main.main-area')).toBe(true);
    expect(prompt.element.parentElement?.firstElementChild).toBe(prompt.element);
    expect(window.localStorage.getItem(PROMPT_SEEN)).toBe('1');
    await prompt.find('.primary').trigger('click');
    await flushPromises();
    expect(stub.called('Shortcuts.CreateDesktopShortcut')).toHaveLength(1);
    expect(wrapper.find('.shortcut-prompt .error').text()).toBe(TEXTS.desktopShortcutExists[0]);
    wrapper.unmount();

    const again = mount(App);
    await flushPromises();
    expect(again.find('.shortcut-prompt').exists()).toBe(false);
    again.unmount();
  });

  it('keeps the shortcut prompt back while an update notice shows', async () => {
    useAgent(WINDOWS);
    signedOut(installStub(), { enabled: true, release: RELEASE });
    const wrapper = mount(App);
    await flushPromises();
    expect(wrapper.find('.update-notice').exists()).toBe(true);
    expect(wrapper.find('.shortcut-prompt').exists()).toBe(false);
    await wrapper.find('.update-notice header button').trigger('click');
    expect(wrapper.find('.shortcut-prompt').exists()).toBe(true);
    wrapper.unmount();
  });

  it('returns to sign-in with the expiry notice when the workspace needs a sign-in', async () => {
    installStub()
      .answer('Account.Status', { loggedIn: true, version: '1.0.0' })
      .fail('Account.Overview', 'need_login')
      .fail('Updates.Status', 'unknown method')
      .answer('Updates.Ready', null);
    const wrapper = mount(App);
    await flushPromises();
    expect(wrapper.find('[role="status"]').text()).toBe(TEXTS.signInAgain[0]);
    expect(wrapper.text()).toContain(TEXTS.signInWithBrowser[0]);
    wrapper.unmount();
  });

  it('shows relay texts in the workspace as text', async () => {
    installStub()
      .answer('Account.Status', { loggedIn: true, version: '1.0.0' })
      .answer('Account.Overview', { userId: 7, email: 'a@b', username: '<img src=x onerror=alert(1)>', balance: 1, device: '', keys: [] })
      .answer('Updates.Ready', null);
    const wrapper = mount(App);
    await flushPromises();
    expect(wrapper.find('.profile-name').text()).toBe('<img src=x onerror=alert(1)>');
    expect(wrapper.find('.profile img').exists()).toBe(false);
    expect(wrapper.find('.uid-button').attributes('aria-label')).toMatch(/^复制 UID \d{8}$/);
    wrapper.unmount();
  });
});
