// The host loads the main window at its configured app path, "/index.html", which names no
// route: that path is the workspace at "/". Rewritten in place before the router reads it.
export function normalizeEntryPath(loc: Location = window.location, hist: History = window.history): void {
  if (loc.pathname === '/index.html') {
    try {
      hist.replaceState(hist.state, '', `/${loc.search}${loc.hash}`);
    } catch {
      // Left as it is; the router then shows no route.
    }
  }
}
