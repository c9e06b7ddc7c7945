import type { FeatureRoute } from '@/core/router/featureRoutes';

export default [
  { path: '/chats', name: 'Chats', component: () => import('./ChatsScreen.vue') },
  { path: '/chats/search', name: 'ChatsSearch', component: () => import('./ChatsSearchScreen.vue') },
  { path: '/chats/chat/create', name: 'CreateChat', component: () => import('./CreateChatScreen.vue') },
  { path: '/chats/chat/:chat_id/details', name: 'ChatDetails', component: () => import('./ChatDetailsScreen.vue') },
  { path: '/chats/chat/:chat_id/edit', name: 'EditChat', component: () => import('./EditChatScreen.vue') },
  { path: '/chats/chat/:chat_id/delete', name: 'DeleteChat', component: () => import('./DeleteChatScreen.vue') },
  { path: '/chats/chat/:chat_id/participants', name: 'ChatParticipants', component: () => import('./ChatParticipantsScreen.vue') },
] satisfies FeatureRoute[];
