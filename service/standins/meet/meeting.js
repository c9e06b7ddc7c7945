// The meeting page of one room: every participant's page holds one RTCPeerConnection to every other page
// (a full mesh, at most seven pages), with the offers, answers and ICE candidates relayed by the meeting
// host's WebSocket at /meet/signal/<room>/. The page that joins later makes the offers.
//
// The embedding page hears of the meeting through postMessage ({meetingHost: true, event, payload}) and
// may send commands ({meetingHost: true, command, args}). window.__meeting exposes the state to tests.
(function () {
  'use strict';

  const room = decodeURIComponent(location.pathname.split('/').pop() || '');
  const settings = readSettings();
  const config = settings.configOverwrite || {};
  const userInfo = settings.userInfo || {};
  const displayName = String(userInfo.displayName || 'Guest');

  const tiles = document.getElementById('tiles');
  const notice = document.getElementById('notice');
  const micButton = document.getElementById('microphone');
  const cameraButton = document.getElementById('camera');
  const hangupButton = document.getElementById('hangup');

  const meeting = {
    room,
    displayName,
    selfId: null,
    joined: false,
    left: false,
    localStream: null,
    // Remote page id → RTCPeerConnection.
    peers: {},
    names: {},
    hangup,
  };
  window.__meeting = meeting;

  const pendingCandidates = {};
  let socket = null;

  function readSettings() {
    try {
      const text = decodeURIComponent(location.hash.slice(1));
      const value = text ? JSON.parse(text) : {};
      return value && typeof value === 'object' ? value : {};
    } catch {
      return {};
    }
  }

  function tell(event, payload) {
    if (window.parent === window) return;
    // The embedding page may come from any origin (the desktop shell or the web host); nothing private goes.
    window.parent.postMessage({ meetingHost: true, event, payload: payload || {} }, '*');
  }

  function showNotice(text) {
    notice.textContent = text;
    notice.hidden = !text;
  }

  function applyToolbar() {
    const buttons = Array.isArray(config.toolbarButtons) ? config.toolbarButtons : null;
    for (const button of [micButton, cameraButton, hangupButton])
      button.hidden = buttons !== null && !buttons.includes(button.dataset.button);
  }

  function tile(id, name, self) {
    let element = document.getElementById('tile-' + id);
    if (!element) {
      element = document.createElement('section');
      element.id = 'tile-' + id;
      element.className = self ? 'tile self' : 'tile';
      const video = document.createElement('video');
      video.autoplay = true;
      video.playsInline = true;
      video.muted = self; // one's own voice is not played back
      const label = document.createElement('span');
      label.className = 'name';
      element.append(video, label);
      tiles.append(element);
    }
    element.querySelector('.name').textContent = self ? name + ' (you)' : name;
    return element;
  }

  function removeTile(id) {
    const element = document.getElementById('tile-' + id);
    if (element) element.remove();
  }

  function videoConstraints() {
    const wanted = config.constraints && config.constraints.video;
    return wanted && typeof wanted === 'object' ? wanted : true;
  }

  // Camera and microphone, or whichever of them is there; a page without either still receives.
  async function openDevices() {
    const audioOnly = config.startAudioOnly === true;
    const attempts = audioOnly
      ? [{ audio: true }]
      : [{ audio: true, video: videoConstraints() }, { audio: true, video: true }, { audio: true }, { video: true }];
    for (const constraints of attempts) {
      try {
        return await navigator.mediaDevices.getUserMedia(constraints);
      } catch (error) {
        console.warn('meeting: no media for', JSON.stringify(constraints), error && error.name);
      }
    }
    return new MediaStream();
  }

  function track(kind) {
    return meeting.localStream ? meeting.localStream.getTracks().find((t) => t.kind === kind) : undefined;
  }

  function showDeviceState() {
    const audio = track('audio');
    const video = track('video');
    micButton.disabled = !audio;
    cameraButton.disabled = !video;
    micButton.setAttribute('aria-pressed', String(!!audio && audio.enabled));
    micButton.textContent = audio && audio.enabled ? 'Microphone on' : 'Microphone off';
    cameraButton.setAttribute('aria-pressed', String(!!video && video.enabled));
    cameraButton.textContent = video && video.enabled ? 'Camera on' : 'Camera off';
  }

  // Muting keeps the track in the connections (it sends silence or black frames), so nothing is renegotiated.
  function toggle(kind) {
    const t = track(kind);
    if (!t) return;
    t.enabled = !t.enabled;
    showDeviceState();
    tell(kind === 'audio' ? 'audioMuteStatusChanged' : 'videoMuteStatusChanged', { muted: !t.enabled });
  }

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  function signal(to, data) {
    send({ type: 'signal', to, data });
  }

  function createPeer(id, offering) {
    closePeer(id, false);
    const pc = new RTCPeerConnection({ iceServers: [] });
    meeting.peers[id] = pc;
    pendingCandidates[id] = [];
    const stream = meeting.localStream;
    for (const t of stream.getTracks()) pc.addTrack(t, stream);
    if (offering) {
      // Receive both kinds even when this page has nothing of a kind to send.
      if (!track('audio')) pc.addTransceiver('audio', { direction: 'recvonly' });
      if (!track('video')) pc.addTransceiver('video', { direction: 'recvonly' });
    }
    pc.onicecandidate = (event) => {
      if (event.candidate) signal(id, { candidate: event.candidate.toJSON() });
    };
    pc.ontrack = (event) => {
      const video = tile(id, meeting.names[id] || '', false).querySelector('video');
      const remote = event.streams[0] || video.srcObject || new MediaStream();
      if (!event.streams[0]) remote.addTrack(event.track);
      if (video.srcObject !== remote) video.srcObject = remote;
    };
    pc.onconnectionstatechange = () => {
      if (pc.connectionState === 'failed') console.warn('meeting: connection to', id, 'failed');
    };
    return pc;
  }

  function closePeer(id, withTile) {
    const pc = meeting.peers[id];
    if (pc) pc.close();
    delete meeting.peers[id];
    delete pendingCandidates[id];
    if (withTile) removeTile(id);
  }

  async function offer(id) {
    const pc = createPeer(id, true);
    await pc.setLocalDescription(await pc.createOffer());
    signal(id, { description: pc.localDescription.toJSON() });
  }

  async function onSignal(from, data) {
    if (!data || typeof data !== 'object') return;
    if (data.description) {
      const description = data.description;
      let pc = meeting.peers[from];
      if (description.type === 'offer') {
        pc = createPeer(from, false);
        await pc.setRemoteDescription(description);
        await pc.setLocalDescription(await pc.createAnswer());
        signal(from, { description: pc.localDescription.toJSON() });
      } else if (pc) {
        await pc.setRemoteDescription(description);
      }
      if (pc) for (const candidate of pendingCandidates[from].splice(0)) await pc.addIceCandidate(candidate);
    } else if (data.candidate) {
      const pc = meeting.peers[from];
      if (!pc) return;
      if (pc.remoteDescription) await pc.addIceCandidate(data.candidate);
      else pendingCandidates[from].push(data.candidate);
    }
  }

  async function onRelayMessage(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    switch (message.type) {
      case 'welcome':
        meeting.selfId = message.id;
        meeting.joined = true;
        showNotice('');
        for (const peer of message.peers) {
          meeting.names[peer.id] = peer.name;
          tile(peer.id, peer.name, false);
          await offer(peer.id);
        }
        tell('videoConferenceJoined', { roomName: room, id: String(message.id), displayName });
        break;
      case 'joined':
        meeting.names[message.id] = message.name;
        tile(message.id, message.name, false);
        tell('participantJoined', { id: String(message.id), displayName: message.name });
        break;
      case 'signal':
        await onSignal(message.from, message.data);
        break;
      case 'left':
        closePeer(message.id, true);
        tell('participantLeft', { id: String(message.id) });
        break;
      case 'full':
        showNotice('This meeting is full: at most ' + message.limit + ' participants can take part.');
        break;
    }
  }

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    socket = new WebSocket(scheme + '//' + location.host + '/meet/signal/' + encodeURIComponent(room) + '/');
    socket.onopen = () => send({ type: 'join', name: displayName });
    // Messages are handled one after another: an answer must not overtake the offer it answers.
    let queue = Promise.resolve();
    socket.onmessage = (event) => {
      queue = queue.then(() => onRelayMessage(event.data)).catch((error) => console.error('meeting:', error));
    };
    socket.onclose = () => {
      if (!meeting.left && meeting.joined) showNotice('The connection to the meeting was lost.');
    };
  }

  function hangup() {
    if (meeting.left) return;
    meeting.left = true;
    send({ type: 'leave' });
    for (const id of Object.keys(meeting.peers)) closePeer(id, true);
    if (meeting.localStream) for (const t of meeting.localStream.getTracks()) t.stop();
    if (socket) socket.close();
    for (const button of [micButton, cameraButton, hangupButton]) button.disabled = true;
    showNotice('You left the meeting.');
    tell('videoConferenceLeft', { roomName: room });
    tell('readyToClose', {});
  }

  window.addEventListener('message', (event) => {
    if (event.source !== window.parent) return;
    const data = event.data;
    if (!data || data.meetingHost !== true || typeof data.command !== 'string') return;
    if (data.command === 'hangup') hangup();
    else if (data.command === 'toggleAudio') toggle('audio');
    else if (data.command === 'toggleVideo') toggle('video');
  });
  micButton.addEventListener('click', () => toggle('audio'));
  cameraButton.addEventListener('click', () => toggle('video'));
  hangupButton.addEventListener('click', hangup);
  window.addEventListener('pagehide', () => send({ type: 'leave' }));

  async function start() {
    applyToolbar();
    if (!/^[A-Za-z0-9_.-]{1,128}$/.test(room)) {
      showNotice('This is not a meeting room.');
      for (const button of [micButton, cameraButton, hangupButton]) button.disabled = true;
      return;
    }
    showNotice('Joining the meeting…');
    meeting.localStream = await openDevices();
    const audio = track('audio');
    const video = track('video');
    if (audio && config.startWithAudioMuted === true) audio.enabled = false;
    if (video && config.startWithVideoMuted === true) video.enabled = false;
    const self = tile('self', displayName, true);
    self.querySelector('video').srcObject = meeting.localStream;
    showDeviceState();
    if (!meeting.left) connect();
  }

  start();
})();
