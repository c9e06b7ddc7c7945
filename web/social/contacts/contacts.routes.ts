import type { FeatureRoute } from '@/core/router/featureRoutes';

export default [
  { path: '/account/contacts', name: 'Contacts', component: () => import('./ContactsScreen.vue') },
  { path: '/account/contacts/search', name: 'ContactsSearch', component: () => import('./ContactsSearchScreen.vue') },
  { path: '/account/contacts/search/global', name: 'GlobalUserSearch', component: () => import('./GlobalUserSearchScreen.vue') },
] satisfies FeatureRoute[];
