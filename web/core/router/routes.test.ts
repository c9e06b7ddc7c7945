import { describe, expect, it } from 'vitest';
import { createMemoryHistory, createRouter, type RouteRecordRaw } from 'vue-router';
import { routes } from './routes';

// Screens are not loaded here: every route shows an empty component.
const blank = { render: () => null };
const router = createRouter({
  history: createMemoryHistory(),
  routes: routes.map((route) => ('component' in route ? { ...route, component: blank } : route)) as RouteRecordRaw[],
});
const resolve = (path: string) => router.resolve(path);

describe('route table', () => {
  it.each([
    // literal segment beats a parameter in the same place
    ['/chats/chat/create', 'CreateChat'],
    ['/chats/chat/12', 'Chat'],
    ['/marketplace/specialists/search', 'SpecialistsCategorySearch'],
    ['/marketplace/specialists/plumbers', 'Specialists'],
    ['/blogs/blog/create', 'CreateBlog'],
    ['/blogs/blog/7', 'Blog'],
    ['/blogs/blog/7/post/create', 'CreatePost'],
    ['/blogs/blog/7/post/9', 'BlogPost'],
    ['/blogs/categories/search', 'FeedCategoriesSearch'],
    ['/blogs/categories/create', 'CreateFeedCategory'],
    ['/blogs/categories/3', 'BlogCategory'],
    ['/account/enterprise/create', 'CreateEnterprise'],
    ['/account/enterprise/test', 'EnterpriseTest'],
    ['/account/enterprise/search', 'EnterpriseSearch'],
    ['/account/enterprise/5', 'EnterpriseDetails'],
    ['/timeline/named/create', 'CreateNamedTimeline'],
    ['/timeline/named/search', 'SearchNamedTimeline'],
    ['/marketplace/products/product/create', 'CreateProduct'],
    ['/marketplace/products/product/4', 'Product'],
    // `create` as a literal wins over an event id even when the tail matches the other route
    ['/events/event/create/edit', 'CreateEvent'],
    ['/events/event/create/public', 'CreateEvent'],
    ['/events/event/8/edit', 'EditEvent'],
    ['/events/event/8/participants', 'EventParticipants'],
    ['/account/contacts/search/global', 'GlobalUserSearch'],
    // nested parameters and plain addresses
    ['/blogs/blog/7/post/9/edit', 'EditPost'],
    ['/chats/chat/12/details', 'ChatDetails'],
    ['/user/alice/specialist', 'UserSpecialist'],
    ['/onboarding/key-backup', 'OnbSave-an-encryption-key-backup'],
    ['/calls/call?from=bob&crn=call_1_bob_x', 'Call'],
    ['/chats/chat/12#340', 'Chat'],
    ['/account/digital-id/customization', 'DigitalIDCustomization'],
    // anything else gets the not-found page instead of an empty window
    ['/no/such/place', 'NotFound'],
  ])('%s -> %s', (path, name) => {
    expect(resolve(path).name).toBe(name);
  });

  it.each([
    ['/', '/splash'],
    ['/index.html', '/splash'], // the desktop window's start document
    ['/onboarding', '/onboarding/welcome'],
  ])('redirects %s to %s', async (from, to) => {
    await router.push(from);
    expect(router.currentRoute.value.fullPath).toBe(to);
  });

  it('keeps hash and query of the address', () => {
    const target = resolve('/chats/chat/12?x=1#340');
    expect(target.params).toEqual({ chat_id: '12' });
    expect(target.fullPath).toBe('/chats/chat/12?x=1#340');
  });

  it('opens only the entry screens without sign-in', () => {
    const open = routes
      .filter((route) => route.name && route.name !== 'NotFound' && route.meta?.requiresAuth === false)
      .map((route) => route.name);
    expect(open.sort()).toEqual(['Login', 'Out', 'Register', 'Splash']);
    expect(resolve('/logout').meta.requiresAuth).toBe(true);
    expect(resolve('/chats/chat/create').meta.requiresAuth).toBe(true);
  });

  it('names every route once and gives every path one route', () => {
    const named = routes.filter((route) => route.name);
    expect(new Set(named.map((route) => route.name)).size).toBe(named.length);
    expect(new Set(routes.map((route) => route.path)).size).toBe(routes.length);
    // 125 screens plus the not-found page.
    expect(named.length).toBe(126);
  });

  it('every named route resolves to itself from its own path', () => {
    for (const route of routes) {
      if (!route.name || route.name === 'NotFound') continue;
      const concrete = route.path.replace(/:([a-z_]+)/g, 'x1');
      expect(resolve(concrete).name, route.path).toBe(route.name);
    }
  });
});
