/** Reporting a user: the dialog asks for a reason and "Report" sends it. */
import { alertController } from '@ionic/vue';
import { t } from '@/core/i18n';
import { api_reportUser } from './users.api';

export const REPORT_REASON_MAX = 240;

/** Resolves once the dialog is closed (and the report sent, when the user chose to). */
export async function openReportUser(me: string, username: string, signal?: AbortSignal): Promise<void> {
  const alert = await alertController.create({
    header: t('components.report-user.report_this_user'),
    cssClass: 'report-user',
    inputs: [
      {
        name: 'reason',
        type: 'textarea',
        placeholder: t('components.report-user.reason_for_reporting_this_user'),
        attributes: { maxlength: REPORT_REASON_MAX },
      },
    ],
    buttons: [
      { text: t('components.report-user.cancel'), role: 'cancel' },
      { text: t('components.report-user.report'), role: 'confirm' },
    ],
  });
  await alert.present();
  const { role, data } = await alert.onDidDismiss<{ values: { reason?: string } }>();
  if (role !== 'confirm') return;
  const reason = String(data?.values?.reason ?? '').slice(0, REPORT_REASON_MAX);
  await api_reportUser({ by: me, subject: username, reason }, signal);
}
