import { createApp } from 'vue';
import { createPinia } from 'pinia';
import { IonicVue } from '@ionic/vue';
import App from '@/core/App.vue';
import { router } from '@/core/router';
import { eventBus } from '@/core/eventBus';
import { log, setDebugMode } from '@/core/log';
import { initStorage, storedSettings, StoreDecryptError } from '@/core/storage';
import { i18n } from '@/core/i18n';
import { loadPushScript, pushPlugin } from '@/core/push';
import { registerWebComponentFallbacks } from './webComponents';
import { exposeTestHooks } from './testHooks';
import { startDebugConsole } from '@/core/debug/console';
import { installTokenRefresh } from '@/core/api/tokenManagment';

import '@ionic/vue/css/core.css';
import '@ionic/vue/css/normalize.css';
import '@ionic/vue/css/structure.css';
import '@ionic/vue/css/typography.css';
import '@ionic/vue/css/padding.css';
import '@ionic/vue/css/flex-utils.css';
import '@ionic/vue/css/display.css';
import '@ionic/vue/css/palettes/dark.class.css';
import '@/core/theme/app.css';

/**
 * Starts the application. The entry module calls it once the features have registered what core
 * runs on their behalf.
 */
export function startApplication(): void {
  // At once: the debug console starts collecting log entries (it shows them while debug mode is
  // on), the store and the push service's page script.
  startDebugConsole();
  installTokenRefresh();
  initStorage().catch((error: unknown) => log(error, 'Error initializing storage'));
  loadPushScript();
  start().catch((error: unknown) => {
    console.error('App init error (possible initStorage or mountApp failure):', error);
  });
}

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

declare module 'vue' {
  interface ComponentCustomProperties {
    /** The application event bus. */
    eventBus: typeof eventBus;
  }
}
