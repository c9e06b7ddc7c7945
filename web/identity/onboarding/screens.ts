/**
 * One screen per information page of the onboarding. Each binds its page by name, so a page does
 * not depend on which route is current while the view stack is changing.
 */
import { defineComponent, h } from 'vue';
import InfoPageScreen from './InfoPageScreen.vue';

function infoScreen(name: string) {
  return defineComponent({ name, render: () => h(InfoPageScreen, { screen: name }) });
}

export const InfoDid = infoScreen('InfoDid');
export const InfoNotifications = infoScreen('InfoNotifications');
export const InfoTags = infoScreen('InfoTags');
export const InfoEvents = infoScreen('InfoEvents');
export const InfoChats = infoScreen('InfoChats');
export const InfoBlogs = infoScreen('InfoBlogs');
export const InfoEncryptionKeyBackup = infoScreen('InfoEncryptionKeyBackup');
