/** Where a user's name leads. */

/** The user's profile; one's own name leads to the account screen. */
export function profilePath(username: string, me: string | null | undefined): string {
  return username === me ? '/account' : `/user/${encodeURIComponent(username)}`;
}
