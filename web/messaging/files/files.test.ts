import { beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope } from 'vue';
import type { FileRecord, StoreType } from './files.api';

const calls: string[] = [];
const stores: Record<StoreType | 'deleted', FileRecord[]> = { SFS: [], DFS: [], deleted: [] };
const ok = <T>(data: T) => ({ status: 200, data });

vi.mock('./files.api', async (original) => {
  const actual = await original<typeof import('./files.api')>();
  return {
    ...actual,
    api_getUploadedFiles: vi.fn(async (store: StoreType) => (calls.push(`list ${store}`), ok(stores[store]))),
    api_uploadFilesBatch: vi.fn(async (store: StoreType, files: File[]) => {
      calls.push(`upload ${store} ${files.map((f) => f.name).join(',')}`);
      return ok(files.map((f, i) => record(`new${i}`, f.name, 100 + i)));
    }),
    api_deleteFile: vi.fn(async (store: StoreType, id: string) => (calls.push(`delete ${store} ${id}`), ok({}))),
    api_getDeletedDfsFiles: vi.fn(async () => (calls.push('deleted DFS'), ok(stores.deleted))),
    api_recoverDfsFile: vi.fn(async (id: string) => (calls.push(`recover ${id}`), ok({}))),
    api_deleteAllDfsFiles: vi.fn(async () => (calls.push('delete-all DFS'), ok({}))),
    api_recoverAllDfsFiles: vi.fn(async () => (calls.push('recover-all DFS'), ok([]))),
    api_destroyDfsFile: vi.fn(async (id: string) => (calls.push(`destroy ${id}`), ok({}))),
    api_destroyAllDfsFiles: vi.fn(async () => (calls.push('destroy-all DFS'), ok({}))),
  };
});

const { initStorage, secureStorage, storedAccount } = await import('@/core/storage');
const { batchForm } = await import('./files.api');
const { deletedMatching, expiryText, searchMatching, shownFiles, sizeText, tagged, uploadTarget } = await import('./fileList');
const { useFiles } = await import('./useFiles');

function record(id: string, filename: string, creation_date: number, expire_date = '9999-12-31T23:59:59Z'): FileRecord {
  return { id, filename, link: `http://127.0.0.1:8000/api-sfs/v1/media/file/${id}.bin`, size: 10, creation_date, expire_date };
}

describe('what a file row says', () => {
  it.each([
    [0, '0 bytes'],
    [null, '0 bytes'],
    [1023, '1023.000 bytes'],
    [1536, '1.500 KB'],
    [1_048_576, '1.000 MB'],
    [5 * 1024 ** 4, '5120.000 GB'],
  ])('%s bytes read "%s"', (size, text) => {
    expect(sizeText(size)).toBe(text);
  });

  it.each([
    ['9999-12-31T23:59:59Z', '∞'],
    ['+010000-01-01T00:00:00Z', '∞'],
    ['2027-03-04T05:06:07Z', 'dated 2027'],
  ])('expiry %s reads "%s"', (expire, text) => {
    expect(expiryText(expire, (date) => `dated ${date.getUTCFullYear()}`)).toBe(text);
  });
});

describe('which rows a tab or a search shows', () => {
  const rows = [...tagged([record('a', 'Report.pdf', 1), record('b', 'photo.png', 3)], 'SFS'), ...tagged([record('c', 'report-2.pdf', 2)], 'DFS')];

  it.each([
    ['all', ['b', 'c', 'a']],
    ['SFS', ['b', 'a']],
    ['DFS', ['c']],
  ] as const)('tab %s lists %j, newest first', (tab, ids) => {
    expect(shownFiles(rows, tab).map((row) => row.id)).toEqual(ids);
  });

  it('tags every row with its store and an id unique across stores', () => {
    const ids = rows.map((row) => row.id_array);
    expect(new Set(ids).size).toBe(ids.length);
    expect(rows.map((row) => row.type_storage)).toEqual(['SFS', 'SFS', 'DFS']);
  });

  it.each([
    { search: searchMatching, text: 'report', found: ['c'] },
    { search: searchMatching, text: '', found: [] },
    { search: deletedMatching, text: 'REPORT', found: ['a', 'c'] },
  ])('$search.name("$text") finds $found', ({ search, text, found }) => {
    expect(search(rows, text).map((row) => row.id)).toEqual(found);
  });
});

describe('batch uploads', () => {
  it.each([
    ['all', 'SFS'],
    ['SFS', 'SFS'],
    ['DFS', 'DFS'],
  ] as const)('from the %s tab go to %s', (tab, store) => {
    expect(uploadTarget(tab)).toBe(store);
  });

  it('carry every chosen file as its own uploadfiles part, in order', () => {
    const form = batchForm([new File(['1'], 'one.txt'), new File(['22'], 'two.txt')]);
    expect(form.getAll('uploadfiles').map((part) => (part as File).name)).toEqual(['one.txt', 'two.txt']);
    expect([...form.keys()]).toEqual(['uploadfiles', 'uploadfiles']);
  });
});

describe('the file list state', () => {
  beforeEach(async () => {
    calls.length = 0;
    stores.SFS = [record('s1', 'a.txt', 1)];
    stores.DFS = [record('d1', 'b.txt', 2)];
    stores.deleted = [record('d2', 'c.txt', 3)];
    await initStorage();
    await secureStorage.clear();
  });

  async function opened(premium: boolean, reversed = false) {
    await storedAccount.set('stored_account_is_premium', premium);
    const files = effectScope().run(() => useFiles({ reversed }))!;
    await files.files.load('full');
    return files;
  }
  const listed = (files: Awaited<ReturnType<typeof opened>>) => files.files.items.value.map((row) => `${row.type_storage} ${row.id}`);

  it('a non-premium account never asks the distributed store', async () => {
    const files = await opened(false);
    await files.upload([new File(['x'], 'x.txt')], 'all');
    expect(calls).toEqual(['list SFS', 'upload SFS x.txt']);
    expect(listed(files)).toEqual(['SFS s1', 'SFS new0']);
  });

  it('a premium account lists both stores; the search lists each in reverse', async () => {
    stores.SFS.push(record('s2', 'z.txt', 5));
    expect(listed(await opened(true))).toEqual(['SFS s1', 'SFS s2', 'DFS d1']);
    expect(listed(await opened(true, true))).toEqual(['SFS s2', 'SFS s1', 'DFS d1']);
  });

  it('recovering moves a file from the deleted list into the list at once', async () => {
    const files = await opened(true);
    await files.loadDeleted();
    await files.recover(files.deleted.value[0]!);
    expect(files.deleted.value).toEqual([]);
    expect(listed(files)).toEqual(['SFS s1', 'DFS d1', 'DFS d2']);
  });

  it('deleting all distributed files drops only their rows and reloads the deleted list', async () => {
    const files = await opened(true);
    await files.deleteAllDistributed();
    expect(listed(files)).toEqual(['SFS s1']);
    expect(calls.slice(-2)).toEqual(['delete-all DFS', 'deleted DFS']);
    expect(files.deleted.value.map((row) => row.id)).toEqual(['d2']);
  });

  it('deletes a file in its own store and drops only that row', async () => {
    stores.DFS = [record('s1', 'same id, other store', 2)];
    const files = await opened(true);
    await files.deleteFile(files.files.items.value.find((row) => row.type_storage === 'DFS')!);
    expect(calls.at(-1)).toBe('delete DFS s1');
    expect(listed(files)).toEqual(['SFS s1']);
  });
});
