// Audio level meter: an analyser over a microphone stream, levels written in place every
// animation frame so that nothing re-renders per frame.
import { useCallback, useEffect, useRef, useState } from 'react';
import { releaseTracks } from './trackRelease';

export const FFT_SIZE = 128;
export const SMOOTHING = 0.4;

/** Level i = bin i / 255 for every bar below both counts; the other bars read 0. */
export function fillLevels(levels: number[], bins: Uint8Array): void {
  for (let i = 0; i < levels.length; i++) levels[i] = i < bins.length ? bins[i] / 255 : 0;
}

export function useAudioLevels(barCount = 24) {
  const levelsRef = useRef<number[]>(new Array(barCount).fill(0));
  const [isActive, setIsActive] = useState(false);
  const state = useRef<{ ctx: AudioContext | null; stream: MediaStream | null; owned: boolean; frame: number | null }>({
    ctx: null,
    stream: null,
    owned: false,
    frame: null,
  });

  const stopMeter = useCallback(() => {
    const s = state.current;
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
      const ctx = new AudioContext();
      const analyser = ctx.createAnalyser();
      analyser.fftSize = FFT_SIZE;
      analyser.smoothingTimeConstant = SMOOTHING;
      ctx.createMediaStreamSource(stream).connect(analyser);
      const bins = new Uint8Array(analyser.frequencyBinCount);
      const s = state.current;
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
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
    meter(stream, true);
  }, [meter]);

  const startMeterWithStream = useCallback((stream: MediaStream) => meter(stream, false), [meter]);

  useEffect(() => stopMeter, [stopMeter]);

  return { levelsRef, isActive, startMeter, startMeterWithStream, stopMeter };
}
