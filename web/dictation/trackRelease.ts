// Stopping a microphone track that feeds an audio graph holds the page's main thread for about
// 50 ms per graph in this web view, and a dictation stop has two (the recorder's, the meter's).
// A stop that hands its words to a report must not make the report wait for that: the tracks
// are muted at once, so nothing more is heard, and stopped once no hold is left — one track a
// task, so that a frame or a reveal step can run between two stops — or after a bound.

export const TRACK_RELEASE_BOUND_MS = 5000;

let holds = 0;
const pending: MediaStreamTrack[] = [];
let bound: ReturnType<typeof setTimeout> | null = null;
let stepping = false;

function stopQuietly(track: MediaStreamTrack) {
  try {
    track.stop();
  } catch {
    // Already gone.
  }
}

function stopNext() {
  const track = pending.shift();
  if (!track) {
    stepping = false;
    return;
  }
  stopQuietly(track);
  setTimeout(stopNext, 0);
}

function drain() {
  if (bound !== null) clearTimeout(bound);
  bound = null;
  if (stepping || pending.length === 0) return;
  stepping = true;
  setTimeout(stopNext, 0);
}

/**
 * Mutes the tracks now and stops them: `now` stops them at once when nothing holds them, `next-task`
 * a task later; while a hold is taken they wait for its end.
 */
export function releaseTracks(tracks: readonly MediaStreamTrack[], whenFree: 'now' | 'next-task' = 'now'): void {
  for (const t of tracks) {
    try {
      t.enabled = false;
    } catch {
      // A muted or ended track is as good.
    }
  }
  if (holds === 0 && whenFree === 'now') {
    tracks.forEach(stopQuietly);
    return;
  }
  pending.push(...tracks);
  if (holds === 0) drain();
  else if (bound === null) bound = setTimeout(drain, TRACK_RELEASE_BOUND_MS);
}

/** Defers the stops of released tracks until the answer is called (once) for every hold taken. */
export function holdTrackRelease(): () => void {
  holds += 1;
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    holds -= 1;
    if (holds === 0) drain();
  };
}
