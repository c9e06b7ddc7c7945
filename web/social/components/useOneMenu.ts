/** One menu at a time per screen; an action that fails is logged under the screen's name. */
import { ref } from 'vue';
import { log } from '@/core/log';

export function useOneMenu(screen: string) {
  const menuOpen = ref(false);

  async function showing(open: () => Promise<unknown>): Promise<void> {
    if (menuOpen.value) return;
    menuOpen.value = true;
    try {
      await open();
    } catch (error) {
      log(error, `${screen} - menu action error:`);
    } finally {
      menuOpen.value = false;
    }
  }

  return { menuOpen, showing };
}
