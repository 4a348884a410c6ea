// The report pipeline's event streams: generation, the two resumes after an interrupt, and the
// three regenerations. Each answer is "data: {json}" lines. Without a script a stream plays a
// short pipeline against the stored report; tests script the next answers of a stream through
// POST /api/test/streams/script (loopback only, like the whole stand-in):
//   { stream: "generate-report-stream" (last path segment) | "*", times?: 1,
//     preset?: "pipeline" | "template_selection" | "missing_details" | "error" | "no_terminal" | "silence",
//     events?: [event | {"$raw": text} | {"$pause": ms} | {"$silence": true}],
//     crlf?: false, chunkSize?: 0 (split every write into pieces this long), gapMs?: 2, status?: 200, body? }
// The text "$REPORT_ID" anywhere in a scripted event becomes the stream's report id.
import { HttpError } from '../../lib/service.mjs';
import { reportStore } from './reports.mjs';

const GEN = '/api/v3/report-generation';
const REGEN_V2 = '/api/v2/report-regeneration';
const REGEN_V3 = '/api/v3/report-regeneration';

const STUDY = 'CT Brain Plain';
const TEMPLATE = { id: 1, name: 'CT Brain Standard', mod_study_name: STUDY, selector_confidence: 0.92 };
const SHELL = `${STUDY.toUpperCase()}\n\nHISTORY:\nHeadache.\n\nTECHNIQUE:\nAxial sections without contrast.`;
const LINES = ['Ventricles are normal in size.', 'No midline shift.', 'Grey-white differentiation is preserved.'];
const IMPRESSION = 'IMPRESSION:\nNo acute intracranial abnormality.\n\nADVICE:\nClinical correlation.';
export const PIPELINE_REPORT = `${SHELL}\n\nOBSERVATIONS:\n${LINES.join('\n')}\n\n${IMPRESSION}`;

// Ends early when the caller goes away, so a stopped test leaves no timer behind.
const sleep = (ms, res) =>
  new Promise((resolve) => {
    const onClose = () => {
      clearTimeout(t);
      resolve();
    };
    const t = setTimeout(() => {
      res.off('close', onClose);
      resolve();
    }, ms);
    t.unref();
    res.once('close', onClose);
  });

function pipelineEvents(id, transcript) {
  return [
    { event: 'report_id', data: { report_id: id } },
    { event: 'node_complete', node: 'routing', data: {} },
    { event: 'node_complete', node: 'extractor', data: { patient_metadata: { age: 45, gender: 'male' }, template: { mod_study_name: STUDY } } },
    { event: 'node_complete', node: 'select_template', data: { template: TEMPLATE } },
    { event: 'token', data: { node: 'generator', content: transcript.slice(0, 20) } },
    { event: 'report_shell', data: { prose: SHELL } },
    ...LINES.map((content) => ({ event: 'observation_line', data: { content } })),
    { event: 'observations_done', data: { prose: `OBSERVATIONS:\n${LINES.join('\n')}` } },
    { event: 'impression_advice', data: { prose: IMPRESSION } },
    { event: 'node_complete', node: 'format_and_store', data: { restructure_report: PIPELINE_REPORT } },
    { event: 'done', data: { report_id: id } },
  ];
}

const templateInterrupt = (id) => ({
  event: 'interrupt',
  data: {
    report_id: id,
    interrupt_data: {
      type: 'template_selection_input',
      filtered_templates: [
        { id: 1, name: 'CT Brain Standard' },
        { id: 2, name: 'CT Head Trauma' },
      ],
      study_name: STUDY,
      message: '',
      selector_confidence: 0.61,
      selector_reasoning: 'Two templates match the study.',
    },
  },
});

const detailsInterrupt = (id, transcript) => ({
  event: 'interrupt',
  data: { report_id: id, interrupt_data: { type: 'age_gender_study_input', missing_fields: ['study_name', 'gender'], current_transcript: transcript } },
});

function substitute(value, id) {
  if (value === '$REPORT_ID') return id;
  if (Array.isArray(value)) return value.map((v) => substitute(v, id));
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, substitute(v, id)]));
  return value;
}

export default function generation({ db }) {
  const store = reportStore(db);
  let scripts = [];

  const takeScript = (name) => {
    const i = scripts.findIndex((s) => s.stream === name || s.stream === '*');
    if (i < 0) return null;
    const s = scripts[i];
    if (--s.times <= 0) scripts.splice(i, 1);
    return s;
  };

  const str = (body, key) => (typeof body[key] === 'string' ? body[key] : '');
  const int = (body, key) => {
    const v = body[key];
    if (!Number.isInteger(v)) throw new HttpError(422, `Invalid ${key}`);
    return v;
  };

  // What a stream does by itself: [report id, events].
  const defaults = {
    'generate-report-stream': (ctx, body) => {
      const transcript = str(body, 'transcript_text');
      if (!transcript.trim()) throw new HttpError(422, 'transcript_text required');
      const id = store.create(ctx.claims.sub, { transcript, title: STUDY });
      return [id, pipelineEvents(id, transcript)];
    },
    'resume-template-selection-stream': (ctx, body) => {
      const id = int(body, 'report_id');
      store.owned(ctx.claims.sub, id);
      const events = pipelineEvents(id, '').filter((e) => !['report_id', 'report_shell', 'observation_line', 'observations_done', 'impression_advice'].includes(e.event));
      return [id, events];
    },
    'resume-age-gender-study-stream': (ctx, body) => {
      const id = int(body, 'report_id');
      store.owned(ctx.claims.sub, id);
      store.setDetails(id, { transcript: str(body, 'updated_transcript') });
      return [id, pipelineEvents(id, '').filter((e) => e.event !== 'report_id')];
    },
    'regenerate-report-stream': (ctx, body) => {
      const id = int(body, 'report_id');
      store.owned(ctx.claims.sub, id);
      return [id, [{ event: 'node_complete', node: 'format_and_store', data: { restructure_report: PIPELINE_REPORT } }, { event: 'done', data: { report_id: id } }]];
    },
    'surgical-regenerate-stream': (ctx, body) => {
      const id = int(body, 'report_id');
      store.owned(ctx.claims.sub, id);
      return [
        id,
        [
          { event: 'change_analysis', data: { execution_path: 'surgical', affected_sections: ['IMPRESSION'] } },
          { event: 'section_complete', data: { section: 'IMPRESSION', content: str(body, 'user_input') || 'No acute abnormality.' } },
          { event: 'done', data: { report_id: id } },
        ],
      ];
    },
    'full-regenerate-stream': (ctx, body) => {
      const id = int(body, 'report_id');
      store.owned(ctx.claims.sub, id);
      return [id, pipelineEvents(id, '').filter((e) => e.event !== 'report_id')];
    },
  };

  async function stream(name, ctx) {
    const body = ctx.json();
    const script = takeScript(name);
    if (script?.status && script.status !== 200) {
      return { status: script.status, body: script.body ?? { detail: 'Scripted failure' } };
    }
    let [id, events] = defaults[name](ctx, body);
    const finalText = events.find((e) => e.node === 'format_and_store')?.data?.restructure_report;
    if (script) {
      const transcript = str(body, 'transcript_text') || str(body, 'updated_transcript');
      const preset = script.preset ?? (script.events ? null : 'pipeline');
      if (preset === 'template_selection') events = [events[0], templateInterrupt(id)];
      else if (preset === 'missing_details') events = [events[0], detailsInterrupt(id, transcript)];
      else if (preset === 'error') events = [events[0], { event: 'error', message: 'Pipeline failed' }];
      else if (preset === 'no_terminal') events = events.slice(0, -1);
      else if (preset === 'silence') events = [events[0], { $silence: true }];
      if (script.events) events = substitute(script.events, id);
    }
    // The pipeline stores what it wrote, as the real one does at format_and_store.
    if (finalText && events.some((e) => e.node === 'format_and_store')) store.setLatestText(id, finalText);

    const eol = script?.crlf ? '\r\n' : '\n';
    const chunk = script?.chunkSize ?? 0;
    const gap = script?.gapMs ?? 2;
    const res = ctx.res;
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    const write = async (text) => {
      if (!chunk) {
        res.write(text);
      } else {
        for (let i = 0; i < text.length && !res.destroyed; i += chunk) {
          res.write(text.slice(i, i + chunk));
          await sleep(gap, res);
        }
      }
      await sleep(gap, res);
    };
    for (const e of events) {
      if (res.destroyed) return;
      if (e && typeof e === 'object' && '$pause' in e) await sleep(Number(e.$pause) || 0, res);
      else if (e && typeof e === 'object' && '$silence' in e) return new Promise((r) => res.once('close', r));
      else if (e && typeof e === 'object' && '$raw' in e) await write(String(e.$raw));
      else await write(`data: ${JSON.stringify(e)}${eol}${eol}`);
    }
    res.end();
  }

  const routes = {
    'POST /api/test/streams/script': {
      public: true,
      handler: (ctx) => {
        const b = ctx.json();
        if (typeof b.stream !== 'string' || !(b.stream === '*' || b.stream in defaults)) throw new HttpError(422, 'Unknown stream');
        if (b.events !== undefined && !Array.isArray(b.events)) throw new HttpError(422, 'events must be a list');
        scripts.push({ ...b, times: Number.isInteger(b.times) && b.times > 0 ? b.times : 1 });
        return { status: 200, body: { ok: true, pending: scripts.length } };
      },
    },
    'POST /api/test/streams/clear': {
      public: true,
      handler: () => {
        scripts = [];
        return { status: 200, body: { ok: true } };
      },
    },
  };
  for (const [name, base] of [
    ['generate-report-stream', GEN],
    ['resume-age-gender-study-stream', GEN],
    ['resume-template-selection-stream', GEN],
    ['regenerate-report-stream', REGEN_V2],
    ['surgical-regenerate-stream', REGEN_V3],
    ['full-regenerate-stream', REGEN_V3],
  ]) {
    routes[`POST ${base}/${name}`] = (ctx) => stream(name, ctx);
  }
  return { routes };
}
