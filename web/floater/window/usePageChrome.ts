// The floater window is see-through: the page gives up its backgrounds and margins while the
// floater is mounted. Outside Windows the collapsed window is also rounded by the page.
import { useEffect } from 'react';
import type { FloaterMode } from '../state/floaterStore';

const isWindowsPlatform = () => /win/i.test(typeof navigator === 'undefined' ? '' : navigator.platform ?? '');

function surfaces(): HTMLElement[] {
  return [document.documentElement, document.body, document.getElementById('root')].filter((e): e is HTMLElement => !!e);
}

export function usePageChrome(mode: FloaterMode) {
  useEffect(() => {
    const saved = surfaces().map((el) => [el, el.style.getPropertyValue('background'), el.style.getPropertyPriority('background')] as const);
    for (const el of surfaces()) {
      el.style.setProperty('background', 'transparent', 'important');
      el.style.overflow = 'hidden';
      el.style.width = '100%';
      el.style.height = '100%';
    }
    for (const el of [document.documentElement, document.body]) {
      el.style.margin = '0';
      el.style.padding = '0';
    }
    return () => {
      for (const [el, value, priority] of saved) {
        if (value) el.style.setProperty('background', value, priority);
        else el.style.removeProperty('background');
      }
    };
  }, []);

  useEffect(() => {
    if (isWindowsPlatform()) return;
    const round = mode === 'collapsed';
    for (const el of surfaces()) {
      el.style.borderRadius = round ? '18px' : '';
      if (round) el.style.overflow = 'hidden';
    }
  }, [mode]);
}
