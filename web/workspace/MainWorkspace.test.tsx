import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { NotificationProvider } from '../core/components';
import { useAppStore } from '../core/stores';
import { MainWorkspace } from './MainWorkspace';

// The frame and the sections have their own tests; here only the switch and the page's own work.
vi.mock('../core/components', async (original) => ({
  ...(await original<typeof import('../core/components')>()),
  AppLayout: ({ children }: { children: ReactNode }) => <>{children}</>,
}));
vi.mock('./dashboard/DashboardPage', () => ({ DashboardPage: () => <p>dashboard</p> }));
vi.mock('./library/LibraryPage', () => ({ LibraryPage: ({ activeSection }: { activeSection: string }) => <p>library {activeSection}</p> }));
vi.mock('./reports/ReportsPage', () => ({ ReportsPage: () => <p>reports</p> }));
vi.mock('./settings/SettingsPage', () => ({ SettingsPage: () => <p>settings</p> }));

type Handler = (e: { event: string; payload: unknown }) => void;

function fakeHost(openAnswer: () => Promise<unknown> = async () => null) {
  const listeners = new Map<string, Set<Handler>>();
  const invoke = vi.fn(async (cmd: string) => (cmd === 'open_floater_window' ? openAnswer() : null));
  window.__HOST__ = {
    invoke,
    event: {
      listen: async (name: string, h: Handler) => {
        if (!listeners.has(name)) listeners.set(name, new Set());
        listeners.get(name)!.add(h);
        return () => listeners.get(name)!.delete(h);
      },
      emit: async () => {},
      emitTo: async () => {},
    },
    window: { current: () => ({ label: 'main' }) },
  } as never;
  const emit = (name: string, payload: unknown) => listeners.get(name)?.forEach((h) => h({ event: name, payload }));
  const count = (name: string) => listeners.get(name)?.size ?? 0;
  const opened = () => invoke.mock.calls.filter(([cmd]) => cmd === 'open_floater_window');
  return { invoke, emit, count, opened };
}

const show = () =>
  render(
    <NotificationProvider>
      <MainWorkspace />
    </NotificationProvider>,
  );

beforeEach(() => {
  // The toast of a failed open asks for the motion preference.
  window.matchMedia ??= ((query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} })) as never;
  vi.useFakeTimers();
  useAppStore.setState({ currentSection: 'dashboard', pendingReportOpen: null, pendingReportValidation: null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__HOST__;
});

describe('MainWorkspace', () => {
  it.each([
    ['dashboard', 'dashboard'],
    ['library_macros', 'library library_macros'],
    ['library_physicians', 'library library_physicians'],
    ['reports', 'reports'],
    ['settings', 'settings'],
    ['somewhere', 'dashboard'],
  ])('shows %s as "%s"', (section, text) => {
    fakeHost();
    useAppStore.setState({ currentSection: section as never });
    expect(show().container.textContent).toContain(text);
  });

  it('opens the floater collapsed once, 500 ms after it shows', async () => {
    const host = fakeHost();
    show();
    await act(async () => vi.advanceTimersByTime(499));
    expect(host.opened()).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(host.opened()).toEqual([['open_floater_window', { expand: false }]]);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(host.opened()).toHaveLength(1);
  });

  it('does not open the floater when it goes before the 500 ms', async () => {
    const host = fakeHost();
    show().unmount();
    await act(async () => vi.advanceTimersByTime(1000));
    expect(host.opened()).toEqual([]);
  });

  it('logs a floater that fails to open', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeHost(async () => Promise.reject(new Error('no display')));
    show();
    await act(async () => vi.advanceTimersByTime(500));
    expect(log).toHaveBeenCalledWith('Failed to auto-open floater:', expect.objectContaining({ message: 'no display' }));
    log.mockRestore();
  });

  it('turns "open-report-with-validation" into the archive with the pending request, and stops listening when it goes', async () => {
    const host = fakeHost();
    const view = show();
    await act(async () => {});
    expect(host.count('open-report-with-validation')).toBe(1);
    await act(async () => host.emit('open-report-with-validation', { report_id: 42, open_validation: true }));
    expect(useAppStore.getState()).toMatchObject({ currentSection: 'reports', pendingReportValidation: { reportId: 42, openValidation: true } });
    expect(view.container.textContent).toContain('reports');
    view.unmount();
    expect(host.count('open-report-with-validation')).toBe(0);
  });
});
