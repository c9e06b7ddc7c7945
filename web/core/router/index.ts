/**
 * The application router: history addresses under "/", the route table and both guards. The
 * store and the service clients leave for /out through the hook registered here.
 */
import { createRouter, createWebHistory } from '@ionic/vue-router';
import { setOutRouteHandler } from '@/core/storage/outRoute';
import { setPushLinkNavigator } from '@/core/push';
import { setIncomingCallNavigator } from '@/core/push/incomingCallPoll';
import { log } from '@/core/log';
import { routes } from './routes';
import { afterNavigation, beforeNavigation } from './guards';

export const router = createRouter({
  history: createWebHistory('/'),
  routes,
});

router.beforeEach((to) => beforeNavigation(to));

router.afterEach((to, _from, failure) => {
  if (failure) return;
  afterNavigation(to, router).catch((error: unknown) => log(error, 'router.afterEach() error:'));
});

setOutRouteHandler(async () => {
  await router.replace('/out');
});

setPushLinkNavigator((path) => router.replace(path));
setIncomingCallNavigator({ push: (path) => router.push(path), currentPath: () => router.currentRoute.value.path });

export default router;
