import type { FeatureRoute } from '@/core/router/featureRoutes';

export default [
  { path: '/chats/chat/:chat_id/customization', name: 'ChatCustomization', component: () => import('./ChatCustomizationScreen.vue') },
  { path: '/chats/chat/:chat_id/statistic', name: 'ChatStatistics', component: () => import('./ChatStatisticsScreen.vue') },
  { path: '/chats/chat/:chat_id/gallery', name: 'ChatGallery', component: () => import('./ChatGalleryScreen.vue') },
] satisfies FeatureRoute[];
