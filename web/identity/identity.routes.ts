import type { FeatureRoute } from '@/core/router/featureRoutes';

const onboarding = () => import('./onboarding/screens');

export default [
  { path: '/login', name: 'Login', component: () => import('./login/LoginScreen.vue'), public: true },
  { path: '/register', name: 'Register', component: () => import('./register/RegisterScreen.vue'), public: true },
  { path: '/scan-qr', name: 'ScanQR', component: () => import('./qr/ScanQrScreen.vue') },
  {
    path: '/account/key-backup-management',
    name: 'KeyBackupManagement',
    component: () => import('./keys/KeyBackupManagement.vue'),
  },
  // Onboarding
  { path: '/onboarding/welcome', name: 'OnbWelcome', screen: 'Welcome', component: () => import('./onboarding/WelcomeScreen.vue') },
  { path: '/onboarding/did', name: 'OnbDid', screen: 'InfoDid', component: () => onboarding().then((m) => m.InfoDid) },
  {
    path: '/onboarding/notifications',
    name: 'OnbNotifications',
    screen: 'InfoNotifications',
    component: () => onboarding().then((m) => m.InfoNotifications),
  },
  { path: '/onboarding/tags', name: 'OnbTags', screen: 'InfoTags', component: () => onboarding().then((m) => m.InfoTags) },
  { path: '/onboarding/events', name: 'OnbEvents', screen: 'InfoEvents', component: () => onboarding().then((m) => m.InfoEvents) },
  { path: '/onboarding/chats', name: 'OnbChats', screen: 'InfoChats', component: () => onboarding().then((m) => m.InfoChats) },
  { path: '/onboarding/blogs', name: 'OnbBlogs', screen: 'InfoBlogs', component: () => onboarding().then((m) => m.InfoBlogs) },
  {
    path: '/onboarding/key-backup',
    name: 'OnbSave-an-encryption-key-backup',
    screen: 'InfoEncryptionKeyBackup',
    component: () => onboarding().then((m) => m.InfoEncryptionKeyBackup),
  },
  {
    path: '/onboarding/congratulations',
    name: 'OnbCongratulations',
    screen: 'Congratulations',
    component: () => import('./onboarding/CongratulationsScreen.vue'),
  },
] satisfies FeatureRoute[];
