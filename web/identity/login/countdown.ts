/**
 * The resend countdown of the code step: 90 seconds, one step a second; "Resend code" is enabled
 * again at 0.
 */
import { ref } from 'vue';

export const RESEND_SECONDS = 90;

export function useResendCountdown(seconds = RESEND_SECONDS) {
  const left = ref(0);
  let timer: ReturnType<typeof setInterval> | undefined;

  function stop(): void {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  }

  function restart(): void {
    stop();
    left.value = seconds;
    timer = setInterval(() => {
      left.value = Math.max(0, left.value - 1);
      if (left.value === 0) stop();
    }, 1000);
  }

  return { left, restart, stop };
}
