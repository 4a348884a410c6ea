// Audio level meter: an analyser over a microphone stream, levels written in place every
// animation frame so that nothing re-renders per frame.
import { useCallback, useEffect, useRef, useState } from 'react';
import { releaseTracks } from './trackRelease';
import { markCaptureStarted } from './captureMark';

export const FFT_SIZE = 128;
export const SMOOTHING = 0.4;

/** Level i = bin i / 255 for every bar below both counts; the other bars read 0. */
export function fillLevels(levels: number[], bins: Uint8Array): void {
  for (let i = 0; i < levels.length; i++) levels[i] = i < bins.length ? bins[i] / 255 : 0;
}

export function useAudioLevels(barCount = 24) {
  const levelsRef = useRef<number[]>(new Array(barCount).fill(0));
  const [isActive, setIsActive] = useState(false);
  // `generation` counts starts and stops: a microphone that opens after a later stop (or
  // start, or the unmount) is closed at once instead of metered.
  const state = useRef<{ ctx: AudioContext | null; stream: MediaStream | null; owned: boolean; frame: number | null; generation: number }>({
    ctx: null,
    stream: null,
    owned: false,
    frame: null,
    generation: 0,
  });

  const stopMeter = useCallback(() => {
    const s = state.current;
    s.generation++;
    if (s.frame !== null) cancelAnimationFrame(s.frame);
    s.frame = null;
    if (s.owned && s.stream) releaseTracks(s.stream.getTracks());
    s.stream = null;
    s.owned = false;
    const ctx = s.ctx;
    s.ctx = null;
    if (ctx) ctx.close().catch(() => {});
    levelsRef.current.fill(0);
    setIsActive(false);
  }, []);

  const meter = useCallback(
    (stream: MediaStream, owned: boolean) => {
      stopMeter();
      const s = state.current;
      let ctx: AudioContext | null = null;
      let analyser: AnalyserNode;
      try {
        ctx = new AudioContext();
        analyser = ctx.createAnalyser();
        analyser.fftSize = FFT_SIZE;
        analyser.smoothingTimeConstant = SMOOTHING;
        ctx.createMediaStreamSource(stream).connect(analyser);
      } catch (err) {
        // No meter: nothing of it stays open, the owned microphone included.
        if (ctx) ctx.close().catch(() => {});
        if (owned) releaseTracks(stream.getTracks());
        throw err;
      }
      const bins = new Uint8Array(analyser.frequencyBinCount);
      s.ctx = ctx;
      s.stream = stream;
      s.owned = owned;
      setIsActive(true);
      const loop = () => {
        analyser.getByteFrequencyData(bins);
        fillLevels(levelsRef.current, bins);
        s.frame = requestAnimationFrame(loop);
      };
      s.frame = requestAnimationFrame(loop);
    },
    [stopMeter],
  );

  const startMeter = useCallback(async () => {
    const generation = ++state.current.generation;
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
    markCaptureStarted();
    if (state.current.generation !== generation) {
      // Stopped (or started again, or gone) while the microphone opened.
      releaseTracks(stream.getTracks());
      return;
    }
    meter(stream, true);
  }, [meter]);

  const startMeterWithStream = useCallback((stream: MediaStream) => meter(stream, false), [meter]);

  useEffect(() => stopMeter, [stopMeter]);

  return { levelsRef, isActive, startMeter, startMeterWithStream, stopMeter };
}
