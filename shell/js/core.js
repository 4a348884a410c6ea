// The page library: the window-global host API of every page inside the host.
// The shell replaces the two quoted placeholders per web view before injecting this script.
(function () {
  'use strict';
  if (window.__HOST__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__host__;
  if (!handler) return;
  var KEY = '__HOST_KEY__';
  var LABEL = '__HOST_LABEL__';
  var post = handler.postMessage.bind(handler);

  function invoke(cmd, args) {
    var message = JSON.stringify({ key: KEY, cmd: String(cmd), args: args === undefined ? {} : args });
    return post(message).then(
      function (answer) {
        return answer === undefined || answer === '' ? null : JSON.parse(answer);
      },
      function (error) {
        // Reject with the host's text itself, as a page expects from a command.
        throw error && typeof error.message === 'string' ? error.message : error;
      },
    );
  }

  var nextId = 1;
  function newId() {
    var id = nextId;
    nextId += 1;
    return id;
  }

  var listeners = new Map(); // event name -> Map(id -> handler)
  var channels = new Map(); // channel id -> { channel, received, end }
  var failedBatch = 0; // the shell's batch that failed here, then each one left out behind it

  function listen(name, fn) {
    var id = newId();
    return invoke('event.listen', { event: name }).then(function () {
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, fn);
      return function unlisten() {
        var set = listeners.get(name);
        if (set) set.delete(id);
        return invoke('event.unlisten', { event: name }).catch(function () {});
      };
    });
  }

  function Channel(onmessage) {
    this.id = newId();
    this.onmessage = typeof onmessage === 'function' ? onmessage : function () {};
    // Held until its end marker (index = messages sent) and every message below it have come:
    // a record may arrive after the marker.
    channels.set(this.id, { channel: this, received: 0, end: -1 });
  }
  Channel.prototype.toJSON = function () {
    return '__channel__:' + this.id;
  };

  function deliverOne(item) {
    if (item.kind === 'event') {
      var set = listeners.get(item.event);
      if (!set) return;
      var record = { event: item.event, payload: item.payload, windowLabel: item.windowLabel };
      Array.from(set.values()).forEach(function (fn) {
        try {
          fn(record);
        } catch (e) {
          console.error(e);
        }
      });
    } else if (item.kind === 'channel') {
      var held = channels.get(item.id);
      if (!held) return;
      // Raw messages go to the page in arrival order; the page puts them in order.
      var raw = item.message;
      if (raw && raw.end === true) {
        held.end = typeof raw.index === 'number' ? raw.index : 0;
      } else {
        held.received += 1;
      }
      if (held.end >= 0 && held.received >= held.end) channels.delete(item.id);
      try {
        held.channel.onmessage(raw);
      } catch (e) {
        console.error(e);
      }
    }
  }

  function currentWindow() {
    return {
      label: LABEL,
      outerPosition: function () { return invoke('window.outer_position'); },
      outerSize: function () { return invoke('window.outer_size'); },
      scaleFactor: function () { return invoke('window.scale_factor'); },
      currentMonitor: function () { return invoke('window.current_monitor'); },
      startDragging: function () { return invoke('window.start_dragging'); },
    };
  }

  // The clipboard's text as the desktop converts it. The web view reads only some of what other
  // programs offer (nothing from UTF8_STRING alone) and takes a bare text/plain as Latin-1, so
  // both the page's own reads and the user's pastes take the shell's text instead.
  function clipboardText() {
    return invoke('__shell_clipboard_text').then(function (text) {
      return typeof text === 'string' ? text : '';
    });
  }
  if (navigator.clipboard) {
    Object.defineProperty(navigator.clipboard, 'readText', { value: clipboardText, configurable: true });
  }
  document.addEventListener(
    'paste',
    function (e) {
      if (!e.isTrusted) return;
      var target = e.target;
      e.preventDefault();
      e.stopImmediatePropagation();
      clipboardText().then(function (text) {
        if (!text) return;
        // The page's own paste handlers read it as they would the web view's.
        var data = new DataTransfer();
        data.setData('text/plain', text);
        var paste = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true, composed: true });
        if (target.dispatchEvent(paste)) document.execCommand('insertText', false, text);
      });
    },
    true,
  );

  Object.defineProperty(window, '__HOST_INTERNALS__', {
    value: Object.freeze({
      // One batch from the shell as the JSON text of an array of items. The shell numbers its
      // batches (`id`) and names the one still in flight before each (`after`, 0 for none): a
      // batch sent behind one that failed here is left out (false), as the shell sends both again.
      deliver: function (batch, id, after) {
        if (after && after === failedBatch) {
          failedBatch = id;
          return false;
        }
        try {
          var items = JSON.parse(batch);
          for (var i = 0; i < items.length; i += 1) deliverOne(items[i]);
        } catch (e) {
          if (id) failedBatch = id;
          throw e;
        }
      },
      invoke: invoke,
    }),
  });
  Object.defineProperty(window, '__HOST_METADATA__', {
    value: Object.freeze({ currentWindow: Object.freeze({ label: LABEL }) }),
  });
  Object.defineProperty(window, '__HOST__', {
    value: Object.freeze({
      invoke: invoke,
      event: Object.freeze({
        listen: listen,
        emit: function (name, payload) {
          return invoke('event.emit', { event: name, payload: payload === undefined ? null : payload });
        },
        emitTo: function (label, name, payload) {
          return invoke('event.emit_to', { target: label, event: name, payload: payload === undefined ? null : payload });
        },
      }),
      Channel: Channel,
      window: Object.freeze({ current: currentWindow }),
      app: Object.freeze({
        getName: function () { return invoke('app.name'); },
        getVersion: function () { return invoke('app.version'); },
        getIdentifier: function () { return invoke('app.identifier'); },
      }),
    }),
  });
})();
