// The console on the terminal works beside the console pane: both see everything UART0 sends,
// and the operator may answer from either, one line here, the next there.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import {
  startBoardsim, launchBrowser, openPanel, calibrate, consoleOutput, typeLine, OPERATOR_ANSWERS, until,
} from './harness.mjs';

let sim, browser, page;
before(async () => {
  sim = await startBoardsim({ name: 'terminal_and_panel', serial: 'stdio' });
  browser = await launchBrowser();
  page = await openPanel(browser, sim.url);
});
after(async () => {
  await browser?.close();
  await sim?.stop();
});

test('answers typed alternately on the terminal and in the pane; both show the same output', async () => {
  await calibrate(page);
  let pos = 0;
  for (const [i, [question, answer]] of OPERATOR_ANSWERS.entries()) {
    pos = await until(`the question ${JSON.stringify(question)} on the terminal`, async () => {
      const at = sim.stdout().indexOf(question, pos);
      return at >= 0 ? at + question.length : 0;
    }, 60000);
    if (i % 2 === 0) sim.proc.stdin.write(`${answer}\n`);
    else await typeLine(page, String(answer));
  }
  // The dialogue is over when the clock line is drawn; by then every byte has gone out.
  await until('the last question in the pane', async () => (await consoleOutput(page)).includes('  - Segundo: '), 30000);
  await until('the pane and the terminal to agree', async () => (await consoleOutput(page)) === sim.stdout(), 10000);
  assert.match(sim.stdout(), /Año \(2 digitos\)/);
});
