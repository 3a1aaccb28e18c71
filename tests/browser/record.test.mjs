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
  touchLcd, insertCoin, typeLine, consoleOutput, canvasGreys, nextScreen, languageScreen, until, sleep,
} from './harness.mjs';

// The board's events: when each touch was pressed and released, in virtual time.
const EVENTS = path.join(ARTIFACTS, 'record.events.jsonl');
let sim, page;
usePanel({ name: 'record', started: true, args: ['--events', EVENTS] }, (run) => ({ sim, page } = run));

// A script's time ("150ms", "2s", "0.401234567s") in nanoseconds.
function scriptNs(t) {
  const m = t.match(/^(\d+)(?:\.(\d{1,9}))?(ms|s)$/);
  assert.ok(m, `not a script time: ${t}`);
  const ns = BigInt(m[1]) * (m[3] === 'ms' ? 1000000n : 1000000000n) + BigInt((m[2] || '').padEnd(9, '0'));
  return Number(ns);
}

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
  await insertCoin(page, '0');
  await insertCoin(page, '2', 150);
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
  const hold = script.match(/\ntouch 120 100 hold (\S+)\n/);
  assert.ok(hold, 'the touch on space 2 is not in the recording with its hold time');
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

  // The hold recorded is the one the board saw, from the press to the release in its events
  // (held 400 ms on the page: a board that falls behind the wall clock sees less of it).
  await sim.stop();
  const events = fs.readFileSync(EVENTS, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  const press = events.findIndex((e) => e.source === 'touch' && e.value.x === 120 && e.value.y === 100);
  assert.ok(press >= 0, 'the board saw no touch on space 2');
  const release = events.slice(press + 1).find((e) => e.source === 'release' || e.source === 'touch');
  assert.equal(release?.source, 'release', 'the touch on space 2 was not released before the next one');
  assert.equal(scriptNs(hold[1]), release.t_ns - events[press].t_ns,
    `the recording holds the touch on space 2 for ${hold[1]}; the board saw it held ${(release.t_ns - events[press].t_ns) / 1e9} s`);
});
