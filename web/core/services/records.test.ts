import { describe, expect, it } from 'vitest';
import { unwrapRecord } from './records';

describe('unwrapRecord', () => {
  it.each([
    [{ user: { firebase_uid: 'u1' } }, 'user', { firebase_uid: 'u1' }],
    [{ firebase_uid: 'u1' }, 'user', { firebase_uid: 'u1' }],
    [{ template: { id: 3 } }, 'template', { id: 3 }],
    [{ id: 3, name: 'x' }, 'template', { id: 3, name: 'x' }],
    [null, 'user', null],
  ])('%j', (answer, key, expected) => expect(unwrapRecord(answer, key)).toEqual(expected));
});
