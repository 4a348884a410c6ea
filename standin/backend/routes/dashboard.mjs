// "/api/v2/dashboard/stats": the caller's figures, computed from their stored reports. Days are
// UTC days; "this week" is the last 7 days, today included, and "the previous week" the 7 before.
// POST /api/test/archive/seed (loopback only, like the whole stand-in) lays the seeded archive
// again for a user: { uid, count?: 48 } (up to 20,000).
import { HttpError } from '../../lib/service.mjs';
import { findUser } from '../users.mjs';
import { reportStore } from './reports.mjs';
import { seedReportArchive, seedUsers } from '../../seed.mjs';

const DAY = 86400000;
const RECENT = 5;

// The modality a study title names in its first word.
const MODALITY_WORDS = {
  CT: 'CT', NCCT: 'CT', CECT: 'CT', HRCT: 'CT',
  MRI: 'MRI', MR: 'MRI',
  US: 'US', USG: 'US', ULTRASOUND: 'US', SONOGRAPHY: 'US',
  XR: 'XR', 'X-RAY': 'XR', XRAY: 'XR', RADIOGRAPH: 'XR', CR: 'XR', DX: 'XR',
  NM: 'NM', SPECT: 'NM', SCINTIGRAPHY: 'NM',
};

export function modalityOf(title) {
  const first = String(title ?? '').trim().split(/\s+/)[0]?.toUpperCase() ?? '';
  if (!first) return 'Other';
  return MODALITY_WORDS[first] ?? first.slice(0, 12);
}

const dayOf = (stampText) => Math.floor(Date.parse(`${stampText}Z`) / DAY);

/** The figures for `uid` at `now`, from the stored reports. */
export function dashboardStats(db, store, uid, now = Date.now()) {
  const rows = db.prepare('SELECT title, created_at FROM reports WHERE user_id = ?').all(uid);
  const today = Math.floor(now / DAY);
  const daily = Array(7).fill(0);
  let prevWeek = 0;
  const mix = new Map();
  for (const r of rows) {
    const ago = today - dayOf(r.created_at);
    if (ago >= 0 && ago < 7) daily[6 - ago] += 1;
    else if (ago >= 7 && ago < 14) prevWeek += 1;
    const m = modalityOf(r.title);
    mix.set(m, (mix.get(m) ?? 0) + 1);
  }
  const thisWeek = daily.reduce((a, b) => a + b, 0);
  const templates = db
    .prepare('SELECT COUNT(*) AS n FROM templates WHERE is_active = 1 AND (user_id = ? OR is_system_template = 1)')
    .get(uid).n;
  const macros = db.prepare('SELECT COUNT(*) AS n FROM macros WHERE user_id = ? AND is_active = 1').get(uid).n;
  const recent = db.prepare('SELECT * FROM reports WHERE user_id = ? ORDER BY report_id DESC LIMIT ?').all(uid, RECENT);
  return {
    totalTemplates: templates,
    totalMacros: macros,
    totalReports: rows.length,
    totalObviousFindings: 0,
    recentReports: recent.map(store.wire),
    dailyReportCounts: daily,
    reportsThisWeek: thisWeek,
    reportsPrevWeek: prevWeek,
    weekOverWeekPct: prevWeek === 0 ? null : Math.round(((thisWeek - prevWeek) / prevWeek) * 1000) / 10,
    modalityMix: [...mix].map(([modality, count]) => ({ modality, count })).sort((a, b) => b.count - a.count || a.modality.localeCompare(b.modality)),
  };
}

export default function dashboard({ db }) {
  const store = reportStore(db);
  // Large archives (the benchmark's 10,000 reports) are read by owner and by report.
  db.exec(`CREATE INDEX IF NOT EXISTS reports_by_user ON reports(user_id, report_id);
    CREATE INDEX IF NOT EXISTS versions_by_report ON report_versions(report_id, version_number);`);
  // A store that starts empty gets the radiologist's archive; a reset leaves the archive empty.
  if (db.prepare('SELECT COUNT(*) AS n FROM reports').get().n === 0) {
    const radiologist = seedUsers.find((u) => u.role === 'radiologist');
    if (findUser(db, radiologist.uid)) seedReportArchive(db, { uid: radiologist.uid });
  }
  return {
    routes: {
      'GET /api/v2/dashboard/stats': (ctx) => ({ status: 200, body: dashboardStats(db, store, ctx.claims.sub) }),
      'POST /api/test/archive/seed': {
        public: true,
        handler: (ctx) => {
          const b = ctx.json();
          if (typeof b.uid !== 'string' || !findUser(db, b.uid)) throw new HttpError(422, 'Unknown uid');
          const count = b.count ?? undefined;
          if (count !== undefined && !(Number.isInteger(count) && count > 0 && count <= 20000)) throw new HttpError(422, 'Invalid count');
          const ids = seedReportArchive(db, { uid: b.uid, count });
          return { status: 200, body: { ok: true, created: ids.length } };
        },
      },
    },
  };
}
