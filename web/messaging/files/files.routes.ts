import type { FeatureRoute } from '@/core/router/featureRoutes';

export default [
  { path: '/account/files', name: 'Files', component: () => import('./FilesScreen.vue') },
  { path: '/account/files/search', name: 'FilesSearch', component: () => import('./FilesSearchScreen.vue') },
] satisfies FeatureRoute[];
