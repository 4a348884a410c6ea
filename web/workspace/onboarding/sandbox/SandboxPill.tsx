// The floater-like pill under the sandbox's panel, with its wave drawn on a canvas.
import { useEffect, useRef, type MutableRefObject } from 'react';
import { Copy, Mic, PanelTop } from 'lucide-react';
import { barHeightPx, barOpacity, BAR_PITCH, BAR_WIDTH, createWaveState, stepWave, WAVE_BARS, WAVE_HEIGHT, WAVE_WIDTH } from './waveRules';

export type PillPhase = 'ready' | 'listening' | 'structuring' | 'report';

export interface SandboxPillProps {
  phase: PillPhase;
  recording: boolean;
  elapsed: number;
  levelsRef: MutableRefObject<number[]>;
  levelsActive: boolean;
  onPrimary(): void;
  onGenerate(): void;
  onTogglePanel(): void;
}

const two = (n: number) => String(Math.floor(n)).padStart(2, '0');

function Wave({ levelsRef, levelsActive, listening }: { levelsRef: MutableRefObject<number[]>; levelsActive: boolean; listening: boolean }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const live = useRef({ levelsActive, listening });
  live.current = { levelsActive, listening };

  useEffect(() => {
    const el = canvas.current;
    // A canvas drawn on the CPU: under a software GL (Xvfb, virtual machines) the accelerated one
    // costs most of each frame for these few bars.
    const ctx = el?.getContext('2d', { willReadFrequently: true });
    if (!el || !ctx) return;
    const dpr = window.devicePixelRatio || 1;
    el.width = Math.round(WAVE_WIDTH * dpr);
    el.height = Math.round(WAVE_HEIGHT * dpr);
    ctx.scale(dpr, dpr);
    const color = getComputedStyle(el).getPropertyValue('--pill-accent').trim() || '#37c97f';
    const state = createWaveState();
    const offset = (WAVE_WIDTH - ((WAVE_BARS - 1) * BAR_PITCH + BAR_WIDTH)) / 2;
    let frame = 0;
    const draw = () => {
      const { levelsActive: withLevels, listening: on } = live.current;
      stepWave(state, withLevels ? levelsRef.current : null, on);
      ctx.clearRect(0, 0, WAVE_WIDTH, WAVE_HEIGHT);
      ctx.fillStyle = color;
      for (let i = 0; i < WAVE_BARS; i++) {
        const h = barHeightPx(state.values[i]);
        ctx.globalAlpha = barOpacity(state.values[i], !on && !withLevels);
        ctx.beginPath();
        ctx.roundRect(offset + i * BAR_PITCH, (WAVE_HEIGHT - h) / 2, BAR_WIDTH, h, BAR_WIDTH / 2);
        ctx.fill();
      }
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [levelsRef]);

  return <canvas ref={canvas} style={{ width: WAVE_WIDTH, height: WAVE_HEIGHT }} data-testid="pill-wave" />;
}

export function SandboxPill({ phase, recording, elapsed, levelsRef, levelsActive, onPrimary, onGenerate, onTogglePanel }: SandboxPillProps) {
  return (
    <div
      className="pill mx-auto mt-4 flex w-fit items-center gap-3 rounded-full border border-white/15 bg-[#12131c] px-4 py-2"
      data-phase={phase}
      data-testid="sandbox-pill"
      onClick={(e) => {
        if (phase === 'ready' && !(e.target as HTMLElement).closest('button')) onPrimary();
      }}
    >
      {phase === 'ready' && (
        <>
          <span className="text-xs text-white/50">Click to dictate · no enrollment</span>
          <Mic className="h-4 w-4" />
          <span className="text-sm">Ready</span>
        </>
      )}
      {phase === 'listening' && (
        <>
          <button type="button" className="pill-lead wave-play" title="Pause" onClick={onPrimary}>
            <Wave levelsRef={levelsRef} levelsActive={levelsActive} listening={recording} />
          </button>
          <span className={`font-mono text-sm ${recording ? 'text-green-400' : 'text-white/60'}`} data-testid="pill-elapsed">
            {two(elapsed / 60)}:{two(elapsed % 60)}
          </span>
          <span className="pill-actions flex items-center gap-2">
            <button type="button" className="pbtn" title="Panel" onClick={onTogglePanel}>
              <PanelTop className="h-4 w-4" />
            </button>
            <button type="button" className="pbtn primary rounded-full px-3 py-1 text-sm" onClick={onGenerate}>
              Generate report
            </button>
          </span>
        </>
      )}
      {phase === 'structuring' && (
        <>
          <span className="think-dots flex gap-1">
            <span className="h-1.5 w-1.5 rounded-full bg-white/70" />
            <span className="h-1.5 w-1.5 rounded-full bg-white/70" />
            <span className="h-1.5 w-1.5 rounded-full bg-white/70" />
          </span>
          <span className="text-sm">Structuring report</span>
        </>
      )}
      {phase === 'report' && (
        <span className="pill-actions flex items-center gap-2">
          <button type="button" className="pbtn" title="Panel">
            <PanelTop className="h-4 w-4" />
          </button>
          <button type="button" className="pbtn primary flex items-center gap-1 rounded-full px-3 py-1 text-sm" data-tour="pill-last">
            <Copy className="h-4 w-4" /> Copy
          </button>
        </span>
      )}
    </div>
  );
}
