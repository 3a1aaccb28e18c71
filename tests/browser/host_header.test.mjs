// No other web site can use the panel through the user's browser: a request that names
// another host (as a page on a rebound DNS name would) is refused, and so is a change sent
// from a foreign origin. And the panel's port is the panel's alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { BOARDSIM, METER_ELF, usePanel, rawRequest, launchBrowser } from './harness.mjs';

let sim;
usePanel({ name: 'host_header', browser: false }, (run) => ({ sim } = run));

test('the panel answers its own names and refuses a foreign Host header', async () => {
  const ok = await rawRequest(sim.port, `GET /api/state HTTP/1.1\r\nHost: localhost:${sim.port}\r\nConnection: close\r\n\r\n`);
  assert.equal(ok.status, 200);
  assert.match(ok.text, /"time_ns"/);

  for (const host of ['evil.example', `evil.example:${sim.port}`, 'localhost.evil.example']) {
    const r = await rawRequest(sim.port, `GET /api/state HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`);
    assert.equal(r.status, 403, `Host: ${host}`);
    assert.doesNotMatch(r.text, /"time_ns"/, `state leaked to Host: ${host}`);
  }
});

test('a change from a foreign origin is refused', async () => {
  const body = '{"k":0,"down":true}';
  const r = await rawRequest(sim.port, `POST /api/key HTTP/1.1\r\nHost: 127.0.0.1:${sim.port}\r\n` +
    `Origin: http://evil.example\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`);
  assert.equal(r.status, 403);
});

test('in a real browser, a page on a name rebound to 127.0.0.1 cannot load the panel', async () => {
  // Chromium resolves evil.example to 127.0.0.1, as after a DNS rebinding.
  const browser = await launchBrowser(['--host-resolver-rules=MAP evil.example 127.0.0.1']);
  try {
    const page = await browser.newPage();
    const resp = await page.goto(`http://evil.example:${sim.port}/`);
    assert.equal(resp.status(), 403);
    assert.equal(await page.locator('#lcd').count(), 0);
    const api = await page.evaluate(async () => (await fetch('/api/state')).status);
    assert.equal(api, 403);
    // The same browser on the panel's own address gets the page.
    const own = await page.goto(sim.url);
    assert.equal(own.status(), 200);
    assert.equal(await page.locator('#lcd').count(), 1);
  } finally {
    await browser.close();
  }
});

test('a second boardsim on the same port is told the port is in use and ends with status 2', async () => {
  const r = spawnSync(BOARDSIM, [`--panel=${sim.port}`, '--serial', 'none', '--until', '1', METER_ELF],
    { encoding: 'latin1', timeout: 20000 });
  assert.equal(r.status, 2);
  assert.match(r.stderr, new RegExp(`127\\.0\\.0\\.1:${sim.port}: the port is in use`));
});
