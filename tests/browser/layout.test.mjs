// The page at phone width: nothing wider than the screen, the LCD scaled down and still
// touched where the finger is, the keys still worked from the keyboard; and at desktop width
// after a sale, the picture of the front panel the README shows (UPDATE_SCREENSHOTS=1 writes
// it into docs/, otherwise it is left with the test's artifacts).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  ARTIFACTS, usePanel, touchLcd, insertCoin,
  consoleOutput, canvasGreys, nextScreen, languageScreen, litSegments, until,
} from './harness.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
let page;
usePanel({ name: 'layout', started: true }, (run) => ({ page } = run));

test('at phone width the page fits, the LCD scales down and takes touches where they are', async () => {
  await page.setViewportSize({ width: 390, height: 844 });
  let screen = await languageScreen(page);
  const fit = await page.evaluate(() => ({ doc: document.documentElement.scrollWidth, win: window.innerWidth }));
  assert.ok(fit.doc <= fit.win, `the page is ${fit.doc} px wide in a ${fit.win} px window`);
  const box = await page.locator('#lcd').boundingBox();
  assert.ok(box.width < 390 && box.width > 280, `the LCD is ${box.width} px wide`);
  assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.02, 'the LCD keeps its shape');
  for (const id of ['#pause', '#reset', '#record', '#key-0', '#console-in'])
    assert.ok((await page.locator(id).boundingBox()).x + 1 < fit.win, `${id} is off the screen`);

  await touchLcd(page, 84, 150);  // ES, on the scaled-down LCD
  screen = await nextScreen(page, screen, 'the welcome screen');
  // A key worked from the keyboard: a coin at the welcome screen is returned (d).
  await page.focus('#key-3');
  await page.keyboard.press('Enter');
  await until('d on the digit', async () => (await litSegments(page)) === 'bcdeg', 5000, 20);
});

test('the front panel after a sale, as the README shows it', async () => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await until('the d to go dark', async () => (await litSegments(page)) === '', 5000);
  let screen = await canvasGreys(page);
  await touchLcd(page, 160, 120);
  screen = await nextScreen(page, screen, 'the grid of spaces');
  await touchLcd(page, 200, 129);  // space 3
  screen = await nextScreen(page, screen, 'the payment screen');
  await insertCoin(page, '0');
  await insertCoin(page, '1');
  await touchLcd(page, 160, 120);
  await until('the ticket slip', async () => (await page.locator('#ticket-list .slip').count()) === 1, 10000);
  await until('A on the digit', async () => (await litSegments(page)) === 'abcefg', 5000, 20);
  assert.match(await consoleOutput(page), /Plaza 3\n/);
  // The sale's result carries the ticket's amount; the coin returned before it does not.
  const events = await page.$$eval('#coin-events li', (li) => li.map((e) => e.textContent.trim()));
  assert.match(events[0], /A coins kept — 1,50 euros \(ticket 1\)$/);
  assert.match(events[1], /d coins returned$/);
  const shot = path.join(ARTIFACTS, 'front-panel.png');
  await page.screenshot({ path: shot });
  if (process.env.UPDATE_SCREENSHOTS === '1') fs.copyFileSync(shot, path.join(here, '../../docs/front-panel.png'));
  assert.ok(fs.statSync(shot).size > 10000);
});
