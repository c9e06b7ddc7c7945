/**
 * Merging the address books of all the user's devices into one list: entries that share a name, a
 * phone or an e-mail, directly or through other entries, become one contact.
 */
import type { SystemContact } from './contacts.types';

/** Numbers the entries 1, 2, 3, ... in list order. */
export function numberContacts<T extends SystemContact>(list: readonly T[]): (T & { id: number })[] {
  return list.map((contact, index) => ({ ...contact, id: index + 1 }));
}

/** Distinct values in first-seen order. */
function distinct(values: string[]): string[] {
  return [...new Set(values)];
}

/**
 * One contact per connected group: the first non-empty name in list order, the highest `id`, and
 * the phones and e-mails of the whole group in first-seen order (left out when there are none).
 * Groups come in the order of their first entry.
 */
export function mergeContacts(list: readonly SystemContact[]): SystemContact[] {
  const parent = list.map((_, index) => index);
  const root = (index: number): number => {
    while (parent[index] !== index) {
      parent[index] = parent[parent[index]!]!;
      index = parent[index]!;
    }
    return index;
  };
  const join = (a: number, b: number) => {
    const [ra, rb] = [root(a), root(b)];
    // The earlier entry stays the root, so a group's root is its first entry.
    if (ra !== rb) parent[Math.max(ra, rb)] = Math.min(ra, rb);
  };

  const firstWith = new Map<string, number>();
  list.forEach((contact, index) => {
    const keys = [
      ...(contact.name ? [`name:${contact.name}`] : []),
      ...(contact.phones ?? []).map((p) => `phone:${p.phone}`),
      ...(contact.emails ?? []).map((e) => `email:${e.email}`),
    ];
    for (const key of keys) {
      const seen = firstWith.get(key);
      if (seen === undefined) firstWith.set(key, index);
      else join(seen, index);
    }
  });

  const groups = new Map<number, SystemContact[]>();
  list.forEach((contact, index) => {
    const key = root(index);
    groups.set(key, [...(groups.get(key) ?? []), contact]);
  });

  return [...groups.entries()]
    .sort(([a], [b]) => a - b)
    .map(([, members]) => {
      const phones = distinct(members.flatMap((m) => (m.phones ?? []).map((p) => p.phone)));
      const emails = distinct(members.flatMap((m) => (m.emails ?? []).map((e) => e.email)));
      const ids = members.map((m) => m.id).filter((id): id is number => typeof id === 'number');
      const merged: SystemContact = { name: members.find((m) => m.name)?.name ?? '' };
      if (ids.length) merged.id = Math.max(...ids);
      if (phones.length) merged.phones = phones.map((phone) => ({ phone }));
      if (emails.length) merged.emails = emails.map((email) => ({ email }));
      return merged;
    });
}
