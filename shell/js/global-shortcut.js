// Global-shortcut facility API for pages; attaches only inside the host.
(function () {
  'use strict';
  var host = window.__HOST__;
  if (!host || host.globalShortcut) return;
  Object.defineProperty(window, '__HOST_GLOBAL_SHORTCUT__', {
    value: Object.freeze({
      isRegistered: function (shortcut) { return host.invoke('global_shortcut.is_registered', { shortcut: shortcut }); },
      register: function (shortcut) { return host.invoke('global_shortcut.register', { shortcut: shortcut }); },
      unregister: function (shortcut) { return host.invoke('global_shortcut.unregister', { shortcut: shortcut }); },
    }),
  });
})();
