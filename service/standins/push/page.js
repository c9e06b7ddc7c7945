// The push service's page script: `window.OneSignal`, with the part of its interface the client uses. After
// login with an external id (the user name) the page receives the notifications sent to that id over the
// WebSocket at /push/sdk/socket/, shows them with the Notification API, and hands clicks to the listeners
// added with OneSignal.Notifications.addEventListener('click', …). Functions queued in
// window.OneSignalDeferred run with the OneSignal object once this script has loaded.
(function () {
  'use strict';
  if (window.OneSignal && window.OneSignal.__standIn) return;

  const script = document.currentScript;
  const base = new URL('.', script && script.src ? script.src : location.href);
  const socketUrl = new URL('socket/', base);
  socketUrl.protocol = socketUrl.protocol === 'https:' ? 'wss:' : 'ws:';

  const listeners = new Map(); // "<area>:<event>" → [listener]
  const received = [];
  let initialized = false;
  let appId = null;
  // The login outlives the page, as the push service keeps a device's identity across loads.
  const KEPT_ID = 'push_standin_external_id';
  let externalId = readKeptId();
  let socket = null;
  let retryDelay = 1000;
  let retryTimer = null;
  let subscribed = null;
  const subscriptionWaiters = [];

  function readKeptId() {
    try {
      return localStorage.getItem(KEPT_ID);
    } catch {
      return null;
    }
  }

  function keepId(id) {
    try {
      if (id === null) localStorage.removeItem(KEPT_ID);
      else localStorage.setItem(KEPT_ID, id);
    } catch {
      // Without storage the login lasts as long as the page.
    }
  }

  function on(area, name, listener) {
    if (typeof listener !== 'function') return;
    const key = area + ':' + name;
    if (!listeners.has(key)) listeners.set(key, []);
    listeners.get(key).push(listener);
  }

  function off(area, name, listener) {
    const key = area + ':' + name;
    if (listeners.has(key)) listeners.set(key, listeners.get(key).filter((l) => l !== listener));
  }

  // addEventListener and removeEventListener of one area of the interface.
  function listenersOf(area) {
    return {
      addEventListener(name, listener) {
        on(area, name, listener);
      },
      removeEventListener(name, listener) {
        off(area, name, listener);
      },
    };
  }

  function emit(area, name, event) {
    for (const listener of [...(listeners.get(area + ':' + name) || [])]) {
      try {
        listener(event);
      } catch (error) {
        console.error('push listener failed:', error);
      }
    }
  }

  function permissionGranted() {
    return typeof Notification !== 'undefined' && Notification.permission === 'granted';
  }

  async function requestPermission() {
    if (typeof Notification === 'undefined') return false;
    if (Notification.permission === 'default') {
      emit('Notifications', 'permissionPromptDisplay', {});
      const answer = await Notification.requestPermission();
      emit('Notifications', 'permissionChange', answer === 'granted');
      if (answer !== 'granted') emit('Notifications', 'dismiss', {});
    }
    return permissionGranted();
  }

  function clickEvent(notification, actionId) {
    return {
      notification: {
        notificationId: String(notification.id),
        title: notification.title,
        body: notification.body,
        additionalData: notification.data,
        actionButtons: notification.buttons,
      },
      result: { actionId, url: undefined },
    };
  }

  function click(notification, actionId) {
    emit('Notifications', 'click', clickEvent(notification, actionId));
  }

  function show(notification) {
    received.push(notification);
    let shown = true;
    emit('Notifications', 'foregroundWillDisplay', {
      notification: clickEvent(notification, undefined).notification,
      preventDefault() {
        shown = false;
      },
    });
    if (!shown || !permissionGranted()) return;
    // Page notifications carry no action buttons; a click on one is a click on the notification itself.
    const shownNotification = new Notification(notification.title, {
      body: notification.body,
      tag: 'push-' + notification.id,
      data: notification.data,
    });
    shownNotification.onclick = () => {
      window.focus();
      shownNotification.close();
      click(notification, undefined);
    };
  }

  function settleSubscription(value) {
    subscribed = value;
    for (const wake of subscriptionWaiters.splice(0)) wake(value);
  }

  function connect() {
    if (socket || externalId === null) return;
    const ws = new WebSocket(socketUrl.href);
    socket = ws;
    ws.onopen = () => {
      retryDelay = 1000;
      ws.send(JSON.stringify({ type: 'login', app_id: appId, external_id: externalId }));
    };
    ws.onmessage = (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      if (message.type === 'subscribed' && message.external_id === externalId) settleSubscription(externalId);
      else if (message.type === 'notification' && message.notification) show(message.notification);
    };
    ws.onclose = () => {
      if (socket === ws) socket = null;
      subscribed = null;
      if (externalId === null) return;
      retryTimer = setTimeout(connect, retryDelay);
      retryDelay = Math.min(retryDelay * 2, 10000);
    };
  }

  function disconnect() {
    clearTimeout(retryTimer);
    const ws = socket;
    socket = null;
    subscribed = null;
    if (ws) {
      if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify({ type: 'logout' }));
      ws.close();
    }
  }

  function untilSubscribed(id) {
    if (subscribed === id) return Promise.resolve(id);
    return new Promise((resolve) => subscriptionWaiters.push(resolve));
  }

  const OneSignal = {
    __standIn: true,
    async init(options) {
      if (initialized) throw new Error('OneSignal is already initialized.');
      initialized = true;
      appId = options && options.appId ? String(options.appId) : null;
      // The prompt may stay unanswered for a long time; initialisation does not wait for it.
      requestPermission().catch(() => false);
      if (externalId !== null) connect();
    },
    async login(id, _token) {
      if (typeof id !== 'string' || !id) throw new Error('login needs an external id');
      if (externalId !== id) {
        disconnect();
        externalId = id;
        keepId(id);
      }
      connect();
      await untilSubscribed(id);
    },
    async logout() {
      externalId = null;
      keepId(null);
      disconnect();
    },
    Notifications: {
      get permission() {
        return permissionGranted();
      },
      get permissionNative() {
        return typeof Notification === 'undefined' ? 'denied' : Notification.permission;
      },
      isPushSupported() {
        return typeof Notification !== 'undefined' && typeof WebSocket !== 'undefined';
      },
      requestPermission,
      ...listenersOf('Notifications'),
    },
    Slidedown: {
      async promptPush() {
        await requestPermission();
      },
      ...listenersOf('Slidedown'),
    },
    User: {
      get externalId() {
        return externalId;
      },
      PushSubscription: {
        get optedIn() {
          return externalId !== null && permissionGranted();
        },
        get id() {
          return subscribed;
        },
        async optIn() {
          await requestPermission();
        },
        async optOut() {},
        ...listenersOf('PushSubscription'),
      },
      addTag() {},
      addTags() {},
      removeTag() {},
    },
    Debug: {
      setLogLevel() {},
    },
    // For tests: the notifications received, and a click on one of them (the newest by default) with an
    // action id (absent for a click on the notification itself).
    __test: {
      received,
      get subscribedAs() {
        return subscribed;
      },
      simulateClick(actionId, notificationId) {
        const target =
          notificationId === undefined
            ? received[received.length - 1]
            : received.find((n) => String(n.id) === String(notificationId));
        if (!target) throw new Error('no such notification');
        click(target, actionId === null ? undefined : actionId);
      },
    },
  };

  window.OneSignal = OneSignal;
  const queued = Array.isArray(window.OneSignalDeferred) ? window.OneSignalDeferred : [];
  const run = (f) => {
    try {
      const result = typeof f === 'function' ? f(OneSignal) : undefined;
      if (result && typeof result.catch === 'function') result.catch((e) => console.error('push:', e));
    } catch (error) {
      console.error('push:', error);
    }
  };
  // Later pushes run at once.
  window.OneSignalDeferred = { push: (...fs) => fs.forEach(run) };
  queued.forEach(run);
})();
