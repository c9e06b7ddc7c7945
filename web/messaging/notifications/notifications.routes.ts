import type { FeatureRoute } from '@/core/router/featureRoutes';

export default [
  { path: '/notifications', name: 'Notifications', component: () => import('./NotificationsScreen.vue') },
] satisfies FeatureRoute[];
