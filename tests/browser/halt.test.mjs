// A firmware that halts in a fatal handler: the page says the run has stopped and why, the
// digit shows the three bars and the console the fatal message; boardsim keeps the panel up
// (taking no more input) until Ctrl-C, then ends with the halt's exit status 3.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { IMAGES, usePanel, openPanel, consoleOutput, litSegments, rawRequest, until, sleep } from './harness.mjs';

let sim, browser;
usePanel({ name: 'halt', image: path.join(IMAGES, 'fatal_timer3.elf'), page: false }, (run) => ({ sim, browser } = run));

test('a fatal halt is shown on the page and the panel stays up until Ctrl-C', async () => {
  const page = await openPanel(browser, sim.url);
  await until('the fatal message in the console pane', async () =>
    (await consoleOutput(page)).includes('\n\n*** ERROR FATAL: ejecutando isr_TIMER3_dummy'), 60000);
  await until('the page to say the run stopped', async () =>
    /^stopped: .*halted/.test(await page.textContent('#run-state')), 30000);
  assert.equal(await litSegments(page), 'adg', 'the three bars: top, middle and bottom');

  await sleep(1000);
  assert.equal(sim.proc.exitCode, null, 'boardsim ended instead of keeping its panel up');
  const body = '{"k":0,"down":true}';
  const r = await rawRequest(sim.port, `POST /api/key HTTP/1.1\r\nHost: 127.0.0.1:${sim.port}\r\n` +
    `Content-Type: application/json\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`);
  assert.equal(r.status, 409, 'input taken after the run ended');

  assert.equal(await sim.stop(), 3);
});
