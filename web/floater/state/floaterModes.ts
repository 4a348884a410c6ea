// The floater's mode changes with their host commands, animations and the report-mode lock.
// The host keeps no record of the mode; it only resizes the window when told.
import { invokeCommand, currentHostWindow } from '../../core/bridge';
import { analyticsService } from '../../core/analytics';
import { anchorFromWindow, type Point } from '../window/geometry';
import type { FloaterAnimation, FloaterStore } from './floaterStore';

export const EXPAND_ANIMATION_MS = 400;
export const PANEL_ENTER_MS = 450;
export const PANEL_EXIT_MS = 250;
const HIDDEN_AT_MOST_MS = 500;

export interface FloaterModeDeps {
  store: FloaterStore;
  invoke?: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  /** The window's geometry, read together; rejects when the shell cannot tell. */
  readWindow?: () => Promise<Parameters<typeof anchorFromWindow>[0]>;
  viewport?: () => { width: number; height: number };
  analytics?: Pick<typeof analyticsService, 'newReportStarted'>;
}

// While the host stretches the window over the monitor, the page would paint its small-window
// view once more at the monitor's size (in software, without a GPU) just before the panel
// replaces it; hidden, that paint is only clear pixels. Shown again by the answer, or after
// HIDDEN_AT_MOST_MS should the host be slow. Its animations stand still meanwhile
// (floater.css): hidden, each of their frames would still be a frame to paint.
function hidePage(): () => void {
  const root = typeof document === 'undefined' ? null : document.getElementById('root');
  if (!root) return () => {};
  const before = root.style.visibility;
  root.style.visibility = 'hidden';
  root.setAttribute('data-window-change', '');
  const show = () => {
    clearTimeout(late);
    root.style.visibility = before;
    root.removeAttribute('data-window-change');
  };
  const late = setTimeout(show, HIDDEN_AT_MOST_MS);
  return show;
}

async function readHostWindow() {
  const w = currentHostWindow();
  const [position, size, scale, monitor] = await Promise.all([w.outerPosition(), w.outerSize(), w.scaleFactor(), w.currentMonitor()]);
  return { position, size, scale, monitor };
}

export function createFloaterModes(deps: FloaterModeDeps) {
  const { store } = deps;
  const invoke = deps.invoke ?? invokeCommand;
  const readWindow = deps.readWindow ?? readHostWindow;
  const viewport = deps.viewport ?? (() => ({ width: window.innerWidth, height: window.innerHeight }));
  const analytics = () => deps.analytics ?? analyticsService;

  let locked = false;
  let animationTimer: ReturnType<typeof setTimeout> | null = null;
  let exitTimer: ReturnType<typeof setTimeout> | null = null;
  // The lock has its own timer: a newer animation replaces the old one's, never the release.
  let lockTimer: ReturnType<typeof setTimeout> | null = null;
  const caseResets = new Set<() => void>();
  const reportLeaves = new Set<() => void>();
  let mayEndCase: () => Promise<boolean> = async () => true;

  function leftReport() {
    for (const fn of [...reportLeaves]) {
      try {
        fn();
      } catch (err) {
        console.error('Leaving the report failed:', err);
      }
    }
  }

  /** Plays an animation class until it is cleared. A newer one replaces it. */
  function animate(name: FloaterAnimation, ms: number) {
    if (animationTimer !== null) clearTimeout(animationTimer);
    store.getState().set({ animation: name });
    animationTimer = setTimeout(() => {
      animationTimer = null;
      store.getState().set({ animation: null });
    }, ms);
  }

  function clearAnimation() {
    if (animationTimer !== null) clearTimeout(animationTimer);
    animationTimer = null;
    store.getState().set({ animation: null });
  }

  async function computeAnchor(): Promise<Point> {
    try {
      const anchor = anchorFromWindow(await readWindow());
      console.log('[REPORT-ANCHOR] floater centre at:', { x: Math.round(anchor.centerX), y: Math.round(anchor.centerY) });
      return anchor;
    } catch (err) {
      console.warn('[REPORT-ANCHOR] failed to read floater position:', err);
      const v = viewport();
      return { centerX: v.width / 2, centerY: v.height / 2 };
    }
  }

  const modes = {
    get locked() {
      return locked;
    },

    /** Collapsed pill → bubble: the page switches first, then asks the host for the size. */
    async expand(): Promise<void> {
      animate('expand-from-collapsed', EXPAND_ANIMATION_MS);
      store.getState().set({ mode: 'expanded' });
      try {
        await invoke('toggle_floater', { expanded: true });
      } catch (err) {
        console.error('Failed to expand floater:', err);
      }
    },

    /** Bubble → pill, once the host has shrunk the window. */
    async collapse(): Promise<void> {
      try {
        await invoke('toggle_floater', { expanded: false });
        store.getState().set({ mode: 'collapsed' });
      } catch (err) {
        console.error('Failed to collapse floater:', err);
      }
    },

    /**
     * Into report mode where the floater was. Answers false when another report-mode change is
     * under way; rejects, with the mode unchanged, when the host refuses.
     */
    async enterReportMode(): Promise<boolean> {
      if (locked) return false;
      locked = true;
      try {
        const anchor = await computeAnchor();
        // Shown again in the same task as the panel's mount, so no paint falls between.
        const show = hidePage();
        try {
          await invoke('set_floater_report_mode', { enabled: true });
        } finally {
          show();
        }
        store.getState().set({ anchor });
      } catch (err) {
        locked = false;
        throw err;
      }
      animate('panel-enter', PANEL_ENTER_MS);
      if (lockTimer !== null) clearTimeout(lockTimer);
      lockTimer = setTimeout(() => {
        lockTimer = null;
        locked = false;
      }, PANEL_ENTER_MS);
      store.getState().set({ mode: 'report' });
      return true;
    },

    /** The window is in report mode already (a resumed stream): only the panel comes in. */
    showReportPanel(): void {
      animate('panel-enter', PANEL_ENTER_MS);
      store.getState().set({ mode: 'report' });
    },

    minimizeReport(): void {
      if (locked) return;
      locked = true;
      leftReport();
      if (animationTimer !== null) clearTimeout(animationTimer);
      animationTimer = null;
      store.getState().set({ animation: 'panel-exit' });
      exitTimer = setTimeout(async () => {
        exitTimer = null;
        try {
          await invoke('toggle_floater', { expanded: false });
        } catch (err) {
          console.error('[MINIMIZE-REPORT] collapse failed:', err);
        }
        store.getState().set({ mode: 'collapsed', animation: null });
        locked = false;
      }, PANEL_EXIT_MS);
    },

    /**
     * Everything of the case goes; the floater waits collapsed for the next one. When the case may
     * not go yet (edits the store lacks), the report panel shows why.
     */
    async nextCase(): Promise<void> {
      if (store.getState().generating) return;
      if (!(await mayEndCase())) {
        if (store.getState().mode !== 'report') {
          try {
            await modes.enterReportMode();
          } catch (err) {
            console.error('Failed to enter report mode:', err);
          }
        }
        return;
      }
      if (store.getState().generating) return;
      modes.resetCase();
      try {
        await invoke('toggle_floater', { expanded: false });
      } catch (err) {
        console.error('[NEXT-CASE] collapse to ready failed:', err);
      }
      store.getState().set({ mode: 'collapsed' });
      clearAnimation();
    },

    resetCase(): void {
      try {
        analytics().newReportStarted();
      } catch {
        // Analytics never stops the floater.
      }
      store.getState().set((s) => ({
        currentReport: null,
        reportText: '',
        transcript: '',
        reportSourceText: '',
        transcriptCaret: 0,
        reportCaret: 0,
        insertionTarget: 'transcript',
        panelTab: 'report',
        recordedInCase: false,
        caseSerial: s.caseSerial + 1,
      }));
      for (const reset of [...caseResets]) {
        try {
          reset();
        } catch (err) {
          console.error('Case reset failed:', err);
        }
      }
    },

    /** Parts of the page with their own case state (history, versions, dictation) reset here too. */
    onCaseReset(fn: () => void): () => void {
      caseResets.add(fn);
      return () => caseResets.delete(fn);
    },

    /** Leaving report mode (minimise, the host's collapse): the report shows its latest text again. */
    onReportLeave(fn: () => void): () => void {
      reportLeaves.add(fn);
      return () => reportLeaves.delete(fn);
    },

    /** Asked before next case drops the case; answers whether it may. */
    guardCaseEnd(fn: () => Promise<boolean>): void {
      mayEndCase = fn;
    },

    /** The host has expanded the window already (F9, the toggle chord). */
    hostSetExpanded(): void {
      if (store.getState().mode === 'report') leftReport();
      animate('expand-from-collapsed', EXPAND_ANIMATION_MS);
      store.getState().set({ mode: 'expanded' });
    },

    hostSetCollapsed(): void {
      if (store.getState().mode === 'report') leftReport();
      store.getState().set({ mode: 'collapsed' });
    },

    /** Tap-start in the collapsed window: the host expands, then the bubble comes in. */
    async expandForDictation(): Promise<void> {
      try {
        await invoke('toggle_floater', { expanded: true });
      } catch (err) {
        console.error('[opt] expand-on-start failed:', err);
      }
      animate('expand-from-collapsed', EXPAND_ANIMATION_MS);
      store.getState().set({ mode: 'expanded' });
    },

    /** The interrupt panels' cancel: the window leaves report mode for the bubble. */
    async leaveReportModeToExpanded(logText: string): Promise<void> {
      try {
        await invoke('set_floater_report_mode', { enabled: false });
      } catch (err) {
        console.error(logText, err);
      }
      store.getState().set({ mode: 'expanded' });
    },

    dispose(): void {
      if (animationTimer !== null) clearTimeout(animationTimer);
      if (exitTimer !== null) clearTimeout(exitTimer);
      if (lockTimer !== null) clearTimeout(lockTimer);
      animationTimer = exitTimer = lockTimer = null;
      locked = false;
    },
  };
  return modes;
}

export type FloaterModes = ReturnType<typeof createFloaterModes>;
