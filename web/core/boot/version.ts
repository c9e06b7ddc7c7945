/** The client's version, shown in the side menu and on the about screen. */
export const APP_VERSION = '2.10.7';
