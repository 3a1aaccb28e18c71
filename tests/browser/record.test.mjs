// The Record button: what the user does on the page (touches with their hold time, coins,
// a typed line) is saved as a scenario script that `boardsim --script` replays from power-on
// to the same console output, byte for byte, and the same final screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  ARTIFACTS, BOARDSIM, METER_ELF, START_SCENARIO, usePanel, boardState,
  touchLcd, pressKey, typeLine, consoleOutput, canvasGreys, nextScreen, languageScreen, until, sleep,
} from './harness.mjs';

let sim, page;
usePanel({ name: 'record', started: true }, (run) => ({ sim, page } = run));

test('a recorded session replays to the same console output and the same final screen', async () => {
  let screen = await languageScreen(page);
  await page.click('#record');
  await until('the recording to start', async () => (await page.getAttribute('#record', 'aria-pressed')) === 'true', 5000);

  await touchLcd(page, 84, 150, 300);  // ES
  screen = await nextScreen(page, screen, 'the welcome screen');
  await typeLine(page, 'hola');  // the meter reads nothing now, but the line is on the line
  await touchLcd(page, 160, 120);
  screen = await nextScreen(page, screen, 'the grid of spaces');
  await touchLcd(page, 120, 100, 400);  // space 2
  screen = await nextScreen(page, screen, 'the payment screen');
  await pressKey(page, '0');
  await sleep(300);
  await pressKey(page, '2', 150);
  await sleep(300);
  await touchLcd(page, 160, 120);  // accept
  await until('the ticket', async () => (await consoleOutput(page)).includes('Plaza 2\n'), 10000);
  await sleep(1500);  // the coin mover's second

  await page.click('#pause');
  await until('the board to stand still', async () => (await boardState(sim)).paused, 5000);
  await page.click('#record');
  const script = await until('the recording', () => page.evaluate(() => window.lastRecording), 10000);
  assert.equal(await page.getAttribute('#record', 'aria-pressed'), 'false');
  assert.match(script, /^# Recorded by boardsim/);
  assert.match(script, /# ---- the recording starts here ----\n/);
  assert.match(script, /\ntouch 120 100 hold 0\.[345]\d*s\n/, "the hold time of the touch on space 2 (about 400 ms)");
  assert.match(script, /\ntype "hola\\n"\n/);
  assert.match(script, /\nkey 0 hold /);
  assert.ok(!fs.readFileSync(sim.serialLog).includes('hola'), 'the meter echoed nothing');

  // What the paused board shows now: the end of the recording.
  const recorded = path.join(ARTIFACTS, 'record.scenario');
  const finalPng = path.join(ARTIFACTS, 'record.final.png');
  fs.writeFileSync(finalPng, Buffer.from(await (await fetch(`${sim.url}api/screenshot.png`)).arrayBuffer()));
  fs.writeFileSync(recorded, `${script}expect-screen record.final.png\n`);
  const replayLog = path.join(ARTIFACTS, 'record.replay.log');
  const r = spawnSync(BOARDSIM, ['--fast', '--serial', 'none', '--serial-log', replayLog, '--script', recorded, METER_ELF],
    { encoding: 'latin1', timeout: 120000 });
  assert.equal(r.status, 0, `the replay failed: ${r.stderr}`);
  const a = fs.readFileSync(sim.serialLog), b = fs.readFileSync(replayLog);
  assert.ok(a.length > 1000 && a.equals(b), `the replay's console output differs (${a.length} and ${b.length} bytes)`);
});
