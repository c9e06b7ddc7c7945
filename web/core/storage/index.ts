export { initStorage, secureStorage, storageBackendName, StoreDecryptError } from './secure_storage';
export type { SecureStorage } from './secure_storage';
export * from './groups';
export { encrypt, decrypt, setKeyPairCreator, passphraseFromPrivateJwk } from './modes';
export { encryptEnvelope, decryptEnvelope, MissingKeyError } from './envelope';
export type { EnvelopeKey, EnvelopeMode } from './envelope';
export { getKey, deviceIdentifier, sanitizeDeviceIdentifier, installationId } from './device';
export { setOutRouteHandler, onStoreCorrupt, replaceRouteWithOut } from './outRoute';
export { designatedTestUsers, isDesignatedTestUser, testKeySeed, TEST_LOGIN_ITEM } from './settings';
