/** The page animation of the bottom-menu links: the new section fades in over the old one. */
import { createAnimation, type Animation } from '@ionic/vue';

export function fade(_base: HTMLElement, options: { enteringEl: HTMLElement; leavingEl?: HTMLElement }): Animation {
  const entering = createAnimation().addElement(options.enteringEl).fromTo('opacity', '0', '1');
  const root = createAnimation().duration(180).easing('ease-out').addAnimation(entering);
  if (options.leavingEl) root.addAnimation(createAnimation().addElement(options.leavingEl).fromTo('opacity', '1', '0'));
  return root;
}
