// The library's searches in the built app (Chromium, stand-ins over loopback) with 2,000 system
// templates and 2,000 system macros: from the last keystroke to the filtered first page on screen
// (the frame after the count shows the matches), minus the 300 ms debounce, with the complete
// list's page loop inside it. Prints medians and worst cases and the requests each search made.
//   node bench/library_search.mjs [rounds]
import { control } from '../tests/browser/harness.mjs';
import { onboarded, setUpApp, signIn, waitPath } from '../tests/browser/fixtures/app/harness.mjs';
import { seedUsers } from '../standin/seed.mjs';

const rounds = Number(process.argv[2] ?? 10);
const DEBOUNCE = 300;
const rad = seedUsers.find((u) => u.role === 'radiologist');
const env = await setUpApp();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  const backend = env.standins.urls.backend;
  const db = env.standins.backend.db;
  await control(backend, '/__control/seed-templates', { system: true, count: 2000, prefix: 'Bench System' });
  const ins = db.prepare('INSERT INTO macros (user_id, pathology, standard_description, is_system_macro, created_at, updated_at) VALUES (NULL, ?, ?, 1, ?, ?)');
  db.transaction(() => {
    for (let i = 1; i <= 2000; i++) ins.run(`Bench Macro ${i}`, `Standard text ${i} with the bench marker.`, '2026-01-01T00:00:00', `2026-01-01T00:${String(i % 60).padStart(2, '0')}:00`);
  })();

  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await signIn(page, rad);
  await waitPath(page, '/');
  await page.click('[data-testid=sidebar] [data-item=library_templates]');

  // Last input event to the frame after the count reads `want`.
  const measure = async ({ box, count, term, want }) => {
    await page.fill(box, '');
    await page.waitForFunction((sel) => !/found$/.test(document.querySelector(sel)?.innerText ?? ''), count);
    await page.evaluate(({ box, count, want }) => {
      window.__bench = new Promise((resolve) => {
        let typed = 0;
        document.querySelector(box).addEventListener('input', () => (typed = performance.now()), { once: true });
        const obs = new MutationObserver(() => {
          if (document.querySelector(count)?.innerText === want) {
            obs.disconnect();
            requestAnimationFrame(() => resolve(performance.now() - typed));
          }
        });
        obs.observe(document.body, { subtree: true, childList: true, characterData: true });
      });
    }, { box, count, want });
    const before = (await control(backend, '/__control/log')).entries.length;
    await page.fill(box, term);
    const ms = await page.evaluate(() => window.__bench);
    const requests = (await control(backend, '/__control/log')).entries.slice(before).filter((e) => e.method === 'GET').length;
    return { ms: ms - DEBOUNCE, requests };
  };

  const run = async (label, opts) => {
    const out = [];
    for (let i = 0; i < rounds; i++) out.push(await measure(opts));
    const ms = out.map((o) => o.ms);
    console.log(`${label}: median ${median(ms).toFixed(1)} ms, worst ${Math.max(...ms).toFixed(1)} ms beyond the ${DEBOUNCE} ms debounce; ${median(out.map((o) => o.requests))} requests per search (${rounds} rounds)`);
  };

  await page.getByRole('tab', { name: 'System Templates' }).click();
  await page.getByTestId('template-count').waitFor();
  await run('system templates, 2,000', { box: 'input[placeholder="Search templates..."]', count: '[data-testid=template-count]', term: 'bench system 19', want: '111 results found' });

  await page.getByRole('tab', { name: 'Smart Macros' }).click();
  await page.getByRole('tab', { name: 'System Macros' }).click();
  await page.getByTestId('macro-count').waitFor();
  await run('system macros, 2,000', { box: 'input[placeholder="Search macros..."]', count: '[data-testid=macro-count]', term: 'bench marker', want: `${2000 + 0} results found` });
} finally {
  await env.stop();
}
