// HTTP bridge API for pages (no page calls it); attaches only inside the host.
(function () {
  'use strict';
  var host = window.__HOST__;
  if (!host) return;
  Object.defineProperty(window, '__HOST_HTTP__', {
    value: Object.freeze({
      fetch: function (url, init) {
        return host.invoke('http.fetch', { url: String(url), init: init || {} });
      },
    }),
  });
})();
