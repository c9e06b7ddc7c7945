import type { FeatureRoute } from '@/core/router/featureRoutes';

export default [
  { path: '/chats/chat/:chat_id', name: 'Chat', component: () => import('./ConversationScreen.vue') },
  { path: '/chats/chat/:chat_id/search', name: 'ChatSearch', component: () => import('./ChatSearchScreen.vue') },
] satisfies FeatureRoute[];
