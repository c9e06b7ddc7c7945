// Importing this module also registers how the "pk" envelope gets a key pair on a device without one.
export * from './content';
export * from './keyPair';
export type * from './types';
