/**
 * Reporting content to the service: the dialog "Report this content" and what it sends for each
 * kind of item (message, comment, post, event, blog or chat).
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

type Item = Record<string, unknown>;
const has = (item: Item, key: string) => item[key] !== undefined && item[key] !== null;

/** What a report of the item says, by the first of its identifiers that it has. */
export function contentReport(item: Item, reason: string, host = deployment.webAppHost): ContentReport | null {
  const s = (key: string) => String(item[key]);
  const rows: [string, ContentReport['type'], () => string][] = [
    ['message_id', 'message', () => `/chats/chat/${s('chat')}/#${s('message_id')}`],
    ['comment_id', 'comment', () => `/blogs/blog/${s('blog_id')}/post/${s('post')}/#${s('comment_id')}`],
    ['post_id', 'post', () => `/blogs/blog/${s('blog')}/post/${s('post_id')}`],
    ['event_id', 'event', () => `/events/event/${s('event_id')}`],
    ['blog_id', 'blog', () => `/blogs/blog/${s('blog_id')}`],
    ['chat_id', 'chat', () => `/chats/chat/${s('chat_id')}`],
  ];
  const row = rows.find(([key]) => has(item, key));
  if (!row) return null;
  const [key, type, path] = row;
  return { type, instance: host + path(), comment: `${reason}\n\n${JSON.stringify(item)}`, id: item[key] as string | number };
}

export const api_reportContent = (report: ContentReport, signal?: AbortSignal) =>
  request(generalAPI(signal), 'POST', '/utils/v1/report-content/', { body: report, signal });

/** Asks for a reason and sends the report; resolves once the dialog is closed. */
export async function openReportContent(item: Item): Promise<void> {
  const alert = await alertController.create({
    header: t('components.report-content.report_this_content'),
    cssClass: 'report-content',
    inputs: [
      {
        name: 'reason',
        type: 'textarea',
        placeholder: t('components.report-content.reason_for_reporting_this_content'),
        attributes: { maxlength: REPORT_REASON_MAX },
      },
    ],
    buttons: [
      { text: t('components.report-content.cancel'), role: 'cancel' },
      { text: t('components.report-content.report'), role: 'confirm' },
    ],
  });
  await alert.present();
  const { role, data } = await alert.onDidDismiss<{ values: { reason?: string } }>();
  if (role !== 'confirm') return;
  const report = contentReport(item, String(data?.values?.reason ?? '').slice(0, REPORT_REASON_MAX));
  if (report) await api_reportContent(report);
}
