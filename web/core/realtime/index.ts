export * from './channels';
export * from './counters';
export * from './frames';
export { api_getAllCounters, api_syncCounters } from './api';
export { ReconnectingSocket } from './reconnectingSocket';
export type { SocketCloseEvent, SocketErrorEvent } from './reconnectingSocket';
