// The console on the terminal works beside the console pane: both see everything UART0 sends,
// and the operator may answer from either, one line here, the next there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usePanel, calibrate, consoleOutput, typeLine, OPERATOR_ANSWERS, until,
} from './harness.mjs';

let sim, page;
usePanel({ name: 'terminal_and_panel', serial: 'stdio' }, (run) => ({ sim, page } = run));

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
  // The pane shows each answer after its question, whoever typed it, marked with where it
  // was typed (the terminal's own echo is the terminal's; its stdout here is a pipe and gets
  // the board's bytes alone).
  const typed = await until('every answer in the pane', async () => {
    const t = await page.$$eval('#console-out .typed', (s) => s.map((e) => [e.textContent, e.dataset.by]));
    return t.length === OPERATOR_ANSWERS.length ? t : null;
  }, 5000);
  for (const [i, [, answer]] of OPERATOR_ANSWERS.entries())
    assert.deepEqual(typed[i], [`${answer}\n`, i % 2 === 0 ? 'terminal' : 'panel'], `answer ${i}`);
  const pane = await page.textContent('#console-out');
  assert.ok(pane.includes('Introduce el numero de plazas disponibles (max 8): 8\n'), 'the answer follows its question');
});
