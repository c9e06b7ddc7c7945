import type { FeatureRoute } from '@/core/router/featureRoutes';

export default [
  { path: '/splash', name: 'Splash', component: () => import('./SplashScreen.vue'), public: true },
  { path: '/out', name: 'Out', component: () => import('./OutScreen.vue'), public: true },
  { path: '/about', name: 'AboutApp', component: () => import('./AboutScreen.vue') },
  { path: '/feedback', name: 'Feedback', component: () => import('./FeedbackScreen.vue') },
  { path: '/test', name: 'Test', component: () => import('./TestScreen.vue') },
] satisfies FeatureRoute[];
