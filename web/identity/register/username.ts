/**
 * The user-name field of the registration screen shows the name with one leading "@", in lower
 * case, with "_" for every white-space character; the name sent is the text after the "@".
 */

export function normaliseUsernameField(typed: string): string {
  const body = typed.replace(/^@+/, '');
  return ('@' + body).replace(/\s/g, '_').toLowerCase();
}

/** The user name sent to the service: the field without its leading "@". */
export function usernameFromField(field: string): string {
  return field.replace(/^@/, '');
}

/** Names this short need an invitation code; the hint offers the invitation field. */
export function needsInvitationHint(field: string, invitationShown: boolean): boolean {
  const length = usernameFromField(field).length;
  return !invitationShown && length >= 1 && length <= 3;
}

/** The invitation code is sent upper-cased, and only when it has 3 or more characters. */
export function invitationToSend(code: string): string | undefined {
  return code.length >= 3 ? code.toUpperCase() : undefined;
}

/** A typed one-time code as it is sent: trimmed and upper-cased. */
export function codeToSend(code: string): string {
  return code.trim().toUpperCase();
}
