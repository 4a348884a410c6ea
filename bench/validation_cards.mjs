// Validation marks and cards in Chromium: buildReportFlags + line assignment + renderReportHtml
// for a 300-line report with 200 flags, and from a hover over a marked line to the card list on
// screen (the next frame after it was added), and from a surgical stream's first
// "section_complete" reaching the page to the replaced section on screen. Prints medians and
// worst cases.
//   node bench/validation_cards.mjs [rounds]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveStatic, launchBrowser, installFakeHost, idTokenFor } from '../tests/browser/harness.mjs';
import { buildTestPageWith } from '../tests/browser/fixtures/dictation/harness.mjs';
import { launchStandins } from '../standin/launch.mjs';
import { seedUsers } from '../standin/seed.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.argv[2] ?? 30);

// 300 lines in four sections; 200 flags of every agent, most on a line, some falling back.
const lines = ['CT ABDOMEN', '', 'FINDINGS:'];
for (let i = 0; lines.length < 200; i++) lines.push(`Finding ${i}: a ${i % 9} mm lesion in segment ${i}, with **bold** words and a long tail of text.`);
lines.push('', 'IMPRESSION:');
for (let i = 0; lines.length < 280; i++) lines.push(`Impression line ${i} about the lesion in segment ${i}.`);
lines.push('', 'ADVICE:');
while (lines.length < 300) lines.push(`Advice line ${lines.length}.`);
const text = lines.join('\n');
const agents = ['clash_agent', 'missing_desc_agent', 'critical_agent', 'standard_agent', 'comparison_agent', 'obvious_agent', 'action_plan'];
const outputs = agents.map((agent_name, a) => ({
  agent_name,
  results: Array.from({ length: Math.ceil(200 / agents.length) }, (_, k) => {
    const n = a * 29 + k;
    if (agent_name === 'action_plan') return { 'Action 1': `Do ${n}.` };
    return { sentence: `a ${n % 9} mm lesion in segment ${n}`, Sentence: `a ${n % 9} mm lesion in segment ${n}`, finding: `lesion in segment ${n}`, 'Report Section': `segment ${n},`, 'Relevant Finding': `segment ${n},`, reason: `Reason ${n}`, Validity: 'invalid' };
  }),
}));
const count = outputs.reduce((n, o) => n + o.results.length, 0);
outputs.at(-1).results.length -= count - 200;

const work = mkdtempSync(join(tmpdir(), 'quorel-bench-cards-'));
const standins = await launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0 });
await buildTestPageWith(join(here, '..', 'tests', 'browser', 'fixtures', 'regeneration'), join(work, 'page'), {});
const site = await serveStatic(join(work, 'page'));
const browser = await launchBrowser();
try {
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  const token = await idTokenFor(standins.urls.identity, rad.email, rad.password);
  const r = await fetch(`${standins.urls.backend}/api/v2/reports`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ title: 'CT', transcript: 'ct', restructure_report: text }),
  });
  const id = (await r.json()).report_id;
  const page = await browser.context.newPage();
  await installFakeHost(page);
  await page.goto(`${site.url}?${new URLSearchParams({ api: standins.urls.backend, token })}`);
  await page.waitForFunction(() => window.__quorelTest !== undefined);
  await page.evaluate((rid) => window.__quorelTest.load(rid), id);

  const render = [];
  const flagsOnly = [];
  let shape;
  for (let i = 0; i < rounds; i++) {
    shape = await page.evaluate(([t, o]) => window.__quorelTest.timeRender(t, o), [text, outputs]);
    render.push(shape.ms);
    flagsOnly.push(shape.flagsMs);
  }

  await page.evaluate((o) => window.__quorelTest.setResults(o), outputs);
  await page.waitForSelector('[data-flag-id]');
  const hover = [];
  for (let i = 0; i < rounds; i++) {
    hover.push(
      await page.evaluate(
        (k) =>
          new Promise((resolve) => {
            const marked = [...document.querySelectorAll('.styled-report-content [data-flag-id]')];
            const line = marked[(k * 7) % marked.length];
            const body = document.querySelector('[data-testid="body"]');
            // Leave, so the next hover opens a fresh list.
            body.dispatchEvent(new MouseEvent('mouseleave'));
            setTimeout(() => {
              const t0 = performance.now();
              const seen = new MutationObserver(() => {
                if (!document.querySelector('.report-flag-pop')) return;
                seen.disconnect();
                requestAnimationFrame(() => resolve(performance.now() - t0));
              });
              seen.observe(document.body, { childList: true, subtree: true });
              line.dispatchEvent(new MouseEvent('mousemove', { bubbles: true }));
            }, 500);
          }),
        i,
      ),
    );
  }
  const PIPELINE = 'CT BRAIN PLAIN\n\nHISTORY:\nHeadache.\n\nOBSERVATIONS:\nVentricles are normal in size.\nNo midline shift.\n\nIMPRESSION:\nNo acute intracranial abnormality.';
  const section = [];
  for (let i = 0; i < Math.min(rounds, 15); i++) {
    const r2 = await fetch(`${standins.urls.backend}/api/v2/reports`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify({ title: 'CT', transcript: 'ct brain', restructure_report: PIPELINE }),
    });
    await page.evaluate((rid) => window.__quorelTest.load(rid), (await r2.json()).report_id);
    section.push(
      await page.evaluate(
        (n) =>
          new Promise((resolve) => {
            const want = `A ${n + 2} mm cyst in the left kidney.`;
            let arrived = 0;
            const raw = window.__fakeHost.state.raw;
            const push = raw.push.bind(raw);
            raw.push = (rec) => {
              if (!arrived && rec.raw?.message?.event === 'section_complete') arrived = performance.now();
              return push(rec);
            };
            const editor = document.querySelector('.styled-report-content');
            const seen = new MutationObserver(() => {
              if (!arrived || !editor.textContent.includes(want)) return;
              seen.disconnect();
              raw.push = push;
              requestAnimationFrame(() => resolve(performance.now() - arrived));
            });
            seen.observe(editor, { childList: true, subtree: true, characterData: true });
            window.__quorelTest.set({ transcript: `ct brain; add a ${n + 2} mm cyst in the left kidney` });
            setTimeout(() => document.querySelector('.quor-rf-btn.update').click(), 50);
          }),
        i,
      ),
    );
    await page.waitForFunction(() => !window.__quorelTest.state().generating);
  }
  const stats = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return `median ${s[Math.floor(s.length / 2)].toFixed(2)} ms, worst ${s.at(-1).toFixed(2)} ms`;
  };
  console.log(`flags + line assignment + render, 300 lines, ${shape.flags} flags (${shape.marked} marked blocks): ${stats(render)} (goal under 5 ms); buildReportFlags alone ${stats(flagsOnly)}`);
  console.log(`first "section_complete" reaching the page to the replaced section on screen (next frame): ${stats(section)} (goal: page and host under 20 ms)`);
  console.log(`hover over a marked line to the card list on screen (next frame): ${stats(hover)} (goal under 16 ms)`);
} finally {
  await browser.close();
  await site.close();
  await standins.stop();
  rmSync(work, { recursive: true, force: true });
}
