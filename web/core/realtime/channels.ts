/**
 * Realtime channels: one reconnecting WebSocket per channel and screen, addressed from the selected
 * API server, authenticated by a first JSON frame after every (re)connection.
 */
import { log } from '@/core/log';
import { isTestBuild } from '@/core/api/flavour';
import { storedApiServer } from '@/core/storage';
import { enterpriseAwareToken } from '@/core/api/clients';
import { selectPublicServer, selectServer } from '@/core/api/servers';
import { TOKEN_INVALID } from './frames';
import {
  CHANNEL_SOCKET_OPTIONS,
  ReconnectingSocket,
  drawMinReconnectionDelay,
  type SocketErrorEvent,
  type WebSocketClass,
} from './reconnectingSocket';

export type MainChannelName = 'messages' | 'comments' | 'counters' | 'call' | 'new-feed-posts' | 'new-moments';
export type ChannelName = MainChannelName | 'new-blog-posts' | 'new-timeline-items' | 'qr-login';

/** The channel's address on a server given as scheme and host (no API base path). */
export function channelAddress(server: string, channel: string): string {
  if (server.includes('https://')) return `wss://${server.replace('https://', '')}/ws/${channel}/`;
  return `ws://${server.replace('http://', '')}/ws/${channel}/`;
}

/** The consumer's view of a channel. */
export type Channel = ReconnectingSocket;

/** Replaced by tests with a fake WebSocket class. */
let webSocketClass: WebSocketClass | undefined;
export function useWebSocketClass(cls: WebSocketClass | undefined): void {
  webSocketClass = cls;
}

/**
 * Default error handling: forget the chosen server and select again, so that later requests and
 * channels use a healthy one. The failing channel keeps its address and keeps reconnecting.
 */
export async function defaultChannelError(event: SocketErrorEvent): Promise<void> {
  log(event, 'WebSocket error:');
  try {
    await storedApiServer.clear();
    await selectServer();
  } catch (error) {
    log(error, 'websocket - server selection after a channel error failed:');
  }
}

function createChannel(address: string, firstFrame: Record<string, unknown> | null): Channel {
  log(address, 'websocket - WebSocket URL:');
  const socket = new ReconnectingSocket(address, {
    ...CHANNEL_SOCKET_OPTIONS,
    minReconnectionDelay: drawMinReconnectionDelay(),
    debug: isTestBuild(),
    WebSocket: webSocketClass,
  });
  // The first frame carries the token read when the channel was created. A channel that
  // outlives that token is refused after a reconnection; it then authenticates once more with
  // the token stored now, if that is a different one, instead of staying silent for good.
  let frame = firstFrame;
  socket.onopen = () => {
    if (frame) socket.send(JSON.stringify(frame));
  };
  if (frame) {
    socket.beforeMessage = (event) => {
      if (event.data !== TOKEN_INVALID) return;
      void enterpriseAwareToken().then((current) => {
        if (!frame || !current || current === frame.token) return;
        frame = { ...frame, token: current };
        log('the token has changed since the channel was opened; authenticating again', 'websocket');
        socket.send(JSON.stringify(frame));
      }, (error: unknown) => log(error, 'websocket - reading the token failed:'));
    };
  }
  socket.onclose = () => {};
  socket.onerror = (event) => {
    void defaultChannelError(event);
  };
  return socket;
}

/** A channel authenticated with the token alone. Undefined when no token is stored. */
export async function mainSocket(channel: MainChannelName): Promise<Channel | undefined> {
  const token = await enterpriseAwareToken();
  if (!token) {
    log('Access token is not available for mainSocket()');
    return undefined;
  }
  const address = channelAddress(await selectServer(), channel);
  return createChannel(address, { token: String(token) });
}

/** A blog's channel: the first frame also names the blog. */
export async function blogSocket(channel: 'new-blog-posts', blogId: string | number): Promise<Channel | undefined> {
  const token = await enterpriseAwareToken();
  if (!token) {
    log('Access token is not available for blogSocket()');
    return undefined;
  }
  const address = channelAddress(await selectServer(), channel);
  return createChannel(address, { token: String(token), blog_id: String(blogId) });
}

/** A timeline's channel: the first frame also lists the tags it follows. */
export async function timelineSocket(channel: 'new-timeline-items', tags: string[]): Promise<Channel | undefined> {
  const token = await enterpriseAwareToken();
  if (!token) {
    log('Access token is not available for timelineSocket()');
    return undefined;
  }
  const address = channelAddress(await selectServer(), channel);
  return createChannel(address, { token: String(token), tags_list: [...tags] });
}

/** The QR login channel: no token, no first frame, on the public server selection. */
export async function qrLoginSocket(channel: 'qr-login' = 'qr-login'): Promise<Channel> {
  return createChannel(channelAddress(await selectPublicServer(), channel), null);
}

// Named openers.
export const openMessagesChannel = () => mainSocket('messages');
export const openCommentsChannel = () => mainSocket('comments');
export const openCountersSocket = () => mainSocket('counters');
export const openCallChannel = () => mainSocket('call');
export const openNewFeedPostsChannel = () => mainSocket('new-feed-posts');
export const openNewMomentsChannel = () => mainSocket('new-moments');
export const openNewBlogPostsChannel = (blogId: string | number) => blogSocket('new-blog-posts', blogId);
export const openNewTimelineItemsChannel = (tags: string[]) => timelineSocket('new-timeline-items', tags);
export const openQrLoginChannel = () => qrLoginSocket('qr-login');
