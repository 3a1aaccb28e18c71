// A line typed in the console pane while the serial line still holds a few kB is refused
// (429): the pane says so and the line goes back into the box, to be sent again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { usePanel, boardState, typeLine, until, IMAGES } from './harness.mjs';

// tick100 ends idle and never reads UART0: what is typed stays on the line.
let sim, page;
usePanel({ name: 'serial_busy', image: path.join(IMAGES, 'tick100.elf') }, (run) => ({ sim, page } = run));

test('a line the busy serial line cannot take is told and kept in the box', async () => {
  // The line sends about 11.5 kB a second of virtual time: running, it could send the first
  // lines before a slow browser has typed the third. Paused, it sends nothing meanwhile.
  await page.click('#pause');
  await until('the board to stand still', async () => (await boardState(sim)).paused, 5000);
  const line = 'x'.repeat(4000);
  // Two such lines are taken (8 kB waiting); the third is refused.
  await typeLine(page, line);
  await typeLine(page, line);
  await typeLine(page, line + 'third');
  const pane = () => page.evaluate(() => document.getElementById('console-out').textContent);
  await until('the refusal in the pane', async () =>
    (await pane()).includes('[panel: /api/serial refused: the serial line is still sending'), 10000);
  assert.equal(await page.inputValue('#console-in'), line + 'third');
});
