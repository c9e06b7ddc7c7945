import type { FeatureRoute } from '@/core/router/featureRoutes';

export default [
  { path: '/chats/chat/:chat_id/polls', name: 'ChatPolls', component: () => import('./ChatPollsScreen.vue') },
] satisfies FeatureRoute[];
