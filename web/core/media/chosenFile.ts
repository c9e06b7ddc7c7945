/**
 * The file chosen in a file input's change event. The input is emptied, so that choosing the same
 * file again fires another change.
 */
export function takeChosenFile(event: Event): File | undefined {
  const input = event.target as HTMLInputElement;
  const file = input.files?.[0];
  input.value = '';
  return file;
}
