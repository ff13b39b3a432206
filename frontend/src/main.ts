import { createApp } from 'vue';
import App from './App.vue';
import { chooseTransport, useTransport } from './call/transport';
import { setWindowTitle } from './call/services';
import { installLocaleBinding } from './i18n';
import './style.css';

useTransport(chooseTransport(window));
installLocaleBinding(setWindowTitle);
createApp(App).mount('#app');
document.querySelector('.boot-screen')?.remove();
