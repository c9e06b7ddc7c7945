import { describe, expect, it } from 'vitest';
import { BROKEN_FILE_PLACEHOLDER, FRESH_MS, FileCache, probeAddress, type Probe } from './lazyCaching';

type Answer = number | 'network';

/** A cache whose requests answer from a script: HEAD and GET answers per attempt (the last repeats). */
function harness(script: { head: Answer[]; get: Answer[] }, start = 1_000_000) {
  let clock = start;
  const requests: string[] = [];
  const pauses: number[] = [];
  const counts = { HEAD: 0, GET: 0 };
  const probe: Probe = async (url, method, headers) => {
    requests.push(`${method} ${url}${headers.Range ? ` ${headers.Range}` : ''}`);
    const list = method === 'HEAD' ? script.head : script.get;
    const answer = list[Math.min(counts[method]++, list.length - 1)]!;
    if (answer === 'network') throw new TypeError('Failed to fetch');
    return answer;
  };
  const cache = new FileCache({
    probe,
    now: () => clock,
    wait: async (ms) => {
      pauses.push(ms);
      clock += ms;
    },
  });
  return { cache, requests, pauses, advance: (ms: number) => (clock += ms), now: () => clock };
}

const URL_A = 'http://127.0.0.1:8000/api-sfs/v1/media/image/a.1.2.300.400.jpg';

describe('deciding whether a file is reachable', () => {
  it.each([
    { name: 'HEAD answers 200', head: [200], get: [500], reachable: true, requests: 1 },
    { name: 'HEAD answers a redirect 302', head: [302], get: [500], reachable: true, requests: 1 },
    { name: 'HEAD refused with 405 but the one-byte GET answers 206', head: [405], get: [206], reachable: true, requests: 2 },
    { name: 'a network failure, then 200 on the second attempt', head: ['network', 200], get: ['network'], reachable: true, requests: 3 },
    { name: 'missing on every attempt', head: [404], get: [404], reachable: false, requests: 6 },
    { name: 'no network at all', head: ['network'], get: ['network'], reachable: false, requests: 6 },
  ] satisfies { name: string; head: Answer[]; get: Answer[]; reachable: boolean; requests: number }[])(
    '$name', async ({ head, get, reachable, requests }) => {
      const h = harness({ head, get });
      expect(await h.cache.check(URL_A)).toBe(reachable);
      expect(h.requests).toHaveLength(requests);
      expect(h.cache.availability.get(URL_A)).toEqual({ status: reachable, timestamp: h.now() });
    },
  );

  it('probes HEAD with a cache-busting mark and GET with a one-byte range, pausing 200, 400, 800 ms', async () => {
    const h = harness({ head: [404], get: [404] });
    const started = h.now();
    await h.cache.check(URL_A);
    expect(h.requests.slice(0, 2)).toEqual([`HEAD ${URL_A}?_=${started}`, `GET ${URL_A} bytes=0-0`]);
    expect(h.pauses).toEqual([200, 400, 800]);
  });

  it('keeps an address query intact when adding the mark', () => {
    expect(probeAddress('https://f.example/a.jpg', 5)).toBe('https://f.example/a.jpg?_=5');
    expect(probeAddress('https://f.example/a.jpg?sig=x', 5)).toBe('https://f.example/a.jpg?sig=x&_=5');
  });
});

describe('answering screens from memory', () => {
  it('shows a new address unchanged while it is checked, and the placeholder once the check failed', async () => {
    const h = harness({ head: [404], get: [404] });
    expect(h.cache.cachedFileUrl(URL_A)).toBe(URL_A);
    await h.cache.check(URL_A); // the check the first call started
    expect(h.cache.cachedFileUrl(URL_A)).toBe(BROKEN_FILE_PLACEHOLDER);
  });

  it('ten calls in a row for one new address start one check', async () => {
    const h = harness({ head: [200], get: [200] });
    for (let i = 0; i < 10; i += 1) expect(h.cache.cachedFileUrl(URL_A)).toBe(URL_A);
    expect(h.cache.checksRunning).toBe(1);
    await h.cache.check(URL_A);
    expect(h.requests).toHaveLength(1);
  });

  it.each([
    { name: 'a fresh failure shows the placeholder without asking again', age: FRESH_MS - 1, shown: BROKEN_FILE_PLACEHOLDER, checks: 0 },
    { name: 'a failure older than an hour is checked again and shown meanwhile', age: FRESH_MS, shown: URL_A, checks: 1 },
  ])('$name', ({ age, shown, checks }) => {
    const h = harness({ head: [200], get: [200] });
    h.cache.availability.set(URL_A, { status: false, timestamp: h.now() - age });
    expect(h.cache.cachedFileUrl(URL_A)).toBe(shown);
    expect(h.cache.checksRunning).toBe(checks);
  });

  it.each([
    { url: '', shown: '' },
    { url: null, shown: '' },
    { url: undefined, shown: '' },
    { url: 'blob:http://127.0.0.1:8000/5b1c', shown: 'blob:http://127.0.0.1:8000/5b1c' },
  ])('answers $url with "$shown" and checks nothing', ({ url, shown }) => {
    const h = harness({ head: [404], get: [404] });
    expect(h.cache.cachedFileUrl(url)).toBe(shown);
    expect(h.cache.checksRunning).toBe(0);
  });
});

describe('saving and restoring the index', () => {
  it('round-trips both maps and drops malformed entries', () => {
    const h = harness({ head: [200], get: [200] });
    h.cache.availability.set(URL_A, { status: false, timestamp: 42 });
    const saved = h.cache.serialise();
    const other = harness({ head: [200], get: [200] }).cache;
    other.availability.set('http://old', { status: true, timestamp: 1 });
    const availability = JSON.stringify({ ...JSON.parse(saved.availability), bad: { status: 'yes' } });
    other.restore(saved.copies, availability);
    expect(Object.fromEntries(other.availability)).toEqual({ [URL_A]: { status: false, timestamp: 42 } });
    expect(other.copies.size).toBe(0);
  });

  it('leaves the maps as they were when a stored text does not parse', () => {
    const cache = harness({ head: [200], get: [200] }).cache;
    cache.availability.set(URL_A, { status: true, timestamp: 7 });
    expect(() => cache.restore('{}', '{not json')).toThrow();
    expect(cache.availability.get(URL_A)).toEqual({ status: true, timestamp: 7 });
  });
});
