import { createApp } from 'vue';
import { IonicVue } from '@ionic/vue';
import App from './App.vue';

import '@ionic/vue/css/core.css';
import '@ionic/vue/css/normalize.css';
import '@ionic/vue/css/structure.css';
import '@ionic/vue/css/typography.css';
import './theme/app.css';

async function start(): Promise<void> {
  const app = createApp(App).use(IonicVue, { mode: 'ios' });
  app.mount('#app');
}

start().catch((error: unknown) => {
  console.error('App init error (possible initStorage or mountApp failure):', error);
});
