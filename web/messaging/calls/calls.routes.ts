import type { FeatureRoute } from '@/core/router/featureRoutes';

export default [
  { path: '/calls', name: 'Calls', component: () => import('./CallsScreen.vue') },
  { path: '/calls/call', name: 'Call', component: () => import('./CallScreen.vue') },
  { path: '/calls/search', name: 'CallsSearch', component: () => import('./CallsSearchScreen.vue') },
] satisfies FeatureRoute[];
