import { describe, expect, it } from 'vitest';
import {
  EDITOR_TARGET_WIDTH, USER_CANCELLED, editedFile, editorOutputSize, editorOutputType, isUserCancellation, photoFile, replaceEditedPreviews,
} from './photoEditing';

describe('a captured photo', () => {
  it('becomes the file quorbit_photo of type image/ + format, with the decoded bytes', async () => {
    const file = photoFile({ base64String: btoa('\xff\xd8\xff\xe0jpeg'), format: 'jpeg' });
    expect([file.name, file.type]).toEqual(['quorbit_photo', 'image/jpeg']);
    expect([...new Uint8Array(await file.arrayBuffer())].slice(0, 3)).toEqual([0xff, 0xd8, 0xff]);
  });

  it.each([
    [new Error(USER_CANCELLED), true],
    [new Error('NotReadableError'), false],
    [USER_CANCELLED, false],
  ])('%s is a user cancellation: %s', (error, expected) => {
    expect(isUserCancellation(error)).toBe(expected);
  });
});

describe('what the editor writes', () => {
  it.each([
    { crop: { width: 640, height: 480 }, out: { width: 400, height: 300 } },
    // A quarter turn of the same picture: the result stands upright.
    { crop: { width: 480, height: 640 }, out: { width: 400, height: 533 } },
    { crop: { width: 4000, height: 3 }, out: { width: 400, height: 1 } },
    { crop: { width: 0, height: 0 }, out: { width: 400, height: 400 } },
  ])('a crop of $crop.width x $crop.height is written $out.width x $out.height', ({ crop, out }) => {
    expect(editorOutputSize(crop)).toEqual(out);
    expect(out.width).toBe(EDITOR_TARGET_WIDTH);
  });

  it.each([
    ['image/jpeg', 'image/jpeg'],
    ['image/png', 'image/png'],
    ['image/gif', 'image/png'],
    ['image/svg+xml', 'image/png'],
    ['', 'image/png'],
  ])('a %s source is written as %s', (source, written) => {
    expect(editorOutputType(source)).toBe(written);
  });

  it('names the result like its source, and quorbit_photo when the source has no name', () => {
    const blob = new Blob(['x'], { type: 'image/jpeg' });
    expect(editedFile(blob, { name: 'cat.jpg', type: 'image/jpeg' }).name).toBe('cat.jpg');
    const unnamed = editedFile(new Blob(['x']), { name: '', type: 'image/bmp' });
    expect([unnamed.name, unnamed.type]).toEqual(['quorbit_photo', 'image/png']);
  });
});

describe('an edited picture in the attachments strip', () => {
  it.each([
    { name: 'replaces the preview of every item shown from the edited picture', edited: 'blob:a', changed: 2, urls: ['blob:new', 'blob:b', 'blob:new'] },
    { name: 'changes nothing when no item shows it', edited: 'blob:z', changed: 0, urls: ['blob:a', 'blob:b', 'blob:a'] },
    { name: 'never touches items without a preview', edited: '', changed: 0, urls: ['blob:a', 'blob:b', 'blob:a'] },
  ])('$name', ({ edited, changed, urls }) => {
    const items = [{ url: 'blob:a', chunks_list: [0] }, { url: 'blob:b', chunks_list: [0] }, { url: 'blob:a', chunks_list: [0, 1] }, { url: '', chunks_list: [] }];
    expect(replaceEditedPreviews(items, edited, 'blob:new')).toBe(changed);
    expect(items.map((item) => item.url)).toEqual([...urls, '']);
    // What was stored to be sent is as first chosen.
    expect(items.map((item) => item.chunks_list.length)).toEqual([1, 1, 2, 0]);
  });
});
