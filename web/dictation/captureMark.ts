// A microphone capture that started is the surest sign that this page may use the microphone,
// whatever the web view's permission state says (it may have none). Kept in local storage so the
// main window also knows of the floater's captures; only captures since this page loaded count.
const CAPTURE_STARTED_KEY = 'quorel_capture_started_at';

const now = () => Date.now();
const pageLoadedAt = () =>
  typeof performance !== 'undefined' && typeof performance.timeOrigin === 'number' ? performance.timeOrigin : 0;

export function markCaptureStarted(at = now()): void {
  try {
    localStorage.setItem(CAPTURE_STARTED_KEY, String(at));
  } catch {
    // Only a hint for the permission status.
  }
}

/** Whether a capture has started in this window or another since this page loaded. */
export function captureStartedThisRun(loadedAt = pageLoadedAt()): boolean {
  try {
    const at = Number(localStorage.getItem(CAPTURE_STARTED_KEY));
    return Number.isFinite(at) && at > 0 && at >= loadedAt;
  } catch {
    return false;
  }
}
