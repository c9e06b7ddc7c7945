/**
 * What the after-navigation guard reports to the service about the screen being viewed.
 */

export interface ScreenTrackBody {
  type: 'chat' | 'blog' | 'post' | 'call' | 'all';
  type_id?: number;
  call_user?: string;
}

/**
 * Piece `n` of the full path split at "/", counting the empty text before the leading "/" as
 * piece 1, read as an integer from its leading digits (undefined when it has none).
 */
function pieceAsInteger(fullPath: string, n: number, cutAtHash = false): number | undefined {
  let piece = fullPath.split('/')[n - 1] ?? '';
  if (cutAtHash) {
    const hash = piece.indexOf('#');
    if (hash >= 0) piece = piece.slice(0, hash);
  }
  const digits = /^\d+/.exec(piece);
  return digits ? Number.parseInt(digits[0], 10) : undefined;
}

/** The caller's user name: the third "_"-separated field of the query value `crn`. */
function callUser(fullPath: string): string | undefined {
  const queryStart = fullPath.indexOf('?');
  if (queryStart < 0) return undefined;
  const hash = fullPath.indexOf('#', queryStart);
  const query = fullPath.slice(queryStart + 1, hash < 0 ? undefined : hash);
  const crn = new URLSearchParams(query).get('crn');
  if (crn === null) return undefined;
  const field = crn.split('_')[2];
  return field === undefined || field === '' ? undefined : field;
}

/** The body of the screen-tracking request for a full path; the first matching rule decides. */
export function screenTrackBody(fullPath: string): ScreenTrackBody {
  const has = (part: string) => fullPath.includes(part);
  let body: ScreenTrackBody;
  if (has('/chat/') && !has('/chat/create')) {
    body = { type: 'chat', type_id: pieceAsInteger(fullPath, 4, true) };
  } else if (has('/blog/') && !has('/post/') && !has('/blog/create')) {
    body = { type: 'blog', type_id: pieceAsInteger(fullPath, 4) };
  } else if (has('/post/') && !has('/post/create')) {
    body = { type: 'post', type_id: pieceAsInteger(fullPath, 6) };
  } else if (has('/calls/call')) {
    body = { type: 'call', call_user: callUser(fullPath) };
  } else {
    body = { type: 'all' };
  }
  // Only members with a value are sent.
  if (body.type_id === undefined) delete body.type_id;
  if (body.call_user === undefined) delete body.call_user;
  return body;
}
