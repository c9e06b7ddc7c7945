/**
 * Rich text from other users is shown only after sanitising: formatting tags and links stay,
 * scripts, event handlers, styles and foreign elements go.
 */
import DOMPurify from 'dompurify';

const ALLOWED_TAGS = ['b', 'strong', 'i', 'em', 'u', 's', 'strike', 'br', 'p', 'div', 'span', 'a', 'ul', 'ol', 'li', 'blockquote', 'code', 'pre'];

export function sanitizeHtml(html: string): string {
  return DOMPurify.sanitize(html, { ALLOWED_TAGS, ALLOWED_ATTR: ['href', 'target', 'rel'], ALLOW_DATA_ATTR: false });
}

/** One line of preview text: sanitised, line breaks flattened. */
export function previewHtml(html: string): string {
  return sanitizeHtml(html.replace(/<br\s*\/?>|\n/gi, ' '));
}
