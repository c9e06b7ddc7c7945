/**
 * "More info" of a notification: the record of its source (chat, blog, post, event or call) read
 * from the service, as labelled lines for the sheet.
 */
import { formatFullDateTime, toSeconds } from '@/core/dates';
import { t } from '@/core/i18n';
import { decryptRecordsEach } from '@/identity/crypto/content';
import {
  api_getBlogInfo,
  api_getCall,
  api_getChatInformation,
  api_getEventInfo,
  api_getPostInfo,
  type BlogInfoRecord,
  type CallInfoRecord,
  type ChatInfoRecord,
  type EventInfoRecord,
  type PostInfoRecord,
} from './notifications.api';
import { otherParticipant, type Source } from './notificationList';

const K = 'notifications.notifications.';

export interface InfoLine {
  /** Catalogue key of the label. */
  label: string;
  value: string;
}

const HOUR = 3600;
const DAY = 24 * HOUR;

/** The length of an event in whole minutes below an hour, whole hours below a day, else whole days. */
export function eventLength(startSeconds: number, endSeconds: number): { count: number; unit: 'minutes' | 'hours' | 'days' } {
  const span = Math.max(0, endSeconds - startSeconds);
  if (span < HOUR) return { count: Math.floor(span / 60), unit: 'minutes' };
  if (span < DAY) return { count: Math.floor(span / HOUR), unit: 'hours' };
  return { count: Math.floor(span / DAY), unit: 'days' };
}

/** Service dates come as Unix seconds or as ISO texts. */
function when(value: string | number | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  const seconds = typeof value === 'number' || /^\d+$/.test(value) ? Number(value) : toSeconds(value);
  return formatFullDateTime(seconds);
}

const count = (value: number | undefined | null) => String(value ?? 0);

export function chatLines(chat: ChatInfoRecord): InfoLine[] {
  return [
    { label: `${K}chat_name`, value: chat.chat_name },
    { label: `${K}created_by`, value: `@${chat.creator}` },
    { label: `${K}chat_created`, value: when(chat.creation_datetime) },
    { label: `${K}chat_members`, value: count(chat.additional_data?.subscribers_count) },
  ];
}

export function blogLines(blog: BlogInfoRecord): InfoLine[] {
  return [
    { label: `${K}blog_name`, value: blog.blog_name },
    { label: `${K}blog_description`, value: blog.blog_description },
    { label: `${K}blog_created`, value: when(blog.creation_datetime) },
    { label: `${K}blog_members`, value: count(blog.subscribers_count) },
  ];
}

export function postLines(post: PostInfoRecord): InfoLine[] {
  const text = typeof post.content?.text === 'string' ? post.content.text : '';
  return [
    { label: `${K}post_description`, value: text },
    { label: `${K}total_views`, value: count(post.views_count) },
    { label: `${K}post_created_by`, value: `@${post.author}` },
    { label: `${K}post_created`, value: when(post.creation_datetime) },
  ];
}

export function eventLines(event: EventInfoRecord): InfoLine[] {
  const length = eventLength(event.event_start_datetime, event.event_end_datetime);
  return [
    { label: `${K}event_name`, value: event.event_name },
    { label: `${K}event_location`, value: event.event_location },
    { label: `${K}event_starts`, value: when(event.event_start_datetime) },
    { label: `${K}event_ends`, value: `${when(event.event_end_datetime)} (${length.count} ${t(`${K}${length.unit}`)})` },
    { label: `${K}event_members`, value: count(event.participants?.length) },
  ];
}

export function callLines(call: CallInfoRecord, username: string): InfoLine[] {
  const caller = call.participants_users_data.find((p) => p.username === otherParticipant(call.participants_users_data, username));
  const name = [caller?.first_name, caller?.last_name].filter((part) => part).join(' ');
  return [
    { label: `${K}caller_name`, value: name || (caller ? `@${caller.username}` : '') },
    { label: `${K}called`, value: when(call.call_datetime) },
  ];
}

/** The lines of a source's record; nothing when the service gave no answer. */
export async function loadMoreInfo(source: Source, username: string, signal?: AbortSignal): Promise<InfoLine[] | undefined> {
  switch (source.field) {
    case 'chat_invite':
    case 'chat_message': {
      const answer = await api_getChatInformation(source.value.chat_id, signal);
      return answer && chatLines(answer.data);
    }
    case 'blog_invite': {
      const answer = await api_getBlogInfo(source.value.blog_id, signal);
      return answer && blogLines(answer.data);
    }
    case 'comment': {
      const answer = await api_getPostInfo(source.value.blog_id, source.value.post, signal);
      if (!answer) return undefined;
      // A private blog's post arrives encrypted under its blog's key.
      const [post] = await decryptRecordsEach([answer.data]);
      return postLines(post!);
    }
    case 'event_invite':
    case 'event': {
      const answer = await api_getEventInfo(source.value.event_id, signal);
      return answer && eventLines(answer.data);
    }
    case 'call': {
      const answer = await api_getCall(source.value.call_id, signal);
      return answer && callLines(answer.data, username);
    }
  }
}
