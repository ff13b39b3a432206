import { createApp } from 'vue';
import App from './App.vue';
import { chooseTransport, useTransport } from './call/transport';
import { setWindowTitle } from './call/services';
import { installLocaleBinding } from './i18n';
import './style.css';

useTransport(chooseTransport(window));
installLocaleBinding(setWindowTitle);

function mount() {
  createApp(App).mount('#app');
  document.querySelector('.boot-screen')?.remove();
}

// Mounting and laying out the first screen keep the engine busy for a few hundred milliseconds;
// the start screen is painted before that, so that the window shows the mark at once instead of
// staying blank. A hidden document draws no frames: it mounts at once.
if (document.visibilityState === 'hidden') mount();
else requestAnimationFrame(() => setTimeout(mount));
