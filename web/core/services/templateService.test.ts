import { describe, expect, it, vi } from 'vitest';
import { createTemplateService, pageQuery } from './templateService';
import { createSlateStructureFromSections } from './templateStructure';

const wire = (id: number) => ({
  id,
  user_id: 'u',
  name: `T${id}`,
  study_fk: 1,
  study: { study_name: 'MRI Brain', modality: 'MRI' },
  structure: { sections: ['A'] },
  description: '',
  is_default: false,
  is_system_template: false,
  is_active: true,
  created_at: 'c',
  updated_at: 'u',
  protocol: null,
});

function fakeClient(total: number) {
  const calls: Array<[string, string, unknown?]> = [];
  return {
    calls,
    get: vi.fn(async (path: string) => {
      calls.push(['GET', path]);
      const m = /page=(\d+)&page_size=(\d+)/.exec(path);
      if (!m) return wire(7);
      const [page, size] = [Number(m[1]), Number(m[2])];
      const count = Math.max(0, Math.min(size, total - (page - 1) * size));
      return {
        templates: Array.from({ length: count }, (_, i) => wire((page - 1) * size + i + 1)),
        pagination: { total, page, page_size: size, total_pages: Math.ceil(total / size) },
      };
    }),
    post: vi.fn(async (path: string, body: unknown) => (calls.push(['POST', path, body]), { template: { ...wire(9), ...(body as object) } })),
    put: vi.fn(async (path: string, body: unknown) => (calls.push(['PUT', path, body]), { ...wire(9), ...(body as object) })),
    delete: vi.fn(async (path: string) => void calls.push(['DELETE', path])),
  };
}

describe('templateService', () => {
  it.each([
    [{}, ''],
    [{ page: 2 }, '?page=2'],
    [{ page: 1, page_size: 100, is_active: true }, '?page=1&page_size=100&is_active=true'],
    [{ is_active: false }, '?is_active=false'],
    [{ page_size: 5, page: 3 }, '?page=3&page_size=5'],
  ])('query %j → %s', (q, expected) => expect(pageQuery(q)).toBe(expected));

  it.each([
    [250, ['?page=1&page_size=100&is_active=true', '?page=2&page_size=100&is_active=true', '?page=3&page_size=100&is_active=true'], 250],
    [100, ['?page=1&page_size=100&is_active=true'], 100],
    [0, ['?page=1&page_size=100&is_active=true'], 0],
  ])('getTemplates over %i templates', async (total, queries, count) => {
    const client = fakeClient(total);
    const items = await createTemplateService(client as never).getTemplates();
    expect(client.calls.map((c) => c[1])).toEqual(queries.map((q) => `/api/v2/templates${q}`));
    expect(items).toHaveLength(count);
    if (count) expect(items[0]).toEqual({ id: 1, name: 'T1', study_fk: 1, study_name: 'MRI Brain', modality: 'MRI', is_default: false, is_system_template: false, created_at: 'c' });
  });

  it('single records bare or wrapped; structures converted both ways; ids encoded', async () => {
    const client = fakeClient(0);
    const svc = createTemplateService(client as never);
    const t = await svc.getTemplate('7/../x');
    expect(client.calls[0][1]).toBe('/api/v2/templates/7%2F..%2Fx');
    expect(t.structure.map((e) => e.id)).toEqual(['reportHeader', 'a']);
    expect(t.referring_physician_fk).toBeNull();

    const created = await svc.createTemplate({ name: 'N', structure: createSlateStructureFromSections(['X', 'Y']) });
    expect(client.calls[1]).toEqual(['POST', '/api/v2/templates', { name: 'N', structure: { sections: ['X', 'Y'] } }]);
    expect(created.structure.map((e) => e.id)).toEqual(['reportHeader', 'x', 'y']);

    await svc.updateTemplate(9, { name: 'Only name' });
    expect(client.calls[2]).toEqual(['PUT', '/api/v2/templates/9', { name: 'Only name' }]);
    await svc.deleteTemplate(9);
    expect(client.calls[3]).toEqual(['DELETE', '/api/v2/templates/9']);
    await svc.getSystemTemplates({ page: 1 });
    expect(client.calls[4][1]).toBe('/api/v2/templates/system?page=1');
  });

  it('delete failures are logged and raised again', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const boom = new Error('nope');
    const svc = createTemplateService({ ...fakeClient(0), delete: async () => Promise.reject(boom) } as never);
    await expect(svc.deleteTemplate(1)).rejects.toBe(boom);
    expect(err).toHaveBeenCalledWith('DELETE request failed:', boom);
    err.mockRestore();
  });
});
