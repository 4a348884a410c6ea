// Link opener API and the click handler: a primary-button click with neither Meta nor Alt held
// on a link with target "_blank", or clicked with Ctrl or Shift held, whose scheme is http,
// https, mailto or tel opens in the system's handler.
(function () {
  'use strict';
  var host = window.__HOST__;
  if (!host) return;
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  function openUrl(url) {
    return host.invoke('opener.open_url', { url: String(url) });
  }
  Object.defineProperty(window, '__HOST_OPENER__', { value: Object.freeze({ openUrl: openUrl }) });
  document.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var el = e.target;
    while (el && el.nodeType === 1 && el.tagName !== 'A') el = el.parentElement;
    if (!el || el.tagName !== 'A' || !el.href) return;
    var url;
    try {
      url = new URL(el.href, document.baseURI);
    } catch (_) {
      return;
    }
    var wantsNew = el.target === '_blank' || e.ctrlKey || e.shiftKey;
    if (!wantsNew || schemes.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    openUrl(url.href).catch(function (err) { console.error(err); });
  });
})();
