// The page's own work per key typed into the report panel (the input handlers and the re-render
// they cause), in Chromium on the floater's test page, reports of about 1 KB, 10 KB and 100 KB.
// Given another checkout of the repository, its page is measured too, round by round in the same
// browser, and the ratio printed: run it against the tree before a change.
// Usage: node bench/startup/panel_keystroke.mjs [other checkout] [keys per round] [rounds]
import { join } from 'node:path';
import { rmSync } from 'node:fs';
import { buildTestPage, launchBrowser, openTestPage, serveStatic } from '../../tests/browser/harness.mjs';
import { repo } from '../../tests/e2e/harness.mjs';

const other = process.argv[2] || '';
const KEYS = Number(process.argv[3] || 40);
const ROUNDS = Number(process.argv[4] || 4);
const SIZES = (process.env.SIZES || '1000,10000,100000').split(',').map(Number);
const fixture = (root) => join(root, 'tests', 'browser', 'fixtures', 'generation');

function reportOf(size) {
  const parts = ['CT ABDOMEN AND PELVIS WITH CONTRAST', '', 'HISTORY:', 'Abdominal pain.', '', 'FINDINGS:'];
  const organs = ['Liver', 'Gallbladder', 'Pancreas', 'Spleen', 'Kidneys', 'Adrenals', 'Bowel', 'Bladder'];
  for (let i = 0; parts.join('\n').length < size - 120; i += 1) {
    if (i % 9 === 8) parts.push('');
    else parts.push(`${organs[i % organs.length]}: normal size and attenuation, no **focal lesion** in segment ${i}, margins smooth.`);
  }
  parts.push('', 'IMPRESSION:', 'No acute abnormality.');
  return parts.join('\n');
}

async function typeRound(page, report) {
  await page.evaluate((text) => {
    window.__quorelTest.set({ mode: 'report', panelTab: 'report', transcript: 'x', reportSourceText: 'x', reportText: text, currentReport: { report_id: 0 } });
  }, report);
  await page.waitForFunction(() => document.querySelector('.styled-report-content')?.isContentEditable);
  await page.evaluate(() => {
    const el = document.querySelector('.styled-report-content');
    el.focus();
    const lines = el.querySelectorAll('.report-body-line');
    const line = lines[lines.length >> 1];
    const w = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
    let last = null;
    for (let n = w.nextNode(); n; n = w.nextNode()) last = n;
    getSelection().collapse(last, last.length);
    window.__work = [];
    if (!window.__timed) {
      window.__timed = true;
      let t0 = 0;
      window.addEventListener('input', () => (t0 = performance.now()), true);
      window.addEventListener('input', () => window.__work.push(performance.now() - t0), false);
      window.addEventListener('keyup', () => (t0 = performance.now()), true);
      window.addEventListener('keyup', () => window.__work.push(performance.now() - t0), false);
    }
  });
  for (let k = 0; k < KEYS; k += 1) await page.keyboard.press('e');
  return page.evaluate(() => window.__work);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const { loadavg } = await import('node:os');
console.log(`load average at the start: ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
const trees = other ? [['this tree', repo], ['other tree', other]] : [['this tree', repo]];
const dirs = await Promise.all(trees.map(([, root]) => buildTestPage(fixture(root))));
const sites = await Promise.all(dirs.map((d) => serveStatic(d)));
const browser = await launchBrowser();
try {
  const pages = await Promise.all(sites.map((s) => openTestPage(browser.context, s.url, { fakeHost: true })));
  console.log(`Per key typed at the end of a line halfway down the report (input and key release, handlers and re-render), medians of ${KEYS * ROUNDS} keys:`);
  for (const size of SIZES) {
    const report = reportOf(size);
    const work = trees.map(() => []);
    for (let round = 0; round < ROUNDS; round += 1) {
      const order = round % 2 === 0 ? trees.map((_, i) => i) : trees.map((_, i) => i).reverse();
      for (const i of order) {
        const w = await typeRound(pages[i], report);
        // Pairs: the input's work, then the key release's.
        for (let k = 0; k + 1 < w.length; k += 2) work[i].push(w[k] + w[k + 1]);
      }
    }
    const figures = work.map((w, i) => `${trees[i][0]} ${median(w).toFixed(2)} ms`);
    const ratio = work.length === 2 ? `, ${(median(work[0]) / median(work[1])).toFixed(2)}× the other` : '';
    console.log(`  ${(report.length / 1000).toFixed(1).padStart(5)} KB: ${figures.join(', ')}${ratio}`);
  }
} finally {
  await browser.close();
  await Promise.all(sites.map((s) => s.close()));
  dirs.forEach((d) => rmSync(d, { recursive: true, force: true }));
  console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
}
