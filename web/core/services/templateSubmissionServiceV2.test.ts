import { describe, expect, it, vi } from 'vitest';
import { createTemplateSubmissionService } from './templateSubmissionServiceV2';

describe('templateSubmissionServiceV2', () => {
  it('posts pasted text and sends one "files" part per file with its name', async () => {
    const post = vi.fn().mockResolvedValue({ ok: 1 });
    const postForm = vi.fn().mockResolvedValue({ ok: 2 });
    const service = createTemplateSubmissionService({ post, postForm } as never);
    expect(await service.pasteText('FINDINGS')).toEqual({ ok: 1 });
    expect(post).toHaveBeenCalledWith('/api/v2/template-submissions/paste', { text: 'FINDINGS' });
    const files = [new File(['a'], 'a.txt'), new File(['bb'], 'b.docx')];
    expect(await service.uploadFiles(files)).toEqual({ ok: 2 });
    const [path, form] = postForm.mock.calls[0] as [string, FormData];
    expect(path).toBe('/api/v2/template-submissions/upload');
    expect(form.getAll('files').map((f) => (f as File).name)).toEqual(['a.txt', 'b.docx']);
  });

  it('passes failures on unchanged', async () => {
    const err = new Error('Upload rejected');
    const service = createTemplateSubmissionService({ post: vi.fn().mockRejectedValue(err), postForm: vi.fn() } as never);
    await expect(service.pasteText('x')).rejects.toBe(err);
  });
});
