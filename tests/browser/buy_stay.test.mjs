// A customer buys a stay by clicks alone on the page: language, welcome screen, a space, a
// coin on the keypad, the touch that accepts. The ticket comes out in the console pane (and,
// beside it, on the serial line), and the coin mover's A shows on the drawn digit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  ARTIFACTS, usePanel, calibrate, answerDialogue, OPERATOR_ANSWERS,
  canvasGreys, blackPixels, consoleOutput, touchLcd, insertCoin, coinMover, litSegments, until, sleep,
} from './harness.mjs';

let sim, page;
usePanel({ name: 'buy_stay' }, async (run) => {
  ({ sim, page } = run);
  await calibrate(page);
  await answerDialogue(page, OPERATOR_ANSWERS);
});

// Waits for the LCD (below the clock line) to change from `before` and settle.
async function nextScreen(before, what) {
  const same = (a, b) => { for (let i = 17 * 320; i < 240 * 320; i++) if (a[i] !== b[i]) return false; return true; };
  let seen = await until(what, async () => { const g = await canvasGreys(page); return same(g, before) ? null : g; }, 15000);
  await sleep(300);  // the screen may be drawn in more than one run of the dialogue
  return (await canvasGreys(page)) ?? seen;
}

test('a stay bought by clicks: ticket in the console pane, A on the digit', async () => {
  // The language screen: its two boxes are drawn from (29,119)-(139,179) and (159,119)-(269,179).
  let screen = await until('the language screen', async () => {
    const g = await canvasGreys(page);
    return g[150 * 320 + 29] === 15 && g[150 * 320 + 269] === 15 ? g : null;
  }, 30000);

  await touchLcd(page, 84, 150);  // "ES"
  screen = await nextScreen(screen, 'the welcome screen');
  await touchLcd(page, 160, 120);  // anywhere
  screen = await nextScreen(screen, 'the grid of spaces');
  await touchLcd(page, 40, 100);  // space 1
  screen = await nextScreen(screen, 'the payment screen');
  const before = await consoleOutput(page);

  await insertCoin(page, '0');  // the 1 € coin: 10 minutes at 10 cents a minute
  await touchLcd(page, 160, 120);  // accept

  const ticket = await until('the ticket in the console pane', async () => {
    const out = (await consoleOutput(page)).slice(before.length);
    const m = out.match(/- - -[- ]*\nPlaza 1\nFin de estacionamiento: \nmar ,05\/03\/24 10:\d\d\nPago: 1,00 euros\nCambio: 0,00 euros\nCoste: 1,00 euros\n/);
    return m ? m[0] : null;
  }, 10000);

  // The coin mover accepts the coins: A on the digit and both LEDs, for one second.
  // (the digit and the LEDs read together: the A is up for a second only)
  const mover = await until('A on the drawn digit', async () => {
    const m = await coinMover(page);
    return m.segs === 'abcefg' ? m : null;
  }, 3000, 20);
  assert.equal(mover.char, 'A');
  assert.ok(mover.left && mover.right, 'both LEDs lit with the A');
  await page.screenshot({ path: path.join(ARTIFACTS, 'buy_stay.png'), fullPage: true });
  await until('the digit to go dark again', async () => (await litSegments(page)) === '', 5000);

  // The terminal's side of the console saw the same ticket.
  await until('the ticket on the serial line too', () => fs.readFileSync(sim.serialLog, 'latin1').includes(ticket), 5000);
  assert.ok(blackPixels(screen) > 0);

  // The ticket as a paper slip beside the meter, numbered, its text the console's ticket;
  // the coin mover's result in its list, with the amount the ticket says.
  const slip = await until('the ticket slip', async () => (await page.locator('#ticket-list .slip').count()) === 1, 5000);
  assert.ok(slip);
  assert.equal(await page.textContent('#ticket-list .slip pre'), ticket);
  assert.match(await page.textContent('#ticket-list .slip h3'), /Ticket 1/);
  const kept = await until('the coin mover\'s result in its list', async () => {
    const t = await page.textContent('#coin-events li:first-child');
    return t.includes('coins kept') ? t : null;
  }, 5000);
  assert.match(kept, /A coins kept — 1,00 euros \(ticket 1\)/);
});

test('a legend says what A and d mean; keys 4 to F are marked as no coins', async () => {
  const legend = await page.textContent('#legend');
  assert.match(legend, /A\s*coins kept/);
  assert.match(legend, /d\s*coins returned/);
  for (const k of ['0', '1', '2', '3']) assert.equal(await page.locator(`#key-${k}.coin`).count(), 1, `key ${k} is a coin`);
  for (const k of '456789ABCDEF') {
    assert.equal(await page.locator(`#key-${k}.not-coin`).count(), 1, `key ${k} is not marked as no coin`);
    assert.match(await page.getAttribute(`#key-${k}`, 'aria-label'), /no coin/);
  }
  // Drawn differently from the coins, not only labelled.
  const look = (k) => page.$eval(`#key-${k}`, (b) => getComputedStyle(b).borderStyle + getComputedStyle(b).backgroundColor);
  assert.notEqual(await look('4'), await look('0'));
});

test('the coin shortcuts of the keyboard drop a coin; outside a payment it is returned', async () => {
  // The welcome screen is up after the sale: a coin here is returned at once (d on the digit).
  await page.locator('#lcd').focus().catch(() => {});
  await page.keyboard.down('4');  // 0,10 €
  await sleep(200);
  await page.keyboard.up('4');
  await until('d on the drawn digit', async () => (await litSegments(page)) === 'bcdeg', 5000, 20);
  // No ticket goes with it: the list says the coins went back, without an amount, and the
  // slips stay as they were.
  await until('the return in the coin mover\'s list', async () =>
    (await page.textContent('#coin-events li:first-child')).trim().endsWith('d coins returned'), 5000);
  assert.equal(await page.locator('#ticket-list .slip').count(), 1);
});
