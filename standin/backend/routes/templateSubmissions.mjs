// "/api/v2/template-submissions": sample reports sent to be made into templates, kept per user.
import { HttpError } from '../../lib/service.mjs';
import { nowStamp } from '../db.mjs';

const MAX_TEXT = 100000;
const MAX_FILES = 20;

/** The parts of a multipart body named "files": their file names and sizes. */
export function fileParts(buffer, contentType) {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType ?? '');
  if (!/^multipart\/form-data/i.test(contentType ?? '') || !m) throw new HttpError(415, 'Expected multipart form');
  const delimiter = Buffer.from(`--${m[1] ?? m[2].trim()}`);
  const files = [];
  let at = buffer.indexOf(delimiter);
  while (at !== -1) {
    const start = at + delimiter.length;
    if (buffer.slice(start, start + 2).toString() === '--') break;
    const next = buffer.indexOf(delimiter, start);
    if (next === -1) break;
    const part = buffer.slice(start + 2, next - 2); // past CRLF, before CRLF
    const split = part.indexOf('\r\n\r\n');
    if (split !== -1) {
      const head = part.slice(0, split).toString('utf8');
      const name = /name="([^"]*)"/i.exec(head)?.[1];
      const fileName = /filename="([^"]*)"/i.exec(head)?.[1];
      if (name === 'files' && fileName !== undefined) files.push({ file_name: fileName, size: part.length - split - 4 });
    }
    at = next;
  }
  return files;
}

export default function templateSubmissions({ db }) {
  db.exec(`CREATE TABLE IF NOT EXISTS template_submissions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    file_name TEXT,
    size INTEGER NOT NULL,
    created_at TEXT NOT NULL
  )`);
  const insert = db.prepare('INSERT INTO template_submissions (user_id, kind, file_name, size, created_at) VALUES (?, ?, ?, ?, ?)');
  const record = (user, kind, fileName, size) => {
    const created = nowStamp();
    const id = Number(insert.run(user, kind, fileName, size, created).lastInsertRowid);
    return { id, kind, file_name: fileName, size, status: 'received', created_at: created };
  };
  return {
    routes: {
      'POST /api/v2/template-submissions/paste': (ctx) => {
        const body = ctx.json();
        if (typeof body.text !== 'string' || !body.text.trim() || body.text.length > MAX_TEXT) throw new HttpError(422, 'Invalid text');
        return { status: 201, body: { submissions: [record(ctx.claims.sub, 'paste', null, body.text.length)] } };
      },
      'POST /api/v2/template-submissions/upload': (ctx) => {
        const files = fileParts(ctx.bodyBuffer, ctx.req.headers['content-type']);
        if (files.length === 0) throw new HttpError(422, 'No files');
        if (files.length > MAX_FILES) throw new HttpError(422, 'Too many files');
        return { status: 201, body: { submissions: files.map((f) => record(ctx.claims.sub, 'upload', f.file_name, f.size)) } };
      },
    },
  };
}
