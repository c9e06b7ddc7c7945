/** The multipart body the storage service takes: one file in the `uploadfile` part. */
export function fileForm(blob: Blob, name: string): FormData {
  const form = new FormData();
  form.append('uploadfile', blob, name);
  return form;
}
