// Lets the main workspace and the QC pages open the floater window.
import { useCallback, useEffect, useState } from 'react';
import { currentHostWindow, invokeCommand, isInsideHostShell, type HostWindowHandle } from '../bridge/host';
import { useNotification } from '../components/NotificationProvider';

const textOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

export function useFloaterWindow() {
  const { showError } = useNotification();
  const [currentWindow, setCurrentWindow] = useState<HostWindowHandle | null>(null);

  useEffect(() => {
    try {
      setCurrentWindow(currentHostWindow());
    } catch (err) {
      console.error('Failed to get current window:', err);
    }
  }, []);

  const openFloaterWindow = useCallback(
    async (expand = false) => {
      try {
        await invokeCommand('open_floater_window', { expand });
      } catch (err) {
        console.error('Failed to open floater window:', err);
        showError(`Failed to open floater: ${textOf(err)}`);
        throw err;
      }
    },
    [showError],
  );

  return { currentWindow, openFloaterWindow };
}

export const FLOATER_OPEN_DELAY_MS = 500;

/** Opens the floater collapsed once, 500 ms after the calling page is shown (only inside the host). */
export function useOpenFloaterOnShow(logText = 'Failed to auto-open floater:'): void {
  const { openFloaterWindow } = useFloaterWindow();
  useEffect(() => {
    if (!isInsideHostShell()) return;
    const timer = setTimeout(() => {
      // The hook has told the user already; the log says which call it was.
      openFloaterWindow(false).catch((err) => console.error(logText, err));
    }, FLOATER_OPEN_DELAY_MS);
    return () => clearTimeout(timer);
  }, [openFloaterWindow, logText]);
}
