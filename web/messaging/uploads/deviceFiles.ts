/**
 * The device file store: text kept by path across restarts, in the web view's own database.
 * Attachment chunks wait here until they are sent.
 */
import { createStore, del, get, set } from 'idb-keyval';

const store = () => createStore('quorbit-device-files', 'files');
let opened: ReturnType<typeof createStore> | undefined;
const files = () => (opened ??= store());

export const writeDeviceFile = (path: string, text: string) => set(path, text, files());
export const readDeviceFile = (path: string) => get<string>(path, files());
export const deleteDeviceFile = (path: string) => del(path, files());
