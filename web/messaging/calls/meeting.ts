/**
 * The meeting inside the call screen: the meeting host's external web interface, loaded once from
 * the configured host, holding the room in a full-size frame with the settings below.
 */
import { deployment } from '@/core/config/deployment';

export interface MeetingUserInfo {
  displayName: string;
  email: string;
}

export interface MeetingOptions {
  roomName: string;
  parentNode: HTMLElement;
  width: string;
  height: string;
  userInfo: MeetingUserInfo;
  noSSL: boolean;
  configOverwrite: Record<string, unknown>;
  interfaceConfigOverwrite: Record<string, unknown>;
}

/** What the call screen uses of the meeting interface. */
export interface Meeting {
  addListener(event: 'videoConferenceJoined' | 'readyToClose', listener: (event?: unknown) => void): unknown;
  dispose(): void;
}

type MeetingClass = new (domain: string, options: MeetingOptions) => Meeting;

declare global {
  interface Window {
    JitsiMeetExternalAPI?: MeetingClass;
  }
}

const MAX_BITRATES = { low: 5_000_000, standard: 8_000_000, high: 10_000_000, ultra: 15_000_000 };

const TOOLBAR_BUTTONS = [
  'camera', 'closedcaptions', 'desktop', 'fullscreen', 'hangup', 'highlight', 'invite', 'microphone', 'participants-pane',
  'raisehand', 'recording', 'security', 'select-background', 'settings', 'shortcuts', 'tileview', 'toggle-camera',
  'videoquality', 'whiteboard',
];

// The meeting's own notices would cover the small call window; the client tells the user what matters.
const DISABLED_NOTIFICATIONS = [
  'connection.CONNFAIL', 'dialog.cameraNotSendingData', 'dialog.micNotSendingData', 'dialog.kickTitle', 'dialog.liveStreaming',
  'liveStreaming.busy', 'liveStreaming.failedToStart', 'liveStreaming.unavailableTitle', 'dialog.lockTitle',
  'dialog.maxUsersLimitReached', 'dialog.passwordNotSupportedTitle', 'dialog.recording', 'recording.busy',
  'recording.failedToStart', 'recording.unavailableTitle', 'recording.off', 'recording.on', 'localRecording.localRecording',
  'dialog.remoteControlTitle', 'dialog.reservationError', 'dialog.shareYourScreenDisabled', 'notify.screenShareNoAudio',
  'dialog.serviceUnavailable', 'dialog.sessTerminated', 'dialog.sessionRestarted', 'notify.disconnected',
  'dialog.tokenAuthFailed', 'dialog.transcribing', 'transcribing.failedToStart', 'dialOut.statusMessage',
  'prejoin.errorDialOut', 'prejoin.errorDialOutDisconnected', 'prejoin.errorDialOutFailed', 'prejoin.errorDialOutStatus',
  'lobby.notificationTitle', 'notify.moderationStartedTitle', 'notify.moderationStoppedTitle',
  'notify.moderationInEffectTitle', 'notify.moderationInEffectVideoTitle', 'notify.moderationInEffectCSTitle',
  'notify.connectedOneMember', 'notify.connectedTwoMembers', 'notify.connectedThreePlusMembers', 'notify.leftOneMember',
  'notify.leftTwoMembers', 'notify.leftThreePlusMembers', 'notify.raisedHand', 'notify.mutedTitle',
  'notify.mutedRemotelyTitle', 'notify.videoMutedRemotelyTitle', 'notify.newDeviceAudioTitle',
  'notify.newDeviceCameraTitle', 'notify.noiseSuppressionFailedTitle', 'notify.selfViewTitle', 'notify.startSilentTitle',
  'notify.suboptimalExperienceTitle', 'toolbar.talkWhileMutedPopup',
];

/** The settings the meeting is given as overrides of its own. */
export const MEETING_CONFIG: Readonly<Record<string, unknown>> = {
  constraints: { video: { height: { ideal: 1080, max: 1080, min: 720 } } },
  videoQuality: {
    persist: true,
    codecPreferenceOrder: ['VP8', 'VP9', 'H264'],
    mobileCodecPreferenceOrder: ['VP8', 'VP9', 'H264'],
    screenshareCodec: 'AV1',
    mobileScreenshareCodec: 'VP8',
    minHeightForQualityLvl: { 360: 'high', 480: 'high', 720: 'high', 1080: 'ultra' },
    vp8: { maxBitratesVideo: MAX_BITRATES, scalabilityModeEnabled: false },
    vp9: { maxBitratesVideo: MAX_BITRATES, scalabilityModeEnabled: true, useSimulcast: true, useKSVC: true },
    h264: { maxBitratesVideo: MAX_BITRATES, scalabilityModeEnabled: true },
  },
  disableSimulcast: false,
  channelLastN: -1,
  startWithVideoMuted: true,
  startWithAudioMuted: false,
  startAudioOnly: false,
  disableResponsiveTiles: false,
  maxFullResolutionParticipants: 7,
  disableInitialGUM: true,
  prejoinConfig: { enabled: false, hideDisplayName: true, hideExtraJoinButtons: ['no-audio', 'by-phone'] },
  welcomePage: { disabled: true },
  disableDeepLinking: true,
  toolbarConfig: { alwaysVisible: true },
  toolbarButtons: TOOLBAR_BUTTONS,
  gravatar: { disabled: true },
  readOnlyName: true,
  disableProfile: true,
  enableClosePage: false,
  enableAutomaticUrlCopy: true,
  inviteAppName: 'quorbit',
  analytics: { disabled: true },
  hideConferenceSubject: true,
  breakoutRooms: { hideAddRoomButton: true },
  notifications: [],
  disabledNotifications: DISABLED_NOTIFICATIONS,
};

export const MEETING_INTERFACE_CONFIG: Readonly<Record<string, unknown>> = {
  TOOLBAR_ALWAYS_VISIBLE: true,
  TOOLBAR_BUTTONS,
};

/** The meeting host as the interface takes it (no scheme), and whether it is reached without TLS. */
export function meetingDomain(host: string = deployment.meetingHost): { domain: string; noSSL: boolean } {
  const noSSL = host.startsWith('http://');
  return { domain: host.replace(/^https?:\/\//, '').replace(/\/+$/, ''), noSSL };
}

let loading: Promise<MeetingClass> | undefined;

/** Loads the interface script from the meeting host once per document. */
export function loadMeetingInterface(host: string = deployment.meetingHost): Promise<MeetingClass> {
  if (window.JitsiMeetExternalAPI) return Promise.resolve(window.JitsiMeetExternalAPI);
  loading ??= new Promise<MeetingClass>((resolve, reject) => {
    const script = document.createElement('script');
    script.src = `${host.replace(/\/+$/, '')}/external_api.js`;
    script.async = true;
    script.addEventListener('load', () => {
      if (window.JitsiMeetExternalAPI) resolve(window.JitsiMeetExternalAPI);
      else reject(new Error('The meeting host answered without its interface.'));
    });
    script.addEventListener('error', () => reject(new Error('The meeting interface could not be loaded.')));
    document.head.appendChild(script);
  }).catch((error: unknown) => {
    // A later call may try again (the host may have been unreachable for a moment).
    loading = undefined;
    throw error;
  });
  return loading;
}

/** Opens the room in a full-size frame inside `parentNode`. */
export async function openMeeting(roomName: string, parentNode: HTMLElement, userInfo: MeetingUserInfo): Promise<Meeting> {
  const Interface = await loadMeetingInterface();
  const { domain, noSSL } = meetingDomain();
  return new Interface(domain, {
    roomName,
    parentNode,
    width: '100%',
    height: '100%',
    userInfo,
    noSSL,
    configOverwrite: { ...MEETING_CONFIG },
    interfaceConfigOverwrite: { ...MEETING_INTERFACE_CONFIG },
  });
}
