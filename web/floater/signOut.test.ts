import { afterEach, describe, expect, it, vi } from 'vitest';
import { forgetSignedOutUser } from './signOut';
import { createFloaterSession } from './session/floaterSession';
import { createFloaterStore, type FloaterMode } from './state/floaterStore';

function setUp(mode: FloaterMode) {
  const store = createFloaterStore();
  const session = createFloaterSession({
    store,
    generation: { reports: { updateReport: vi.fn(async () => ({})), getReportVersions: vi.fn(async () => ({ versions: [] })) } as never },
    modes: { invoke: vi.fn(async () => null), analytics: { newReportStarted: vi.fn() } },
  });
  store.getState().set({ mode, transcript: 'Patient of the last user', reportText: 'IMPRESSION:\nNormal.' });
  const invoke = vi.fn(async () => null);
  const dictation = { endSession: vi.fn() };
  return { store, session, invoke, dictation };
}

afterEach(() => vi.restoreAllMocks());

describe('sign-out in the floater', () => {
  it.each<[FloaterMode, Array<[string, Record<string, unknown>]>]>([
    // Report mode leaves the monitor-sized window first, then the bubble's size goes too.
    ['report', [['set_floater_report_mode', { enabled: false }], ['toggle_floater', { expanded: false }]]],
    ['expanded', [['toggle_floater', { expanded: false }]]],
    ['collapsed', []],
  ])('from %s: the window is put back to the collapsed pill, the case and the dictation session end', (mode, commands) => {
    const t = setUp(mode);
    forgetSignedOutUser(t.session, { invoke: t.invoke, dictation: t.dictation, insideHost: () => true });
    expect(t.invoke.mock.calls).toEqual(commands);
    expect(t.dictation.endSession).toHaveBeenCalledTimes(1);
    expect(t.store.getState()).toMatchObject({ mode: 'collapsed', transcript: '', reportText: '' });
  });

  it('outside the host nothing is asked of a window', () => {
    const t = setUp('report');
    forgetSignedOutUser(t.session, { invoke: t.invoke, dictation: t.dictation, insideHost: () => false });
    expect(t.invoke).not.toHaveBeenCalled();
    expect(t.dictation.endSession).toHaveBeenCalledTimes(1);
  });
});
