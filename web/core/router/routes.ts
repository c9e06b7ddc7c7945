/**
 * The route table: every address of the application with its name and whether it needs a
 * signed-in user. Each feature declares its own addresses in `*.routes.ts` files beside its
 * screens; this module gathers them, adds the addresses no feature owns yet (the shared
 * placeholder page) and the few redirects. Screens load on first use.
 */
import type { RouteRecordRaw } from 'vue-router';
import type { FeatureRoute, ScreenLoader } from './featureRoutes';
import { placeholderRoutes } from './placeholderRoutes';

const placeholder: ScreenLoader = () => import('@/core/screens/PlaceholderScreen.vue');

// Every feature's route file, found by name so that core never imports a feature folder.
const routeFiles = import.meta.glob<{ default: FeatureRoute[] }>('../../**/*.routes.ts', { eager: true });

/** The routes the features declare, in a stable order (by file, then as each file lists them). */
function featureRoutes(): FeatureRoute[] {
  return Object.keys(routeFiles)
    .sort()
    .flatMap((file) => routeFiles[file]!.default);
}

function toRecord({ path, name, screen, component, public: open }: FeatureRoute): RouteRecordRaw {
  return { path, name, component, meta: { requiresAuth: !open, screen: screen ?? name } };
}

export const routes: RouteRecordRaw[] = [
  { path: '/', redirect: '/splash' },
  // The desktop window opens its start document by name; it is the same entry as '/'.
  { path: '/index.html', redirect: '/splash' },
  { path: '/onboarding', redirect: '/onboarding/welcome' },
  ...featureRoutes().map(toRecord),
  ...placeholderRoutes.map(([path, name, screen]) => toRecord({ path, name, screen, component: placeholder })),
  // An address outside the table gets a page saying so, rather than an empty window.
  {
    path: '/:unknown(.*)*',
    name: 'NotFound',
    component: placeholder,
    meta: { requiresAuth: false, screen: 'NotFound' },
  },
];

declare module 'vue-router' {
  interface RouteMeta {
    /** The screen needs a signed-in user; without an access token the router goes to /out. */
    requiresAuth?: boolean;
    /** Name of the screen component that the route shows. */
    screen?: string;
  }
}
