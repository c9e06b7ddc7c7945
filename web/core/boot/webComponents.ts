/**
 * Fallback web components for device features (camera capture, toast, action sheet) used where
 * no native implementation exists. The toast and action sheet are the UI toolkit's own in this
 * client; a camera fallback element is not part of this build.
 */
import { log } from '@/core/log';

export function registerWebComponentFallbacks(): void {
  log('toast and action sheet come from the UI toolkit; no camera fallback element in this build', 'App - registerWebComponentFallbacks()');
}
