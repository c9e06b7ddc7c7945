/**
 * The file screens' state: the rows of both stores (the distributed one for premium accounts
 * only), the distributed store's deleted files, and the actions that change them. Nothing is
 * cached: every load asks the services. Rows change only after the service confirmed a change.
 */
import { ref } from 'vue';
import { storedAccount } from '@/core/storage';
import { useCachedList } from '@/core/lists/useCachedList';
import {
  api_deleteAllDfsFiles, api_deleteFile, api_destroyAllDfsFiles, api_destroyDfsFile, api_getDeletedDfsFiles, api_getUploadedFiles,
  api_recoverAllDfsFiles, api_recoverDfsFile, api_uploadFilesBatch,
} from './files.api';
import { tagged, uploadTarget, without, type FilesTab, type ListedFile } from './fileList';

export async function readPremium(): Promise<boolean> {
  return (await storedAccount.get<boolean>('stored_account_is_premium')) === true;
}

/**
 * Both stores' rows, tagged: the simple store's, then the distributed store's for premium
 * accounts. Nothing when neither answered (no token, cancelled).
 */
export async function loadStores(premium: boolean, signal: AbortSignal, reversed = false): Promise<ListedFile[] | undefined> {
  const simple = await api_getUploadedFiles('SFS', signal);
  const distributed = premium ? await api_getUploadedFiles('DFS', signal) : undefined;
  if (!simple && !distributed) return undefined;
  const order = (rows: ListedFile[]) => (reversed ? rows.reverse() : rows);
  return [...order(tagged(simple?.data, 'SFS')), ...order(tagged(distributed?.data, 'DFS'))];
}

export function useFiles(options: { reversed?: boolean } = {}) {
  const premium = ref(false);
  const files = useCachedList<ListedFile>(null, 'files', async (signal) => {
    premium.value = await readPremium();
    return loadStores(premium.value, signal, options.reversed);
  });
  const deleted = ref<ListedFile[]>([]);
  const controller = new AbortController();

  /** Pull-to-refresh: empty, then load again. */
  async function reload(): Promise<void> {
    await files.update(() => []);
    await files.load('full');
  }

  async function deleteFile(file: ListedFile): Promise<boolean> {
    if (!(await api_deleteFile(file.type_storage, file.id, controller.signal))) return false;
    await files.update((rows) => without(rows, file));
    return true;
  }

  /** Sends all chosen files in one batch to the tab's store; the returned records join the list. */
  async function upload(chosen: readonly File[], tab: FilesTab): Promise<boolean> {
    if (!chosen.length) return false;
    const store = uploadTarget(tab);
    const answer = await api_uploadFilesBatch(store, chosen, controller.signal);
    if (!answer) return false;
    await files.update((rows) => [...rows, ...tagged(answer.data, store)]);
    return true;
  }

  async function loadDeleted(): Promise<void> {
    const answer = await api_getDeletedDfsFiles(controller.signal);
    if (answer) deleted.value = tagged(answer.data, 'DFS');
  }

  async function deleteAllDistributed(): Promise<void> {
    if (!(await api_deleteAllDfsFiles(controller.signal))) return;
    await files.update((rows) => rows.filter((row) => row.type_storage !== 'DFS'));
    await loadDeleted();
  }

  async function recover(file: ListedFile): Promise<void> {
    if (!(await api_recoverDfsFile(file.id, controller.signal))) return;
    deleted.value = without(deleted.value, file);
    await files.update((rows) => [...without(rows, file), { ...file, type_storage: 'DFS' }]);
  }

  async function destroy(file: ListedFile): Promise<void> {
    if (!(await api_destroyDfsFile(file.id, controller.signal))) return;
    deleted.value = without(deleted.value, file);
  }

  async function recoverAll(): Promise<void> {
    if (!(await api_recoverAllDfsFiles(controller.signal))) return;
    const back = deleted.value;
    deleted.value = [];
    await files.update((rows) => [...rows, ...back.map((file) => ({ ...file, type_storage: 'DFS' as const }))]);
  }

  async function destroyAll(): Promise<void> {
    if (await api_destroyAllDfsFiles(controller.signal)) deleted.value = [];
  }

  return {
    premium, files, deleted, reload, deleteFile, upload, loadDeleted, deleteAllDistributed, recover, destroy, recoverAll, destroyAll,
    cancel: () => controller.abort(),
  };
}

export type Files = ReturnType<typeof useFiles>;
