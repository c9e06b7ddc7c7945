// The meeting host's external interface: `new JitsiMeetExternalAPI(domain, options)` embeds the meeting
// page of a room in a frame inside `options.parentNode` and reports the meeting's events to the listeners
// added with addEventListener / addListener. The frame and this object talk through postMessage; every
// message carries `meetingHost: true`.
(function () {
  'use strict';

  const script = document.currentScript;
  // Where this script came from: the meeting pages live beside it.
  const scriptBase = new URL('.', script && script.src ? script.src : location.href);

  // The host the options name: an address, or host[:port][/path] reached over http when `noSSL` is set
  // and over this script's own scheme otherwise.
  function hostBase(domain, noSSL) {
    if (!domain) return scriptBase;
    const text = String(domain).replace(/\/*$/, '/');
    if (/^https?:\/\//i.test(text)) return new URL(text);
    return new URL((noSSL === true ? 'http:' : scriptBase.protocol) + '//' + text);
  }

  function size(value) {
    if (value === undefined || value === null || value === '') return '100%';
    return typeof value === 'number' ? value + 'px' : String(value);
  }

  let frameCount = 0;

  class JitsiMeetExternalAPI {
    constructor(domain, options = {}) {
      const roomName = String(options.roomName || '');
      const base = hostBase(domain, options.noSSL);
      const url = new URL(encodeURIComponent(roomName), base);
      // The page reads its settings from the fragment, which never reaches the host.
      url.hash = encodeURIComponent(
        JSON.stringify({
          userInfo: options.userInfo || {},
          configOverwrite: options.configOverwrite || {},
          interfaceConfigOverwrite: options.interfaceConfigOverwrite || {},
          lang: options.lang,
        }),
      );
      this._origin = url.origin;
      this._listeners = new Map();
      this._roomName = roomName;
      frameCount += 1;
      const frame = document.createElement('iframe');
      frame.id = 'meetingFrame' + frameCount;
      frame.name = frame.id;
      frame.title = 'Meeting';
      frame.allow = 'camera; microphone; display-capture; autoplay; fullscreen';
      frame.allowFullscreen = true;
      frame.style.border = '0';
      frame.style.width = size(options.width);
      frame.style.height = size(options.height);
      frame.src = url.href;
      this._frame = frame;
      this._onMessage = (event) => this._receive(event);
      window.addEventListener('message', this._onMessage);
      (options.parentNode || document.body).appendChild(frame);
      if (typeof options.onload === 'function') frame.addEventListener('load', options.onload);
    }

    _receive(event) {
      if (!this._frame || event.source !== this._frame.contentWindow) return;
      const data = event.data;
      if (!data || data.meetingHost !== true || typeof data.event !== 'string') return;
      for (const listener of [...(this._listeners.get(data.event) || [])]) {
        try {
          listener(data.payload === undefined ? {} : data.payload);
        } catch (error) {
          console.error('meeting listener failed:', error);
        }
      }
    }

    addEventListener(name, listener) {
      if (typeof listener !== 'function') return;
      if (!this._listeners.has(name)) this._listeners.set(name, []);
      this._listeners.get(name).push(listener);
    }

    addListener(name, listener) {
      this.addEventListener(name, listener);
      return this;
    }

    on(name, listener) {
      return this.addListener(name, listener);
    }

    addEventListeners(map) {
      for (const [name, listener] of Object.entries(map || {})) this.addEventListener(name, listener);
    }

    removeEventListener(name, listener) {
      const list = this._listeners.get(name);
      if (!list) return;
      if (listener === undefined) this._listeners.delete(name);
      else this._listeners.set(name, list.filter((l) => l !== listener));
    }

    removeListener(name, listener) {
      this.removeEventListener(name, listener);
      return this;
    }

    off(name, listener) {
      return this.removeListener(name, listener);
    }

    removeAllListeners(name) {
      if (name === undefined) this._listeners.clear();
      else this._listeners.delete(name);
      return this;
    }

    // Commands the meeting page carries out: hangup, toggleAudio, toggleVideo, displayName.
    executeCommand(name, ...args) {
      if (!this._frame || !this._frame.contentWindow) return;
      this._frame.contentWindow.postMessage({ meetingHost: true, command: String(name), args }, this._origin);
    }

    executeCommands(map) {
      for (const [name, args] of Object.entries(map || {})) this.executeCommand(name, ...[].concat(args));
    }

    getIFrame() {
      return this._frame;
    }

    getRoomName() {
      return this._roomName;
    }

    dispose() {
      window.removeEventListener('message', this._onMessage);
      this._listeners.clear();
      if (this._frame) {
        // Leaving the page ends its connections and releases camera and microphone.
        this._frame.src = 'about:blank';
        this._frame.remove();
      }
      this._frame = null;
    }
  }

  window.JitsiMeetExternalAPI = JitsiMeetExternalAPI;
})();
