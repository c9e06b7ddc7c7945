/**
 * Whether the screen that calls this is in front of the user: between its page's "did enter" and
 * "will leave" moments, and while the document itself is visible (the window is not minimised or
 * hidden). Refetch timers run only while this is true.
 */
import { getCurrentInstance, onScopeDispose, ref, type Ref } from 'vue';
import { onIonViewDidEnter, onIonViewWillLeave } from '@ionic/vue';

export function useViewVisibility(): Ref<boolean> {
  const entered = ref(false);
  const documentVisible = ref(typeof document === 'undefined' || document.visibilityState === 'visible');
  const visible = ref(false);
  const update = () => {
    visible.value = entered.value && documentVisible.value;
  };

  if (getCurrentInstance()) {
    onIonViewDidEnter(() => {
      entered.value = true;
      update();
    });
    onIonViewWillLeave(() => {
      entered.value = false;
      update();
    });
  }
  if (typeof document !== 'undefined') {
    const onVisibility = () => {
      documentVisible.value = document.visibilityState === 'visible';
      update();
    };
    document.addEventListener('visibilitychange', onVisibility);
    onScopeDispose(() => document.removeEventListener('visibilitychange', onVisibility));
  }
  return visible;
}
