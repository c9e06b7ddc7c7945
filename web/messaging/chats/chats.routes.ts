import type { FeatureRoute } from '@/core/router/featureRoutes';

export default [
  { path: '/chats', name: 'Chats', component: () => import('./ChatsScreen.vue') },
  { path: '/chats/search', name: 'ChatsSearch', component: () => import('./ChatsSearchScreen.vue') },
] satisfies FeatureRoute[];
