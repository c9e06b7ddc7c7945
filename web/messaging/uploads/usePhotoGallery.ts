/**
 * The camera and the image editor: taking a photo through the web view's camera (a file chooser
 * where there is no camera or it may not be used), editing a picture, and the single-file media
 * uploads that go with them.
 */
import { ref } from 'vue';
import { modalController } from '@ionic/vue';
import { log } from '@/core/log';
import { bytesDataUrl, editedVideoFileName, mediaPartName, type Attachment } from './attachments';
import {
  USER_CANCELLED, isUserCancellation, photoFile, replaceEditedPreviews, type CapturedPhoto,
} from './photoEditing';
import { api_convertMedia, api_replaceFile } from './uploads.api';
import { saveMedia } from './useUploadAllTypeFiles';

async function presentModal<T>(component: unknown, componentProps: Record<string, unknown>, cssClass: string): Promise<{ data?: T; role?: string }> {
  const modal = await modalController.create({ component: component as never, componentProps, cssClass, backdropDismiss: false });
  await modal.present();
  return modal.onDidDismiss<T>();
}

const cancelled = () => new Error(USER_CANCELLED);

/** The camera's stream, or nothing where there is no camera or its use was refused. */
async function cameraStream(): Promise<MediaStream | undefined> {
  if (!navigator.mediaDevices?.getUserMedia) return undefined;
  try {
    return await navigator.mediaDevices.getUserMedia({ video: true, audio: false });
  } catch (error) {
    log(error, 'usePhotoGallery - no camera, a picture is chosen instead:');
    return undefined;
  }
}

/** A picture chosen from the files, as a capture would hand it over. */
function choosePicture(): Promise<CapturedPhoto> {
  return new Promise((resolve, reject) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = 'image/*';
    input.addEventListener('cancel', () => reject(cancelled()));
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      if (!file) return reject(cancelled());
      file
        .arrayBuffer()
        .then((buffer) => {
          const dataUrl = bytesDataUrl(new Uint8Array(buffer), file.type);
          resolve({ base64String: dataUrl.slice(dataUrl.indexOf(',') + 1), format: file.type.split('/')[1] || 'jpeg' });
        })
        .catch(reject);
    });
    input.click();
  });
}

/** One picture from the camera, Base64 at full quality. */
async function capturePhoto(): Promise<CapturedPhoto> {
  const stream = await cameraStream();
  if (!stream) return choosePicture();
  const { default: CameraCapture } = await import('./CameraCapture.vue');
  const { data, role } = await presentModal<CapturedPhoto>(CameraCapture, { stream }, 'camera-capture-modal');
  stream.getTracks().forEach((track) => track.stop());
  if (role !== 'capture' || !data) throw cancelled();
  return data;
}

/** Opens the image editor on a picture; yields the edited picture, or nothing when cancelled. */
export async function editImage(src: string, source: { name: string; type: string }): Promise<File | undefined> {
  const { default: ImageEditor } = await import('./ImageEditor.vue');
  const { data, role } = await presentModal<File>(ImageEditor, { src, source }, 'image-editor-modal');
  return role === 'apply' ? data : undefined;
}

/**
 * Edits an image attachment of the composer; the result is previewed instead of every item shown
 * from the same picture. The chunks stored when it was attached are sent as they are.
 */
export async function editAttachmentImage(attachments: Attachment[], attachment: Attachment): Promise<boolean> {
  if (attachment.type !== 'image' || !attachment.url) return false;
  const edited = await editImage(attachment.url, attachment.file);
  if (!edited) return false;
  return replaceEditedPreviews(attachments, attachment.url, URL.createObjectURL(edited)) > 0;
}

/** Uploads a video to convert to MP4; yields its link, or empty text. */
export async function convertToMP4(file: File): Promise<string> {
  const answer = await api_convertMedia(file, mediaPartName(file));
  return answer?.data?.link ?? '';
}

export function usePhotoGallery() {
  /** The object URL of the last photo taken (or edited). */
  const photo = ref<string | null>(null);
  /** The stored video being edited; its link changes when an edit replaces it. */
  const videoUrl = ref<string | null>(null);

  /** A photo from the camera as the file `quorbit_photo`, or nothing when the user cancelled. */
  async function takePhoto(): Promise<File | undefined> {
    try {
      const file = photoFile(await capturePhoto());
      photo.value = URL.createObjectURL(file);
      return file;
    } catch (error) {
      if (!isUserCancellation(error)) log(error, 'Error in usePhotoGallery:');
      return undefined;
    }
  }

  /** Applies an editor result: an image replaces the photo's preview, a video replaces the stored video. */
  async function handleProcess(result: File): Promise<void> {
    if (result.type.startsWith('video') && videoUrl.value) {
      const answer = await api_replaceFile(editedVideoFileName(videoUrl.value), result);
      if (answer?.data?.link) videoUrl.value = answer.data.link;
      return;
    }
    photo.value = URL.createObjectURL(result);
  }

  return { photo, videoUrl, takePhoto, editImage, handleProcess, saveMedia, convertToMP4 };
}
