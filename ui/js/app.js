// Start-up of the page: tell the host the page is ready in its first mode.
(() => {
  const host = window.__zevoHost;
  if (!host) return;
  host.invoke('ui_ready', { mode: 'login' }).catch(() => {});
})();
