import { describe, expect, it } from 'vitest';
import {
  addFiles,
  defaultContext,
  formatFileSize,
  formatMinutesSeconds,
  isValidEmail,
  isValidPassword,
  multiplierText,
  nextScreen,
  onboardingProfile,
  parseJourneyState,
  reportTimeOf,
  speedMultiplier,
  stripTitle,
  actOf,
} from './journeyState';

describe('stored journey state', () => {
  it.each([
    ['nothing stored', null, { ...defaultContext() }, 'id'],
    ['unreadable text', '{not json', { ...defaultContext() }, 'id'],
    ['a context without minutes', '{"ctx":{"name":"Asha"},"screen":"claim"}', { ...defaultContext(), name: 'Asha' }, 'claim'],
    ['an unknown screen', '{"ctx":{"minutes":7},"screen":"elsewhere"}', { ...defaultContext(), minutes: 7 }, 'id'],
    ['a value that is not an object', '"claim"', { ...defaultContext() }, 'id'],
    ['a name that is null', '{"ctx":{"name":null,"spec":"Neuro"},"screen":"payoff"}', { ...defaultContext(), spec: 'Neuro' }, 'payoff'],
    [
      'fields of the wrong type or out of range',
      JSON.stringify({ ctx: { name: 7, spec: ['x'], maxRange: 3, minutes: '9', region: 'MARS', sandboxDone: 'yes', reportTime: -4, theme: 'light' }, screen: 'claim' }),
      { ...defaultContext() },
      'claim',
    ],
    ['minutes past the slider', '{"ctx":{"minutes":90}}', { ...defaultContext() }, 'id'],
    [
      'preferences with one bad answer keep the good ones',
      '{"ctx":{"prefs":{"impression":"concise","normals":null,"advice":"omit"},"maxRange":"10-20","reportTime":88.5,"region":"IN"}}',
      { ...defaultContext(), prefs: { impression: 'concise', normals: 'standard', advice: 'omit' }, maxRange: '10-20', reportTime: 88.5, region: 'IN' },
      'id',
    ],
    ['preferences that are not an object', '{"ctx":{"prefs":"concise"}}', { ...defaultContext() }, 'id'],
  ])('%s', (_what, text, ctx, screen) => {
    expect(parseJourneyState(text)).toEqual({ ctx, screen });
  });

  it('moves forward only and stays on the last screen', () => {
    expect(nextScreen('id')).toBe('challenge');
    expect(nextScreen('payoff')).toBe('claim');
    expect(nextScreen('launch')).toBe('launch');
    expect(['id', 'challenge', 'sandbox', 'payoff', 'claim', 'templates', 'launch'].map((s) => actOf(s as never))).toEqual([1, 2, 3, 4, 4, 5, 6]);
  });
});

describe('the name without its title', () => {
  it.each([
    ['Dr. Asha', 'Asha'],
    ['dr asha', 'asha'],
    ['DR.Asha', 'Asha'],
    ['Dr.  Asha Rao', 'Asha Rao'],
    ['Drake', 'Drake'],
    ['Dre', 'Dre'],
    ['Asha', 'Asha'],
  ])('%j → %j', (typed, stored) => expect(stripTitle(typed)).toBe(stored));

  it('typed key by key, "Dr. Asha" is stored as "Asha"', () => {
    let field = '';
    for (const key of 'Dr. Asha') field = stripTitle(field + key);
    expect(field).toBe('Asha');
  });
});

describe('payoff figures', () => {
  it.each([
    [15, 102, 8.8, '8.8'],
    [1, 102, 1.5, '1.5'],
    [20, 60, 12, '12'],
    [10, 300, 2, '2'],
    [0, 102, 8.8, '8.8'],
  ])('speedMultiplier(%i, %i) = %d shown %j', (minutes, seconds, value, shown) => {
    expect(speedMultiplier(minutes, seconds)).toBe(value);
    expect(multiplierText(speedMultiplier(minutes, seconds))).toBe(shown);
  });

  it.each([
    [102, '1m 42s'],
    [60, '1m 00s'],
    [5, '0m 05s'],
    [110, '1m 50s'],
  ])('formatMinutesSeconds(%i) = %j', (s, text) => expect(formatMinutesSeconds(s)).toBe(text));

  it('shows the stored report time, 102 s only when none is stored', () => {
    expect(reportTimeOf(defaultContext())).toBe(102);
    expect(reportTimeOf({ ...defaultContext(), reportTime: 40 })).toBe(40);
  });
});

describe('claim rules', () => {
  it.each([
    ['asha@hospital.org', true],
    ['  asha@hospital.org  ', true],
    ['asha@hospital', false],
    ['asha hospital.org', false],
    ['@hospital.org', false],
    ['a@b.c', true],
  ])('e-mail %j valid: %s', (email, ok) => expect(isValidEmail(email)).toBe(ok));

  it.each([
    ['12345', false],
    ['123456', true],
    ['', false],
  ])('password %j valid: %s', (pw, ok) => expect(isValidPassword(pw)).toBe(ok));

  it('sends the answers, leaving out a range never chosen', () => {
    expect(onboardingProfile(defaultContext())).toEqual({
      avg_minutes_per_report: 15,
      report_prefs: { impression: 'standard', normals: 'standard', advice: 'include' },
    });
    expect(onboardingProfile({ ...defaultContext(), maxRange: '20-30', minutes: 20 }).max_cases_per_day).toBe('20-30');
  });
});

describe('template files', () => {
  it('lists a file once by name and size; another size is another file', () => {
    const a = { name: 'chest.docx', size: 2048 };
    const list = addFiles(addFiles([], [a]), [{ ...a }, { name: 'chest.docx', size: 4096 }]);
    expect(list).toEqual([a, { name: 'chest.docx', size: 4096 }]);
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [5 * 1048576 + 400000, '5.4 MB'],
  ])('%i bytes read %j', (n, text) => expect(formatFileSize(n)).toBe(text));
});
