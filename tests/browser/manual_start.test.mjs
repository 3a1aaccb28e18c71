// A manual start done entirely on the page: the touch calibration by clicks on the LCD, the
// operator dialogue answered in the console pane; then the language screen is on the page,
// exactly as the glass shows it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  ARTIFACTS, usePanel, calibrate, answerDialogue, OPERATOR_ANSWERS,
  canvasGreys, consoleOutput, until,
} from './harness.mjs';

const GOLDEN = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../unit/golden/select_language.png');

let sim, page;
usePanel({ name: 'manual_start' }, (run) => ({ sim, page } = run));

// A PNG's pixels as grey levels, decoded by the browser (g = (255 - value) / 17).
async function pngGreys(file) {
  const url = 'data:image/png;base64,' + fs.readFileSync(file).toString('base64');
  return page.evaluate(async (src) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const x = c.getContext('2d');
    x.drawImage(img, 0, 0);
    const d = x.getImageData(0, 0, c.width, c.height).data;
    return Array.from({ length: c.width * c.height }, (_, i) => Math.round((255 - d[i * 4]) / 17));
  }, url);
}

async function glassGreys() {
  const r = await fetch(new URL('/api/frame', sim.url));
  return Array.from(new Uint8Array(await r.arrayBuffer()));
}

test('calibrated by clicks, configured in the console pane, the page shows the language screen', async () => {
  await calibrate(page);
  await answerDialogue(page, OPERATOR_ANSWERS);

  const golden = await pngGreys(GOLDEN);
  // The top line (y 0..16) belongs to the clock; everything under it is the language screen.
  const differs = (g) => { for (let i = 17 * 320; i < 240 * 320; i++) if (g[i] !== golden[i]) return true; return false; };
  await until('the language screen on the page', async () => !differs(await canvasGreys(page)), 30000, 100);

  // What the page draws is what the glass shows, pixel for pixel. The clock line changes
  // every second, and on a loaded machine two reads of 77 kB each can take longer than that:
  // the board is paused meanwhile, so that the glass stands still and the page catches up.
  // (The button says what the page last heard from the board: it is pressed again only once
  // the page has seen the pause, or it would ask for the pause a second time.)
  const pauseShown = (on) => until(`the page to show the board ${on ? 'paused' : 'running'}`,
    async () => (await page.getAttribute('#pause', 'aria-pressed')) === String(on), 5000);
  await page.click('#pause');
  await pauseShown(true);
  const glass = await glassGreys();
  await until('the page to match the glass', async () => (await canvasGreys(page)).every((v, i) => v === glass[i]), 5000, 100);
  await page.click('#pause');
  await pauseShown(false);

  // The clock line follows once the tasks run: the date of the operator's answers.
  const top = await canvasGreys(page);
  assert.ok(top.slice(0, 17 * 320).some((v) => v === 15), 'nothing drawn on the clock line');

  // The screenshot button gives the LCD as a PNG of the glass's greys.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#screenshot')]);
  const shotFile = path.join(ARTIFACTS, 'manual_start.lcd.png');
  await download.saveAs(shotFile);
  const shot = await pngGreys(shotFile);
  assert.equal(shot.length, 320 * 240);
  assert.ok(!differs(shot), 'the screenshot is not the language screen');

  const text = await consoleOutput(page);
  assert.match(text, /AJUSTES DEL SISTEMA/);
  assert.match(text, / {2}- Año \(2 digitos\): /, 'the ñ of the Latin-1 console shows as ñ');
  await page.screenshot({ path: path.join(ARTIFACTS, 'manual_start.png'), fullPage: true });
});

test('what the glass shows reaches the page within 100 ms', async () => {
  // The clock line changes every second. Seen from the page: the moment the server has a new
  // frame, to the moment the canvas shows it; the run loop publishes every 20 ms on top.
  const lags = await page.evaluate(async () => {
    const lcd = document.getElementById('lcd');
    const state = async () => (await fetch('/api/state')).json();
    const out = [];
    for (let n = 0; n < 5; n++) {
      const seq0 = (await state()).frame_seq;
      let seq;
      while ((seq = (await state()).frame_seq) === seq0) { /* poll as fast as fetch goes */ }
      const t0 = performance.now();
      while (Number(lcd.dataset.seq) < seq) await new Promise((r) => setTimeout(r, 1));
      out.push(performance.now() - t0);
    }
    return out.sort((a, b) => a - b);
  });
  const median = lags[2];
  assert.ok(median + 20 < 100, `page behind the glass by ${lags.map(Math.round).join(', ')} ms`);
});
