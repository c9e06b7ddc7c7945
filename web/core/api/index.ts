export { generalAPI, quorbitAPI, publicAPI, ApiError, joinUrl, enterpriseAwareToken } from './clients';
export type { ApiAnswer, ApiClient, ClientName, HttpMethod, RequestOptions, QueryValue } from './clients';
export { request } from './request';
export { validateAccessToken, refreshAllTokens, isRefreshInProgress, installTokenRefresh } from './tokenManagment';
export { selectPublicServer, selectServer, healthCheck, NoServerError, NO_SERVER_ERROR, API_BASE_PATH } from './servers';
export { isProductionBuild, isTestBuild } from './flavour';
export { setOutRouteHandler } from '@/core/storage/outRoute';
