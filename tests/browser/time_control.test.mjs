// The header's time control on a running meter: pause stops virtual time, ×10 runs about
// ten times faster than ×1, "advance 1 h" runs the board through an hour so a paid stay
// ends (the grid shows the space free again), and Reset restarts the meter: the calibration
// comes back, and the start script that calibrated and answered at first does so again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usePanel, boardState, touchLcd, insertCoin,
  canvasGreys, isBlackSquare, consoleOutput, gridCell, nextScreen, languageScreen, until, sleep,
} from './harness.mjs';

let sim, page;
usePanel({ name: 'time_control', started: true }, (run) => ({ sim, page } = run));

// Virtual seconds per wall-clock second over about `ms` of wall time.
async function rate(ms) {
  const a = await boardState(sim), ta = Date.now();
  await sleep(ms);
  const b = await boardState(sim), tb = Date.now();
  return (b.time_ns - a.time_ns) / 1e6 / (tb - ta);
}

test('pause stops virtual time; resume lets it run again', async () => {
  await page.click('#pause');
  await until('the header to say paused', async () => (await page.textContent('#time-state')) === 'paused', 5000);
  const t1 = (await boardState(sim)).time_ns;
  await sleep(1500);
  const t2 = (await boardState(sim)).time_ns;
  assert.equal(t2, t1, 'virtual time moved while paused');
  assert.equal(await page.getAttribute('#pause', 'aria-pressed'), 'true');
  await page.click('#pause');
  await until('virtual time to move again', async () => (await boardState(sim)).time_ns > t2, 5000);
  await until('the header to say ×1', async () => (await page.textContent('#time-state')) === '×1', 5000);
});

// ×1, then ×10, each over 2 s of wall time; the speed is ×1 again at the end.
async function rates() {
  const one = await rate(2000);
  await page.click('button.speed[data-speed="10"]');
  await until('the header to say ×10', async () => (await page.textContent('#time-state')) === '×10', 5000);
  const ten = await rate(2000);
  await page.click('button.speed[data-speed="1"]');
  await until('the header to say ×1', async () => (await page.textContent('#time-state')) === '×1', 5000);
  return { one, ten, ratio: ten / one };
}

test('×10 runs about ten times faster than ×1', async (t) => {
  // A machine that takes the CPU from boardsim for a moment takes that virtual time with it
  // (the pacing goes on from there, it does not make it up): a measurement that is off is
  // taken once more, and the second one counts.
  const good = (r) => r.one > 0.7 && r.one < 1.3 && r.ratio > 7 && r.ratio < 13;
  const show = (r) => `×1 at ${r.one.toFixed(2)}× real time, ×10 at ${r.ten.toFixed(2)}×`;
  let r = await rates();
  const first = good(r) ? '' : ` (measured before: ${show(r)})`;
  if (first) {
    t.diagnostic(`measured again: the first measurement had ${show(r)}`);
    r = await rates();
  }
  assert.ok(r.one > 0.7 && r.one < 1.3, `×1 ran at ${r.one.toFixed(2)}× real time${first}`);
  assert.ok(r.ratio > 7 && r.ratio < 13, `×10 ran ${r.ratio.toFixed(1)} times as fast as ×1: ${show(r)}${first}`);
});

test('advance 1 h ends a paid stay: the grid shows the space free again', async () => {
  let screen = await languageScreen(page);
  await touchLcd(page, 84, 150);  // ES
  screen = await nextScreen(page, screen, 'the welcome screen');
  await touchLcd(page, 160, 120);
  screen = await nextScreen(page, screen, 'the grid of spaces');
  const free = gridCell(screen, 1);
  await touchLcd(page, 40, 100);  // space 1
  screen = await nextScreen(page, screen, 'the payment screen');
  await insertCoin(page, '0');  // 1 €: 10 minutes
  await touchLcd(page, 160, 120);  // accept
  await until('the ticket', async () => (await consoleOutput(page)).includes('Plaza 1\n'), 10000);
  screen = await until('the welcome screen after the sale', async () => {
    const g = await canvasGreys(page);
    return g[138 * 320 + 300] === 15 && g[220 * 320 + 300] === 15 ? g : null;  // the timetable's frame
  }, 10000);
  await touchLcd(page, 160, 120);
  screen = await nextScreen(page, screen, 'the grid after the sale');
  assert.notEqual(gridCell(screen, 1), free, 'space 1 is not shown occupied after the sale');

  // A minute on: the grid gives way to the welcome screen; the stay (10 minutes) goes on.
  // The click reaches the board's run loop a little later than the page, so an advance is
  // over only when the board has no advance left and has run at least its time since the click.
  const advanced = async (seconds, from) => {
    const s = await boardState(sim);
    return s.advance_left_ns === null && s.time_ns - from.time_ns >= seconds * 1e9 ? s : null;
  };
  const start = await boardState(sim);
  await page.click('button.advance[data-advance="60"]');
  await until('the minute to be run through', () => advanced(60, start), 60000);
  // An hour on: the stay has ended.
  const before = await boardState(sim);
  await page.click('button.advance[data-advance="3600"]');
  await until('the header to say it advances', async () => (await page.textContent('#time-state')).startsWith('advancing'), 10000);
  const after = await until('the hour to be run through', () => advanced(3600, before), 240000, 200);
  assert.match(after.clock, / 11:0\d:\d\d$/, `the board's clock reads ${after.clock}`);
  screen = await canvasGreys(page);
  await touchLcd(page, 160, 120);
  screen = await nextScreen(page, screen, 'the grid an hour later');
  assert.equal(gridCell(screen, 1), free, 'space 1 is still occupied an hour after a 10-minute stay');
});

test('Reset restarts the meter: the calibration again, answered again by the start script', async () => {
  const dialogues = (await consoleOutput(page)).split('AJUSTES DEL SISTEMA').length - 1;
  // The first mark is up alone for about 0.6 s before the start script touches it: each frame
  // the page draws is looked at as it is drawn, not only those a poll from here would meet.
  await page.evaluate(() => {
    const lcd = document.getElementById('lcd');
    const black = (d, x0, y0) => {
      for (let y = y0; y < y0 + 5; y++) for (let x = x0; x < x0 + 5; x++) if (d[(y * 320 + x) * 4] !== 0) return false;
      return true;
    };
    window.firstMarkShown = false;
    new MutationObserver(() => {
      const d = lcd.getContext('2d').getImageData(0, 0, 320, 240).data;
      if (black(d, 0, 0) && !black(d, 158, 118)) window.firstMarkShown = true;
    }).observe(lcd, { attributes: true, attributeFilter: ['data-seq'] });
  });
  assert.ok(!isBlackSquare(await canvasGreys(page), 0, 0), 'a calibration mark is up before the reset');
  await page.click('#reset');
  await until('the first calibration mark', () => page.evaluate(() => window.firstMarkShown), 30000);
  await until('the dialogue a second time', async () =>
    (await consoleOutput(page)).split('AJUSTES DEL SISTEMA').length - 1 === dialogues + 1, 60000);
  await languageScreen(page, 60000);
  assert.match(sim.stderr(), /reset from the front panel/);
});
