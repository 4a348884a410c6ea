// Level bars drawn straight onto their elements every animation frame.
import { memo, useEffect, useRef, type MutableRefObject } from 'react';

export interface LevelBarsProps {
  levelsRef: MutableRefObject<number[]>;
  active: boolean;
  barCount: number;
  heightScale: number;
  minHeight?: number;
  className?: string;
  barClassName?: string;
}

export const barHeight = (level: number, heightScale: number, minHeight: number): number =>
  Math.max(minHeight, level * heightScale);

function LevelBarsInner({ levelsRef, active, barCount, heightScale, minHeight = 3, className, barClassName }: LevelBarsProps) {
  const bars = useRef<Array<HTMLDivElement | null>>([]);

  useEffect(() => {
    if (!active) {
      for (const el of bars.current) if (el) el.style.height = `${minHeight}px`;
      return;
    }
    let frame = 0;
    const draw = () => {
      const levels = levelsRef.current;
      bars.current.forEach((el, i) => {
        if (el) el.style.height = `${barHeight(levels[i] ?? 0, heightScale, minHeight)}px`;
      });
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [active, levelsRef, heightScale, minHeight, barCount]);

  const children = Array.from({ length: barCount }, (_, i) => (
    <div
      key={i}
      ref={(el) => {
        bars.current[i] = el;
      }}
      className={barClassName}
      style={{ height: `${minHeight}px` }}
    />
  ));
  return className ? <div className={className}>{children}</div> : <>{children}</>;
}

export const LevelBars = memo(LevelBarsInner);
