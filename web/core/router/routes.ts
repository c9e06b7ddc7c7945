/**
 * The route table: every address of the application with its name and whether it needs a
 * signed-in user. Screens load on first use. A screen that is not written yet is served by the
 * shared placeholder page, so every address resolves to a page titled with its route name.
 */
import type { RouteComponent, RouteRecordRaw } from 'vue-router';

type Loader = () => Promise<RouteComponent | { default: RouteComponent }>;

const placeholder: Loader = () => import('@/core/screens/PlaceholderScreen.vue');

/**
 * Screens that exist, by route name. A route missing here shows the placeholder page; feature
 * work adds its screen here when it lands.
 */
const screens: Record<string, Loader> = {
  Splash: () => import('@/core/screens/SplashScreen.vue'),
  Out: () => import('@/core/screens/OutScreen.vue'),
  Login: () => import('@/identity/login/LoginScreen.vue'),
  Register: () => import('@/identity/register/RegisterScreen.vue'),
  ScanQR: () => import('@/identity/qr/ScanQrScreen.vue'),
  KeyBackupManagement: () => import('@/identity/keys/KeyBackupManagement.vue'),
  OnbWelcome: () => import('@/identity/onboarding/WelcomeScreen.vue'),
  OnbDid: () => import('@/identity/onboarding/screens').then((m) => m.InfoDid),
  OnbNotifications: () => import('@/identity/onboarding/screens').then((m) => m.InfoNotifications),
  OnbTags: () => import('@/identity/onboarding/screens').then((m) => m.InfoTags),
  OnbEvents: () => import('@/identity/onboarding/screens').then((m) => m.InfoEvents),
  OnbChats: () => import('@/identity/onboarding/screens').then((m) => m.InfoChats),
  OnbBlogs: () => import('@/identity/onboarding/screens').then((m) => m.InfoBlogs),
  'OnbSave-an-encryption-key-backup': () => import('@/identity/onboarding/screens').then((m) => m.InfoEncryptionKeyBackup),
  OnbCongratulations: () => import('@/identity/onboarding/CongratulationsScreen.vue'),
};

/** Routes open without a signed-in user. */
const PUBLIC_ROUTES = new Set(['Splash', 'Login', 'Out', 'Register']);

/** [path, name, screen name when it differs from the route name] */
type Entry = [path: string, name: string, screen?: string];

const table: Entry[] = [
  // Entry
  ['/splash', 'Splash'],
  ['/login', 'Login'],
  ['/logout', 'Logout'],
  ['/out', 'Out'],
  ['/register', 'Register'],
  // Onboarding
  ['/onboarding/welcome', 'OnbWelcome', 'Welcome'],
  ['/onboarding/did', 'OnbDid', 'InfoDid'],
  ['/onboarding/notifications', 'OnbNotifications', 'InfoNotifications'],
  ['/onboarding/tags', 'OnbTags', 'InfoTags'],
  ['/onboarding/events', 'OnbEvents', 'InfoEvents'],
  ['/onboarding/chats', 'OnbChats', 'InfoChats'],
  ['/onboarding/blogs', 'OnbBlogs', 'InfoBlogs'],
  ['/onboarding/key-backup', 'OnbSave-an-encryption-key-backup', 'InfoEncryptionKeyBackup'],
  ['/onboarding/congratulations', 'OnbCongratulations', 'Congratulations'],
  // Timeline
  ['/timeline', 'Timeline'],
  ['/timeline/custom', 'TagTimeline'],
  ['/timeline/named', 'NamedTimelines'],
  ['/timeline/named/create', 'CreateNamedTimeline'],
  ['/timeline/named/:timeline_id/edit', 'EditNamedTimeline'],
  ['/timeline/named/:timeline_id/delete', 'DeleteNamedTimeline'],
  ['/timeline/named/search', 'SearchNamedTimeline', 'NamedTimelineSearch'],
  ['/timeline/tag-subscriptions', 'TagSubscriptions'],
  ['/timeline/tag-subscriptions/search', 'TagSubscriptionsSearch'],
  ['/timeline/categories/:categories_id', 'TimelineCategory'],
  // Events
  ['/events', 'Events'],
  ['/events/event/:event_id', 'EventDetails'],
  ['/events/event/:event_id/participants', 'EventParticipants'],
  ['/events/search/:event_type', 'EventsSearch'],
  ['/events/event/create/:event_type', 'CreateEvent'],
  ['/events/event/:event_id/edit', 'EditEvent'],
  ['/events/event/:event_id/delete', 'DeleteEvent'],
  // Chats
  ['/chats', 'Chats'],
  ['/chats/chat/:chat_id', 'Chat'],
  ['/chats/chat/:chat_id/statistic', 'ChatStatistics'],
  ['/chats/chat/:chat_id/customization', 'ChatCustomization'],
  ['/chats/chat/:chat_id/gallery', 'ChatGallery'],
  ['/chats/chat/create', 'CreateChat'],
  ['/chats/chat/:chat_id/search', 'ChatSearch'],
  ['/chats/search', 'ChatsSearch'],
  ['/chats/chat/:chat_id/details', 'ChatDetails'],
  ['/chats/chat/:chat_id/edit', 'EditChat'],
  ['/chats/chat/:chat_id/participants', 'ChatParticipants'],
  ['/chats/chat/:chat_id/polls', 'ChatPolls'],
  ['/chats/chat/:chat_id/delete', 'DeleteChat'],
  // Blogs
  ['/blogs', 'Blogs'],
  ['/blogs/my-blogs', 'MyBlogs'],
  ['/blogs/my-blogs/search', 'MyBlogsSearch'],
  ['/blogs/following-list', 'FollowingList'],
  ['/blogs/following-list/search', 'FollowingListSearch'],
  ['/blogs/blog/create', 'CreateBlog'],
  ['/blogs/blog/:blog_id/edit', 'EditBlog'],
  ['/blogs/moments', 'Moments'],
  ['/blogs/blog/:blog_id', 'Blog'],
  ['/blogs/blog/:blog_id/search', 'BlogSearch'],
  ['/blogs/search', 'BlogsSearch'],
  ['/blogs/blog/:blog_id/post/:post_id', 'BlogPost', 'Post'],
  ['/blogs/blog/:blog_id/post/create', 'CreatePost'],
  ['/blogs/blog/:blog_id/post/:post_id/edit', 'EditPost'],
  ['/blogs/blog/:blog_id/post/:post_id/search', 'PostSearch'],
  ['/blogs/blog/:blog_id/post/:post_id/delete', 'DeletePost'],
  ['/blogs/explore', 'ExploreBlogs'],
  ['/blogs/explore/search', 'ExploreBlogsSearch'],
  ['/blogs/blog/:blog_id/details', 'BlogDetails'],
  ['/blogs/blog/:blog_id/participants', 'BlogParticipants'],
  ['/blogs/categories', 'FeedCategories'],
  ['/blogs/categories/search', 'FeedCategoriesSearch'],
  ['/blogs/categories/create', 'CreateFeedCategory'],
  ['/blogs/categories/:category_id/edit', 'EditFeedCategory'],
  ['/blogs/categories/:categories_id', 'BlogCategory'],
  ['/blogs/blog/:blog_id/delete', 'DeleteBlog'],
  ['/blogs/categories/:category_id/delete', 'DeleteFeedCategory'],
  // Calls
  ['/calls', 'Calls'],
  ['/calls/call', 'Call'],
  ['/calls/search', 'CallsSearch'],
  // Account
  ['/account', 'Account'],
  ['/account/settings', 'AccountSettings'],
  ['/account/customization', 'AccountCustomization'],
  ['/account/specialist', 'Specialist'],
  ['/account/specialist/create', 'CreateSpecialist'],
  ['/account/specialist/edit', 'EditSpecialist'],
  ['/account/specialist/delete', 'DeleteSpecialist'],
  ['/account/stats', 'Stats'],
  ['/account/blocked-users', 'BlockedUsers'],
  ['/account/hidden-specialists', 'HiddenSpecialists'],
  ['/account/blocked-users/search', 'BlockedUsersSearch'],
  ['/account/session-management', 'SessionManagement'],
  ['/account/key-backup-management', 'KeyBackupManagement'],
  ['/account/digital-id', 'DigitalID'],
  ['/account/digital-id/customization', 'DigitalIDCustomization'],
  ['/account/premium', 'Premium'],
  ['/account/enterprise', 'Enterprise'],
  ['/account/enterprise/search', 'EnterpriseSearch'],
  ['/account/enterprise/:enterprise_id', 'EnterpriseDetails'],
  ['/account/enterprise/:enterprise_id/requests', 'EnterpriseRequests'],
  ['/account/enterprise/:enterprise_id/edit', 'EditEnterprise'],
  ['/account/enterprise/:enterprise_id/participants', 'EnterpriseParticipants'],
  ['/account/enterprise/:enterprise_id/delete', 'DeleteEnterprise'],
  ['/account/enterprise/create', 'CreateEnterprise'],
  ['/account/enterprise/test', 'EnterpriseTest'],
  ['/account/wallet', 'Wallet'],
  ['/account/wallet/transactions', 'WalletTransactions'],
  ['/account/files', 'Files'],
  ['/account/files/search', 'FilesSearch'],
  ['/account/bookmarks', 'Bookmarks'],
  ['/account/contacts', 'Contacts'],
  ['/account/contacts/search', 'ContactsSearch'],
  ['/account/contacts/search/global', 'GlobalUserSearch'],
  ['/account/delete', 'DeleteAccount'],
  // Marketplace
  ['/marketplace/specialists', 'SpecialistsCategory'],
  ['/marketplace/specialists/:category', 'Specialists'],
  ['/marketplace/specialists/search', 'SpecialistsCategorySearch'],
  ['/marketplace/products', 'Products'],
  ['/marketplace/products/search', 'ProductsSearch'],
  ['/marketplace/products/product/create', 'CreateProduct'],
  ['/marketplace/products/product/:product_id', 'Product'],
  ['/marketplace/products/product/:product_id/edit', 'EditProduct'],
  ['/marketplace/products/product/:product_id/delete', 'DeleteProduct'],
  // Other
  ['/notifications', 'Notifications'],
  ['/scan-qr', 'ScanQR'],
  ['/settings', 'AppSettings'],
  ['/feedback', 'Feedback'],
  ['/about', 'AboutApp'],
  ['/user/:username', 'User'],
  ['/user/:username/specialist', 'UserSpecialist'],
  ['/test', 'Test'],
];

/** The loader of the screen a route shows: its own screen when written, else the placeholder. */
export function screenFor(name: string): Loader {
  return screens[name] ?? placeholder;
}

export const routes: RouteRecordRaw[] = [
  { path: '/', redirect: '/splash' },
  // The desktop window opens its start document by name; it is the same entry as '/'.
  { path: '/index.html', redirect: '/splash' },
  { path: '/onboarding', redirect: '/onboarding/welcome' },
  ...table.map(
    ([path, name, screen]): RouteRecordRaw => ({
      path,
      name,
      component: screenFor(name),
      meta: { requiresAuth: !PUBLIC_ROUTES.has(name), screen: screen ?? name },
    }),
  ),
  // An address outside the table gets a page saying so, rather than an empty window.
  {
    path: '/:unknown(.*)*',
    name: 'NotFound',
    component: placeholder,
    meta: { requiresAuth: false, screen: 'NotFound' },
  },
];

declare module 'vue-router' {
  interface RouteMeta {
    /** The screen needs a signed-in user; without an access token the router goes to /out. */
    requiresAuth?: boolean;
    /** Name of the screen component that the route shows. */
    screen?: string;
  }
}
