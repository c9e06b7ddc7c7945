/**
 * The onboarding pages in their order: route, picture or looping clip, texts and where "Next"
 * leads. Eight pages are counted by the dots; the key-backup page is reachable only by its address
 * and counts nine.
 */
export interface InfoPage {
  /** Route path. */
  path: string;
  /** Picture, or a silent looping clip when it ends in ".webm" (the picture is its poster). */
  picture: string;
  video?: string;
  title: string;
  subtitle: string;
  text: string;
  button: string;
  next: string;
  /** Dot marked (1-based) and the number of dots. */
  dot: number;
  dots: number;
}

export const ONBOARDING_DOTS = 8;
const img = (name: string) => `/images/onboarding/${name}`;

function page(
  path: string,
  ns: string,
  keys: { title: string; subtitle: string; text: string; button?: string },
  next: string,
  dot: number,
  picture: string,
  extra: Partial<InfoPage> = {},
): InfoPage {
  return {
    path,
    picture: img(picture),
    title: `${ns}.${keys.title}`,
    subtitle: `${ns}.${keys.subtitle}`,
    text: `${ns}.${keys.text}`,
    button: `${ns}.${keys.button ?? 'next'}`,
    next,
    dot,
    dots: ONBOARDING_DOTS,
    ...extra,
  };
}

export const INFO_PAGES: Record<string, InfoPage> = {
  InfoDid: page(
    '/onboarding/did',
    'infodid.did',
    { title: 'did', subtitle: 'trust_privacy_and_transparency_in_digital_format', text: 'your_digital_id_confirms_who_you_are' },
    '/onboarding/notifications',
    2,
    'did.svg',
  ),
  InfoNotifications: page(
    '/onboarding/notifications',
    'infonotifications.notifications_onboarding',
    {
      title: 'notifications',
      subtitle: 'streamlining_in_app_alerts_and_interactions',
      text: 'welcome_to_the_notifications_section',
    },
    '/onboarding/tags',
    3,
    'notifications.svg',
    { video: img('notifications.webm') },
  ),
  InfoTags: page(
    '/onboarding/tags',
    'infotags.tags',
    { title: 'tags', subtitle: 'your_interests_shape_your_timeline', text: 'follow_tags_to_see_posts' },
    '/onboarding/events',
    4,
    'tags.svg',
  ),
  InfoEvents: page(
    '/onboarding/events',
    'infoevents.events_onboarding',
    { title: 'events', subtitle: 'plan_together_never_miss_a_moment', text: 'create_events_in_your_calendar' },
    '/onboarding/chats',
    5,
    'events.svg',
  ),
  InfoChats: page(
    '/onboarding/chats',
    'infochats.chats_onboarding',
    { title: 'chats', subtitle: 'private_conversations_end_to_end', text: 'talk_in_private_public_and_event_chats' },
    '/onboarding/blogs',
    6,
    'chats.svg',
  ),
  InfoBlogs: page(
    '/onboarding/blogs',
    'infoblogs.blogs_onboarding',
    { title: 'blogs', subtitle: 'share_your_voice', text: 'keep_a_blog_publish_posts' },
    '/onboarding/congratulations',
    7,
    'blogs.svg',
  ),
  InfoEncryptionKeyBackup: page(
    '/onboarding/key-backup',
    'infoencryptionkeybackup.key_backup',
    {
      title: 'save_restore_an_encryption_key_backup',
      subtitle: 'safeguarding_your_data_empowering_collaboration',
      text: 'your_private_key_opens_your_secure_chats',
      button: 'start',
    },
    '/onboarding/congratulations',
    8,
    'key-backup.svg',
    { dots: 9 },
  ),
};
