/**
 * Reporting content to the service: the dialogs "Report this content" and "Report a misleading
 * tag", and what they send for each kind of item (message, comment, post, event, blog or chat).
 */
import { alertController } from '@ionic/vue';
import { generalAPI } from '@/core/api/clients';
import { request } from '@/core/api/request';
import { deployment } from '@/core/config/deployment';
import { t } from '@/core/i18n';

export const REPORT_REASON_MAX = 240;

export interface ContentReport {
  type: 'message' | 'comment' | 'post' | 'event' | 'blog' | 'chat';
  instance: string;
  comment: string;
  id: string | number;
}

export interface TagReport extends ContentReport {
  tag: string;
}

type Item = Record<string, unknown>;
const has = (item: Item, key: string) => item[key] !== undefined && item[key] !== null;

/** The kind of item, its link in the web application and its id, by the first identifier it has. */
function classify(item: Item, host: string, kinds: number): Omit<ContentReport, 'comment'> | null {
  const s = (key: string) => String(item[key]);
  const rows: [string, ContentReport['type'], () => string][] = [
    ['message_id', 'message', () => `/chats/chat/${s('chat')}/#${s('message_id')}`],
    ['comment_id', 'comment', () => `/blogs/blog/${s('blog_id')}/post/${s('post')}/#${s('comment_id')}`],
    ['post_id', 'post', () => `/blogs/blog/${s('blog')}/post/${s('post_id')}`],
    ['event_id', 'event', () => `/events/event/${s('event_id')}`],
    ['blog_id', 'blog', () => `/blogs/blog/${s('blog_id')}`],
    ['chat_id', 'chat', () => `/chats/chat/${s('chat_id')}`],
  ];
  const row = rows.slice(0, kinds).find(([key]) => has(item, key));
  if (!row) return null;
  const [key, type, path] = row;
  return { type, instance: host + path(), id: item[key] as string | number };
}

/** What a report of the item says, by the first of its identifiers that it has. */
export function contentReport(item: Item, reason: string, host = deployment.webAppHost): ContentReport | null {
  const found = classify(item, host, 6);
  return found && { ...found, comment: `${reason}\n\n${JSON.stringify(item)}` };
}

/** What a report of a misleading tag on the item says; only messages, comments, posts and events carry tags. */
export function tagReport(item: Item, tag: string, reason: string, host = deployment.webAppHost): TagReport | null {
  const found = classify(item, host, 4);
  return found && { ...found, comment: `#${tag}\n\n${reason}\n\n${JSON.stringify(item)}`, tag };
}

export const api_reportContent = (report: ContentReport, signal?: AbortSignal) =>
  request(generalAPI(signal), 'POST', '/utils/v1/report-content/', { body: report, signal });

export const api_reportTag = (report: TagReport, signal?: AbortSignal) =>
  request(generalAPI(signal), 'POST', '/utils/v1/report-tag/', { body: report, signal });

/** Asks for a reason (at most 240 characters); undefined when the dialog was cancelled. */
async function askReason(header: string, placeholder: string, texts: 'report-content' | 'report-tag'): Promise<string | undefined> {
  const alert = await alertController.create({
    header,
    cssClass: texts,
    inputs: [{ name: 'reason', type: 'textarea', placeholder, attributes: { maxlength: REPORT_REASON_MAX } }],
    buttons: [
      { text: t(`components.${texts}.cancel`), role: 'cancel' },
      { text: t(`components.${texts}.report`), role: 'confirm' },
    ],
  });
  await alert.present();
  const { role, data } = await alert.onDidDismiss<{ values: { reason?: string } }>();
  if (role !== 'confirm') return undefined;
  return String(data?.values?.reason ?? '').slice(0, REPORT_REASON_MAX);
}

/** Asks for a reason and sends the report; resolves once the dialog is closed. */
export async function openReportContent(item: Item): Promise<void> {
  const reason = await askReason(t('components.report-content.report_this_content'), t('components.report-content.reason_for_reporting_this_content'), 'report-content');
  const report = reason === undefined ? null : contentReport(item, reason);
  if (report) await api_reportContent(report);
}

/** Asks why the tag misleads and sends the report; resolves once the dialog is closed. */
export async function openReportTag(item: Item, tag: string): Promise<void> {
  const reason = await askReason(t('components.report-tag.report_a_misleading_tag') + tag, t('components.report-tag.reason_for_reporting_tag'), 'report-tag');
  const report = reason === undefined ? null : tagReport(item, tag, reason);
  if (report) await api_reportTag(report);
}
