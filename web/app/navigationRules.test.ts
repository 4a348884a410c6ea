import { describe, expect, it } from 'vitest';
import { defaultRouteForRole, navigationTarget } from './navigationRules';
import { headerTitleFor, initialsOf, isItemActive, isSettingsActive, sidebarItemsFor } from '../core/components/navigation';

describe('navigation rules', () => {
  // path, signed in, onboarding completed, account mark -> target
  it.each<[string, boolean, boolean, boolean, string | null]>([
    ['/floater', false, false, false, null],
    ['/floater', true, false, true, null],
    ['/auth', false, false, true, null],
    ['/auth', true, true, true, '/'],
    ['/auth', true, false, true, '/onboarding'],
    ['/onboarding', false, false, false, null],
    ['/onboarding', false, false, true, '/auth'],
    ['/onboarding', true, true, true, '/'],
    ['/onboarding', true, false, true, null],
    ['/', false, false, false, '/onboarding'],
    ['/', false, true, true, '/auth'],
    ['/macros/7', false, true, true, '/auth'],
    ['/qc-review', true, false, true, '/onboarding'],
    ['/insights', true, true, true, null],
    ['/no-such-page', true, true, true, null],
  ])('%s signedIn=%s onboarded=%s mark=%s -> %s', (path, signedIn, onboardingCompleted, hasAccount, target) => {
    expect(navigationTarget({ path, signedIn, onboardingCompleted, hasAccount })).toBe(target);
  });

  it.each([
    ['qc_reviewer', '/qc-dashboard'],
    ['radiologist', '/'],
    ['french', '/'],
    ['admin', '/'],
    ['someone', '/'],
  ])('defaultRouteForRole(%s) = %s', (role, route) => expect(defaultRouteForRole(role)).toBe(route));
});

describe('frame', () => {
  it('sidebar items by role', () => {
    const labels = (role: string) => sidebarItemsFor(role).map((i) => i.label);
    expect(labels('qc_reviewer')).toEqual(['Dashboard', 'QC Review', 'History']);
    expect(labels('admin')).toEqual(['Dashboard', 'Library', 'Reports', 'Insights']);
    expect(labels('french')).toEqual(['Dashboard', 'Library', 'Reports']);
    const library = sidebarItemsFor('radiologist')[1]!;
    for (const s of ['library_templates', 'library_macros', 'library_physicians'] as const) expect(isItemActive(library, '/', s)).toBe(true);
    expect(isItemActive(library, '/', 'reports')).toBe(false);
  });

  it.each([
    ['/', 'settings', 'Settings'],
    ['/', 'library_macros', 'Macros'],
    ['/qc-dashboard', 'settings', 'Dashboard'],
    ['/qc-settings', 'dashboard', 'Settings'],
    ['/insights', 'settings', 'Insights'],
    ['/macros/7', 'reports', 'Macros'],
    ['/nowhere', 'settings', ''],
  ] as const)('on %s with the section %s the header reads %j', (path, section, title) => expect(headerTitleFor(path, section)).toBe(title));

  it('off "/", a section left over from an earlier page highlights nothing', () => {
    const [, library, reports, insights] = sidebarItemsFor('admin');
    expect(isItemActive(reports!, '/insights', 'reports')).toBe(false);
    expect(isItemActive(insights!, '/insights', 'settings')).toBe(true);
    expect(isItemActive(library!, '/macros/3', 'reports')).toBe(true);
    expect(isSettingsActive('admin', '/insights', 'settings')).toBe(false);
    expect(isSettingsActive('admin', '/', 'settings')).toBe(true);
    expect(isSettingsActive('qc_reviewer', '/qc-dashboard', 'settings')).toBe(false);
    expect(isSettingsActive('qc_reviewer', '/qc-settings', 'dashboard')).toBe(true);
  });

  it.each([
    ['Maria de Souza', 'MD'],
    ['  ada   lovelace  ', 'AL'],
    ['Cher', 'C'],
    ['', 'U'],
  ])('initials of %j are %s', (name, initials) => expect(initialsOf(name)).toBe(initials));
});
