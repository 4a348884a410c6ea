// Settings in the real executable against the stand-ins on their default ports: the user opens
// Settings from the sidebar, presses a new floater chord in the capture box, and from then on
// that chord toggles the floater system-wide while the old one does nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { currentDisplay, floaterWindow, signIn, sleep, startAppWithStandins, stopAppAndStandins, waitFor, xkey } from './harness.mjs';

let standins;
let app;
let mainHandle;
let floaterHandle;

const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: currentDisplay() } });
const floaterCard = "//div[@data-chord-card='floater']";

// A real click: the pointer moves onto the element on the display and presses, as the user does.
async function clickOnScreen(xpath) {
  await app.switchTo(mainHandle);
  const box = await waitFor(
    () =>
      app.exec(
        `const el = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue;
         if (!el) return null;
         el.scrollIntoView({ block: 'center' });
         const r = el.getBoundingClientRect();
         return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
        [xpath],
      ),
    { what: xpath },
  );
  const win = await app.rect();
  // This display has no window manager: give the main window the keyboard focus as its
  // click-to-focus would.
  xdo('search', '--onlyvisible', '--name', '^Quorel$', 'windowfocus', '--sync');
  xdo('mousemove', String(Math.round(win.x + box.x)), String(Math.round(win.y + box.y)), 'click', '1');
}

before(async () => ({ standins, app, mainHandle } = await startAppWithStandins()));
after(() => stopAppAndStandins({ app, standins }));

test('a floater chord pressed in Settings takes over from the old one system-wide', async () => {
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  floaterHandle = await floaterWindow(app, mainHandle);
  const floaterWidth = async () => {
    await app.switchTo(floaterHandle);
    return (await app.rect()).width;
  };
  await waitFor(async () => (await floaterWidth()) === 330, { what: 'the collapsed floater' });

  await app.switchTo(mainHandle);
  // The host's floater events as the main window hears them.
  await app.execAsync(
    `const done = arguments[arguments.length - 1];
     window.__floaterEvents = [];
     Promise.all(['floater-set-expanded', 'floater-set-collapsed'].map((n) =>
       window.__HOST__.event.listen(n, (e) => window.__floaterEvents.push(e.event)))).then(() => done(true));`,
  );
  await app.click(await waitFor(() => app.find('[data-testid=sidebar] [data-item=settings]'), { what: 'the sidebar' }));
  await waitFor(() => app.find(floaterCard, 'xpath'), { timeout: 20000, what: 'the floater chord card' });
  assert.deepEqual(await app.exec(`return [...document.querySelectorAll('[data-chord-card=floater] kbd')].map((k) => k.textContent)`), ['Shift', 'X']);

  await clickOnScreen(`${floaterCard}//button[normalize-space()='Customize']`);
  await waitFor(() => app.exec("return document.activeElement?.dataset?.testid === 'chord-capture'"), { what: 'the focused capture box' });
  await xkey('ctrl+shift+k');
  const caps = await waitFor(async () => {
    const labels = await app.exec(`return [...document.querySelectorAll('[data-chord-card=floater] kbd')].map((k) => k.textContent)`);
    return labels.join('+') === 'Ctrl+Shift+K' ? labels : null;
  }, { what: 'the captured chord on the key caps' }).catch(async (e) => {
    const focus = xdo('getwindowfocus', 'getwindowname').toString().trim();
    throw new Error(`${e.message} (the keyboard focus is on the window "${focus}")`);
  });
  assert.deepEqual(caps, ['Ctrl', 'Shift', 'K']);
  await app.click(await app.find(`${floaterCard}//button[normalize-space()='Save Shortcut']`, 'xpath'));
  await waitFor(() => app.exec("return document.body.innerText.includes('Shortcut saved successfully')"), { what: 'the saved notice' });
  assert.deepEqual(JSON.parse(await app.exec("return localStorage.getItem('quorel_global_shortcut')")), {
    modifiers: ['CONTROL', 'SHIFT'],
    code: 'KeyK',
    display: 'Ctrl + Shift + K',
  });

  const events = () => app.exec('return window.__floaterEvents.slice()');
  await app.switchTo(mainHandle);
  await app.exec('window.__floaterEvents.length = 0');
  await xkey('ctrl+shift+k');
  await waitFor(async () => (await floaterWidth()) === 560, { what: 'the floater expanded by the new chord' });
  // The floater's page takes up the expanded panel before the next keys, as a user waits for it.
  await waitFor(() => app.find('.quor-bubble-body'), { what: 'the expanded panel' });
  await sleep(800);
  await app.switchTo(mainHandle);
  assert.deepEqual(await events(), ['floater-set-expanded']);

  // The old chord, then the new one: only the new one acts, so the floater collapses once.
  await app.exec('window.__floaterEvents.length = 0');
  await xkey('shift+x');
  await xkey('ctrl+shift+k');
  await waitFor(async () => (await floaterWidth()) === 330, { what: 'the floater collapsed by the new chord' }).catch(async (e) => {
    const width = await floaterWidth();
    await app.switchTo(mainHandle);
    throw new Error(`${e.message}: width ${width}, events ${JSON.stringify(await events())}`);
  });
  await app.switchTo(mainHandle);
  await sleep(300); // a late event from the old chord would land by now
  assert.deepEqual(await events(), ['floater-set-collapsed']);
});
