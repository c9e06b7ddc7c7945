import type { FeatureRoute } from '@/core/router/featureRoutes';

export default [
  { path: '/splash', name: 'Splash', component: () => import('./SplashScreen.vue'), public: true },
  { path: '/out', name: 'Out', component: () => import('./OutScreen.vue'), public: true },
] satisfies FeatureRoute[];
