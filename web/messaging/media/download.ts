/**
 * Media files leaving the application: their names and the download that keeps them.
 */

/** The name a stored file is saved under: the last path segment of its link. */
export function mediaFileName(url: string): string {
  const segment = url.split(/[?#]/)[0]!.split('/').pop() ?? '';
  try {
    return decodeURIComponent(segment) || 'file';
  } catch {
    return segment || 'file';
  }
}

function clickLink(href: string, name: string): void {
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  link.rel = 'noopener';
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
}

/**
 * Saves a stored file under its own name. The bytes are fetched first, because a browser ignores the
 * name asked for a link of another origin (the storage host); when they cannot be fetched the file
 * opens in a new window instead.
 */
export async function downloadMedia(url: string): Promise<void> {
  const name = mediaFileName(url);
  let blob: Blob;
  try {
    const answer = await fetch(url);
    if (!answer.ok) throw new Error(`status ${answer.status}`);
    blob = await answer.blob();
  } catch {
    window.open(url, '_blank', 'noopener');
    return;
  }
  const local = URL.createObjectURL(blob);
  try {
    clickLink(local, name);
  } finally {
    setTimeout(() => URL.revokeObjectURL(local), 1000);
  }
}

/** A long name cut in the middle, so that its start and its extension stay readable. */
export function shortFileName(name: string, most = 24): string {
  if (name.length <= most) return name;
  const tail = Math.min(10, Math.floor(most / 2));
  return `${name.slice(0, most - tail - 1)}…${name.slice(-tail)}`;
}
