/**
 * The entry module: the one place that knows every feature. Each feature registers what core runs
 * on its behalf, then core starts the application.
 */
import { startApplication } from '@/core/boot/start';
import { registerIdentity } from '@/identity/setup';
import { registerMessaging } from '@/messaging/setup';

registerIdentity();
registerMessaging();
startApplication();
