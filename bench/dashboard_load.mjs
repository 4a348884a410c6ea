// The dashboard with 1,000, 10,000 and 100,000 reports in the stand-in's store, in Chromium on
// the real app build: from a click on "Dashboard" to the figures and the 10 recent rows on screen
// (the next frame after both are in the page), and the part of it that is the page's own work,
// after the later of the two answers (statistics, report list) has arrived. Prints medians and
// worst cases for each size.
//   node bench/dashboard_load.mjs [rounds] [reports,reports,...]
import { onboarded, setUpApp, signIn, waitPath } from '../tests/browser/fixtures/app/harness.mjs';
import { seedUsers } from '../standin/seed.mjs';
import { growArchive } from './archive_seed.mjs';

const rounds = Number(process.argv[2] ?? 30);
const sizes = (process.argv[3] ?? '1000,10000,100000').split(',').map(Number);
const radiologist = seedUsers.find((u) => u.role === 'radiologist');

// In-process stand-ins serve their test routes (the archive's seed among them).
const env = await setUpApp();
try {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await signIn(page, radiologist);
  await waitPath(page, '/');
  await page.locator('[data-testid=recent-reports] tbody tr[data-report-id]').first().waitFor({ timeout: 30000 });

  let stored = 0;
  for (const size of sizes) {
    stored = await growArchive(env.standins.urls.backend, radiologist.uid, stored, size);
    const results = [];
    for (let i = 0; i < rounds + 3; i++) {
      await page.getByRole('button', { name: 'Reports', exact: true }).click();
      await page.locator('[data-page=main-workspace][data-section=reports]').waitFor();
      const r = await page.evaluate(
        () =>
          new Promise((resolve) => {
            performance.clearResourceTimings();
            const button = [...document.querySelectorAll('[data-testid=sidebar] button')].find((b) => b.getAttribute('aria-label') === 'Dashboard');
            const start = performance.now();
            button.click();
            const ready = () => {
              const figure = document.querySelector('[data-testid=total-reports] [data-figure]')?.textContent ?? '0';
              const rows = document.querySelectorAll('[data-testid=recent-reports] tbody tr[data-report-id]').length;
              return figure !== '0' && rows === 10 && !document.querySelector('[data-testid=recent-reports] [data-placeholder]');
            };
            const check = () => {
              const answers = performance.getEntriesByType('resource').filter((e) => /\/api\/v2\/(dashboard\/stats|reports\?)/.test(e.name));
              if (answers.length >= 2 && ready()) {
                // The frame that shows it.
                requestAnimationFrame(() =>
                  setTimeout(() => {
                    const end = performance.now();
                    const lastAnswer = Math.max(...answers.map((e) => e.responseEnd));
                    resolve({
                      total: end - start,
                      page: end - lastAnswer,
                      stats: answers.find((e) => e.name.includes('dashboard/stats')).duration,
                      list: answers.find((e) => e.name.includes('/reports?')).duration,
                    });
                  }, 0),
                );
              } else requestAnimationFrame(check);
            };
            requestAnimationFrame(check);
          }),
      );
      if (i >= 3) results.push(r);
  }
    const stat = (key) => {
      const v = results.map((r) => r[key]).sort((a, b) => a - b);
      return `median ${v[Math.floor(v.length / 2)].toFixed(1)} ms, worst ${v.at(-1).toFixed(1)} ms`;
    };
    console.log(`dashboard load, ${stored} reports in the store, ${results.length} rounds (Chromium, loopback stand-ins)`);
    console.log(`  click to figures and rows on screen:     ${stat('total')}`);
    console.log(`  page's own part after the later answer:  ${stat('page')}   (goal under 100 ms)`);
    console.log(`  stand-in answer, statistics:             ${stat('stats')}`);
    console.log(`  stand-in answer, first page of reports:  ${stat('list')}`);
  }
  await page.close();
} finally {
  await env.stop();
}
