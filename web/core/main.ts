import { createApp } from 'vue';
import { createPinia } from 'pinia';
import { IonicVue } from '@ionic/vue';
import App from './App.vue';
import { router } from './router';
import { eventBus } from './eventBus';
import { log, setDebugMode } from './log';
import { initStorage, storedSettings, StoreDecryptError } from './storage';
import { i18n } from './i18n';
import { loadPushScript, pushPlugin } from './push';
import { registerWebComponentFallbacks } from './boot/webComponents';
import { exposeTestHooks } from './boot/testHooks';
import { startDebugConsole } from './debug/console';
// Registers the key-pair creator the store's "pk" envelope needs on a device without keys.
import '@/identity/crypto';

import '@ionic/vue/css/core.css';
import '@ionic/vue/css/normalize.css';
import '@ionic/vue/css/structure.css';
import '@ionic/vue/css/typography.css';
import '@ionic/vue/css/padding.css';
import '@ionic/vue/css/flex-utils.css';
import '@ionic/vue/css/display.css';
import '@ionic/vue/css/palettes/dark.class.css';
import './theme/app.css';

// As soon as the module loads: the debug console starts collecting log entries (it shows them
// while debug mode is on), the store and the push service's page script.
startDebugConsole();
initStorage().catch((error: unknown) => log(error, 'Error initializing storage'));
loadPushScript();

/**
 * A value that cannot be decrypted has already cleared the store (for instance after a sign-out
 * interrupted by a reload changed the device identity); start with nothing stored rather than
 * leaving the window empty.
 */
async function readAtStart<T>(read: () => Promise<T>): Promise<T | undefined> {
  try {
    return await read();
  } catch (error) {
    if (!(error instanceof StoreDecryptError)) throw error;
    log(error, 'App start - the store was cleared:');
    return undefined;
  }
}

async function start(): Promise<void> {
  registerWebComponentFallbacks();
  await initStorage();
  setDebugMode((await readAtStart(() => storedSettings.get<boolean>('stored_settings_enableDebugMode'))) === true);

  const app = createApp(App)
    .use(IonicVue, { mode: 'ios' })
    .use(createPinia())
    .use(router)
    .use(i18n)
    .use(pushPlugin);

  await router.isReady();

  app.provide('eventBus', eventBus);
  app.config.globalProperties.eventBus = eventBus;

  app.mount('#app');
  exposeTestHooks();
}

start().catch((error: unknown) => {
  console.error('App init error (possible initStorage or mountApp failure):', error);
});

declare module 'vue' {
  interface ComponentCustomProperties {
    /** The application event bus. */
    eventBus: typeof eventBus;
  }
}
