// The QC edit stream on screen, in the built app in Chromium against the stand-ins (the fake
// host carries the stream as the shell does): from the first "section_complete" reaching the
// page to its finished-section line on screen (next frame), and from "done" reaching the page to
// the first changed section's card on screen (next frame), on the workbench and in the floater.
// Prints medians and worst cases, and the load average at the start and the end.
//   node bench/qc_section.mjs [rounds]
import { loadavg } from 'node:os';
import { onboarded, setUpApp, signIn, waitPath } from '../tests/browser/fixtures/app/harness.mjs';
import { seedUsers } from '../standin/seed.mjs';

const rounds = Number(process.argv[2] ?? 20);
const load = () => loadavg().map((n) => n.toFixed(2)).join(' ');
const SOURCE = 'CT CHEST PLAIN\n\nFINDINGS:\nLungs are clear. No pleural effusion.\n\nIMPRESSION:\nNo significant abnormality.';
const correction = (n) => `Add a ${n + 2} mm nodule in the right lower lobe. The impression should mention an indeterminate pulmonary nodule.`;

console.log(`load average at start: ${load()}`);
const env = await setUpApp();

// In the page: stamps the first section_complete and the done as the channel delivers them,
// and resolves with both delays once `tick` and then `card` are on screen.
function measure({ tick, card }) {
  return new Promise((resolve) => {
    const raw = window.__fakeHost.state.raw;
    const push = raw.push.bind(raw);
    let first = 0;
    let done = 0;
    let firstMs = null;
    let commitMs = 0;
    raw.push = (rec) => {
      const kind = rec.raw?.message?.event;
      if (!first && kind === 'section_complete') first = performance.now();
      if (!done && kind === 'done') done = performance.now();
      return push(rec);
    };
    const seen = new MutationObserver(() => {
      if (firstMs === null && first && document.querySelector(tick)) {
        firstMs = -1;
        commitMs = performance.now() - first;
        requestAnimationFrame(() => (firstMs = performance.now() - first));
      }
      if (done && document.querySelector(card)) {
        seen.disconnect();
        requestAnimationFrame(() => {
          const cardMs = performance.now() - done;
          raw.push = push;
          const finish = () => (firstMs >= 0 ? resolve({ firstMs, cardMs, commitMs }) : requestAnimationFrame(finish));
          finish();
        });
      }
    });
    seen.observe(document.body, { childList: true, subtree: true });
    window.__startBench();
  });
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(2)} ms, worst ${s.at(-1).toFixed(2)} ms`;
};

try {
  const qc = seedUsers.find((u) => u.role === 'qc_reviewer');
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await page.locator('#login-email').waitFor({ timeout: 15000 });
  await signIn(page, qc);
  await waitPath(page, '/qc-dashboard', 20000);
  await page.click('[data-testid=sidebar] [data-item=qc_review]');
  await waitPath(page, '/qc-review');
  await page.locator('#qc-source').waitFor();
  const bench = { first: [], card: [], commit: [] };
  for (let i = 0; i < rounds; i++) {
    await page.fill('#qc-source', SOURCE);
    await page.fill('#qc-correction', correction(i));
    await page.evaluate(() => {
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Generate edits');
      window.__startBench = () => button.click();
    });
    const r = await page.evaluate(measure, { tick: '[data-testid=qc-streamed-section]', card: '[data-testid=qc-section][data-section=FINDINGS]' });
    bench.first.push(r.firstMs);
    bench.commit.push(r.commitMs);
    bench.card.push(r.cardMs);
    await page.getByRole('button', { name: 'New review' }).click();
    await page.waitForFunction(() => document.querySelector('#qc-source').value === '');
  }

  // One page at a time, so the measured one is the page on screen.
  await page.close();
  const floater = await s.open('/floater', { fakeHost: true });
  await floater.bringToFront();
  await floater.addInitScript((text) => {
    Object.defineProperty(navigator, 'clipboard', { value: { readText: async () => text, writeText: async () => {} }, configurable: true });
  }, SOURCE);
  await floater.reload();
  await floater.click('[data-floater=qc] .collapsed-pill');
  const float = { first: [], card: [], againFirst: [], commit: [] };
  for (let i = 0; i < rounds; i++) {
    await floater.getByTestId('qc-paste').click();
    await floater.waitForFunction(() => document.querySelector('[data-testid=qc-paste]')?.title === 'Source report pasted — click to replace');
    await floater.fill('[data-testid=qc-correction]', correction(i));
    await floater.evaluate(() => {
      const button = document.querySelector('button[aria-label="Generate edits"]');
      window.__startBench = () => button.click();
    });
    const r = await floater.evaluate(measure, {
      tick: '[data-testid=qc-floater-streamed-section]',
      card: '[data-testid=qc-floater-section][data-changed=true]',
    });
    float.first.push(r.firstMs);
    float.commit.push(r.commitMs);
    float.card.push(r.cardMs);
    // Regenerate inside report mode: the same stream without the panel's enter animation.
    await floater.fill('.report-mode-footer textarea', correction(i + 20));
    await floater.evaluate(() => {
      const button = document.querySelector('button[aria-label="Regenerate with this correction"]');
      window.__startBench = () => button.click();
    });
    const again = await floater.evaluate(measure, {
      tick: '[data-testid=qc-floater-streamed-section]',
      card: '[data-testid=qc-floater-section][data-changed=true]',
    });
    float.againFirst.push(again.firstMs);
    await floater.getByRole('button', { name: 'Start a new review' }).click();
    await floater.locator('[data-testid=qc-correction]').waitFor();
    await floater.waitForFunction(() => !document.querySelector('[aria-label="Open edited report"]'));
  }

  console.log(`workbench, first "section_complete" reaching the page to its finished-section line on screen (next frame): ${stats(bench.first)} (goal under 20 ms); of which to the line in the document: ${stats(bench.commit)}`);
  console.log(`workbench, "done" reaching the page to the first changed section card on screen (next frame): ${stats(bench.card)}`);
  console.log(`floater, first "section_complete" reaching the page to its finished-section line on screen (next frame): ${stats(float.first)} (goal under 20 ms); of which to the line in the document: ${stats(float.commit)}`);
  console.log(`floater, the same for Regenerate in report mode (no enter animation): ${stats(float.againFirst)}`);
  console.log(`floater, "done" reaching the page to the first changed section on screen (next frame): ${stats(float.card)}`);
} finally {
  await env.stop();
  console.log(`load average at end: ${load()}`);
}
