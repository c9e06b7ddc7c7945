/**
 * Which media addresses are reachable, remembered for an hour. Screens ask while they render, so
 * an answer always comes from memory at once; an address seen for the first time (or whose
 * status has expired) is answered "reachable" while a check runs in the background, and the
 * check's result applies from the next time a screen asks.
 */

/** A status is trusted this long after it was found. */
export const FRESH_MS = 3_600_000;
/** Shown in place of a file that could not be reached. */
export const BROKEN_FILE_PLACEHOLDER = '/images/corrupted-file.jpg';
export const CHECK_ATTEMPTS = 3;

export interface Availability {
  status: boolean;
  /** Milliseconds since the epoch when the status was found. */
  timestamp: number;
}

/** Sends one request and yields its status; rejects on a network failure. */
export type Probe = (url: string, method: 'HEAD' | 'GET', headers: Record<string, string>) => Promise<number>;

export interface CacheEnvironment {
  probe: Probe;
  now: () => number;
  wait: (ms: number) => Promise<void>;
}

const answersOk = (status: number) => status >= 200 && status <= 399;

/** Whether a remembered status still counts at `now`. */
export function isFresh(entry: Availability | undefined, now: number): entry is Availability {
  return entry !== undefined && now - entry.timestamp < FRESH_MS;
}

/** The address of a HEAD probe: the cache-busting mark goes after any query the address has. */
export function probeAddress(url: string, startedAt: number): string {
  return `${url}${url.includes('?') ? '&' : '?'}_=${startedAt}`;
}

/** Pause after failed attempt n (counted from 1): 200, 400, 800 ms. */
export const retryPauseMs = (attempt: number) => 2 ** attempt * 100;

/** Addresses of the page itself (object and data URLs) are always there and cannot be probed. */
const isLocal = (url: string) => url.startsWith('blob:') || url.startsWith('data:');

export class FileCache {
  /** URL -> whether it was reachable, and when that was found. */
  readonly availability = new Map<string, Availability>();
  /** URL -> address of a local copy; mobile builds only, so it stays empty here. */
  readonly copies = new Map<string, string>();
  private readonly inFlight = new Map<string, Promise<boolean>>();

  constructor(private readonly env: CacheEnvironment) {}

  /** The address to put into the page. */
  cachedFileUrl(url: string | null | undefined): string {
    if (typeof url !== 'string' || url === '') return '';
    if (isLocal(url)) return url;
    return this.reachable(url) ? url : BROKEN_FILE_PLACEHOLDER;
  }

  /** Answers from memory; an unknown or expired address starts a check and counts as reachable. */
  reachable(url: string): boolean {
    const entry = this.availability.get(url);
    if (isFresh(entry, this.env.now())) return entry.status;
    void this.check(url);
    return true;
  }

  /** Finds out whether the address answers; at most one check per address runs at a time. */
  check(url: string): Promise<boolean> {
    const running = this.inFlight.get(url);
    if (running) return running;
    const run = this.runCheck(url).finally(() => this.inFlight.delete(url));
    this.inFlight.set(url, run);
    return run;
  }

  get checksRunning(): number {
    return this.inFlight.size;
  }

  private async answers(url: string, method: 'HEAD' | 'GET', headers: Record<string, string>): Promise<boolean> {
    try {
      return answersOk(await this.env.probe(url, method, headers));
    } catch {
      return false;
    }
  }

  private async runCheck(url: string): Promise<boolean> {
    const startedAt = this.env.now();
    for (let attempt = 1; attempt <= CHECK_ATTEMPTS; attempt += 1) {
      // Some hosts refuse HEAD; a one-byte GET then tells the same without fetching the file.
      if ((await this.answers(probeAddress(url, startedAt), 'HEAD', {})) || (await this.answers(url, 'GET', { Range: 'bytes=0-0' }))) {
        this.availability.set(url, { status: true, timestamp: this.env.now() });
        return true;
      }
      await this.env.wait(retryPauseMs(attempt));
    }
    this.availability.set(url, { status: false, timestamp: this.env.now() });
    return false;
  }

  /** Both maps as the JSON texts they are stored as. */
  serialise(): { copies: string; availability: string } {
    return {
      copies: JSON.stringify(Object.fromEntries(this.copies)),
      availability: JSON.stringify(Object.fromEntries(this.availability)),
    };
  }

  /**
   * Replaces both maps with stored texts. A text that does not parse throws; the maps are then
   * left as they were, or partly filled.
   */
  restore(copiesText: string, availabilityText: string | undefined): void {
    const copies = JSON.parse(copiesText) as Record<string, unknown>;
    const availability = (availabilityText ? JSON.parse(availabilityText) : {}) as Record<string, unknown>;
    this.copies.clear();
    this.availability.clear();
    for (const [url, copy] of Object.entries(copies ?? {})) if (typeof copy === 'string') this.copies.set(url, copy);
    for (const [url, entry] of Object.entries(availability ?? {})) {
      const candidate = entry as Partial<Availability> | null;
      if (typeof candidate?.status === 'boolean' && typeof candidate.timestamp === 'number') {
        this.availability.set(url, { status: candidate.status, timestamp: candidate.timestamp });
      }
    }
  }
}
