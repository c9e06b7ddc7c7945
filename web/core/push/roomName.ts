/**
 * Call room names: "call_" + time in milliseconds + "_" + the caller + "_" + a short random text
 * (the base-36 digits of a random fraction from the sixth digit after the point on). The third
 * "_"-separated field is read back as the caller wherever a room name arrives.
 */
export function newRoomName(username: string, now = Date.now(), random = Math.random()): string {
  return `call_${now}_${username}_${random.toString(36).slice(7)}`;
}

/** The caller named in a room name, or undefined when it has no third field. */
export function callerOfRoom(room: string): string | undefined {
  return room.split('_')[2];
}
