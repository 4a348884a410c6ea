// "/api/v2/studies": the catalogue of study types, optionally of one modality.
import { HttpError } from '../../lib/service.mjs';

export default function studies({ db }) {
  return {
    routes: {
      'GET /api/v2/studies': (ctx) => {
        const modality = ctx.query.modality;
        if (modality !== undefined && !/^[A-Za-z-]{1,20}$/.test(modality)) throw new HttpError(422, 'Invalid modality');
        const rows = modality
          ? db.prepare('SELECT id, study_name, modality FROM studies WHERE modality = ? ORDER BY id').all(modality.toUpperCase())
          : db.prepare('SELECT id, study_name, modality FROM studies ORDER BY id').all();
        return { status: 200, body: { studies: rows, total: rows.length } };
      },
    },
  };
}
