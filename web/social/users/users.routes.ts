import type { FeatureRoute } from '@/core/router/featureRoutes';

export default [
  { path: '/user/:username', name: 'User', component: () => import('./UserScreen.vue') },
  { path: '/account/blocked-users', name: 'BlockedUsers', component: () => import('./BlockedUsersScreen.vue') },
  { path: '/account/blocked-users/search', name: 'BlockedUsersSearch', component: () => import('./BlockedUsersSearchScreen.vue') },
] satisfies FeatureRoute[];
