// What the browser tests share: boardsim started with the front panel on a free port,
// Debian's Chromium (found on PATH, never downloaded) driven by playwright-core (1.61: its last
// release that runs on Node.js 18, which Debian 12 ships), and helpers
// that act on the page the way a person would: clicks on the LCD, the keypad, the console.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after as afterTests, before as beforeTests } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(new URL(import.meta.url).pathname);
const top = path.resolve(here, '../..');
export const BOARDSIM = process.env.BOARDSIM || path.join(top, 'out/boardsim');
export const METER_ELF = process.env.METER_ELF || path.join(top, 'out/meter.elf');
// The board build's test images (NAME.elf).
export const IMAGES = process.env.IMAGES_DIR || path.join(top, 'build/board/tests/images');
// Screenshots and logs of the run are kept here (the build directory, under ctest).
export const ARTIFACTS = process.env.ARTIFACT_DIR || path.join(top, 'build/host/tests/browser/artifacts');
fs.mkdirSync(ARTIFACTS, { recursive: true });

// The browser: CHROMIUM if set, else the first of the usual names on PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']) {
      const p = path.join(dir, name);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* next */ }
    }
  }
  throw new Error('no Chromium on PATH (install Debian\'s chromium: scripts/install-deps), or set CHROMIUM');
}

export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    // No background traffic: these machines have no network beyond loopback.
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...extraArgs],
  });
}

// Starts boardsim (on the meter unless `image` says otherwise) with the panel on a port of
// the system's choosing and waits for the address it prints. UART0 is not connected unless
// `serial` says so; everything it sends is logged. Returns { url, port, proc, stdout(), stop() }.
export async function startBoardsim({ args = [], name = 'run', image = METER_ELF, serial = 'none' } = {}) {
  for (const f of [BOARDSIM, image]) if (!fs.existsSync(f)) throw new Error(`${f} is missing: run make build`);
  const serialLog = path.join(ARTIFACTS, `${name}.serial.log`);
  const proc = spawn(BOARDSIM, ['--panel=0', '--serial', serial, '--serial-log', serialLog, ...args, image],
    { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  let stdout = Buffer.alloc(0);
  proc.stdout.on('data', (d) => { stdout = Buffer.concat([stdout, d]); });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`boardsim printed no panel address:\n${stderr}`)), 20000);
    proc.stderr.on('data', (d) => {
      stderr += d.toString();
      const m = stderr.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) { clearTimeout(timer); resolve(m[0]); }
    });
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`boardsim exited (${code}):\n${stderr}`)); });
  });
  const port = Number(new URL(url).port);
  return {
    url, port, proc, serialLog,
    stderr: () => stderr,
    stdout: () => stdout.toString('latin1'),
    async stop() {
      if (proc.exitCode !== null) return proc.exitCode;
      const done = new Promise((r) => proc.once('exit', (code) => r(code)));
      proc.kill('SIGINT');
      const t = setTimeout(() => proc.kill('SIGKILL'), 5000);
      const code = await done;
      clearTimeout(t);
      return code;
    },
  };
}

// One raw HTTP request, so the test decides every header (Host included).
export function rawRequest(port, text) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => s.write(text));
    let data = '';
    s.on('data', (d) => { data += d.toString('latin1'); });
    s.on('end', () => resolve({ status: Number(data.split(' ')[1]), text: data }));
    s.on('error', reject);
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until fn() returns a truthy value (polled), or fails naming what it waited for.
export async function until(what, fn, timeoutMs = 30000, everyMs = 50) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}

// ---- the page ----

// The LCD as the page draws it: grey level 0..15 per pixel, read back from the canvas. It
// comes over as one hex digit a pixel: as an array of 76,800 numbers a read took 0.4 s
// (2 s on a loaded machine), too slow to meet a screen that is up for half a second.
export async function canvasGreys(page) {
  const hex = await page.evaluate(() => {
    const c = document.getElementById('lcd');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += Math.round((255 - d[i]) / 17).toString(16);
    return s;
  });
  return Array.from(hex, (h) => parseInt(h, 16));
}

export function isBlackSquare(greys, x0, y0, size = 5) {
  for (let y = y0; y < y0 + size; y++) for (let x = x0; x < x0 + size; x++) if (greys[y * 320 + x] !== 15) return false;
  return true;
}

export function blackPixels(greys, y0 = 0, y1 = 240) {
  let n = 0;
  for (let i = y0 * 320; i < y1 * 320; i++) if (greys[i] === 15) n++;
  return n;
}

// Presses the LCD at screen pixel (x, y) with the mouse, for holdMs.
export async function touchLcd(page, x, y, holdMs = 200) {
  const box = await page.locator('#lcd').boundingBox();
  await page.mouse.move(box.x + (x + 0.5) * box.width / 320, box.y + (y + 0.5) * box.height / 240);
  await page.mouse.down();
  await sleep(holdMs);
  await page.mouse.up();
}

// Presses a keypad key (0..F) on the page for holdMs.
export async function pressKey(page, code, holdMs = 200) {
  const b = page.locator(`#key-${code}`);
  const box = await b.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await sleep(holdMs);
  await page.mouse.up();
}

// The credit the payment screen shows, its figures' pixels ("1, 0" of "1, 0 euros"): they
// change only when the meter has counted a coin.
function creditShown(greys) {
  const px = [];
  for (let y = 130; y < 145; y++) for (let x = 145; x < 195; x++) px.push(greys[y * 320 + x]);
  return px.join('');
}

// Drops a coin (key 0..3) on the payment screen and waits until the screen shows the new
// credit. The press reaches the board some time after the page, and a touch that accepts
// before the meter has counted the coin finds the credit short and returns the coins.
export async function insertCoin(page, code, holdMs = 200) {
  const before = creditShown(await canvasGreys(page));
  await pressKey(page, code, holdMs);
  await until(`the credit shown to change after the coin of key ${code}`,
    async () => creditShown(await canvasGreys(page)) !== before, 10000, 20);
}

// The touch calibration at power-up, done on the page: each of the three marks is touched
// at its centre once it is drawn (the marks stay up until the calibration ends). A refused
// calibration starts again with the first mark alone; an accepted one goes on to the
// operator dialogue on the console.
export async function calibrate(page) {
  const marks = [[0, 0, 2, 2], [315, 235, 317, 237], [158, 118, 160, 120]];
  for (let attempt = 1; attempt <= 3; attempt++) {
    for (const [x0, y0, cx, cy] of marks) {
      await until(`the calibration mark at (${x0}, ${y0})`, async () => isBlackSquare(await canvasGreys(page), x0, y0), 120000);
      await touchLcd(page, cx, cy, 250);
    }
    const outcome = await until('the calibration to be accepted or refused', async () => {
      if ((await consoleOutput(page)).includes('AJUSTES DEL SISTEMA')) return 'accepted';
      const g = await canvasGreys(page);
      return isBlackSquare(g, 0, 0) && !isBlackSquare(g, 158, 118) ? 'refused' : null;
    }, 120000);
    if (outcome === 'accepted') return;
  }
  throw new Error('the calibration was refused three times');
}

// The console pane's output only (what the board sent, not the lines typed on the page).
export async function consoleOutput(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('#console-out .out')).map((s) => s.textContent).join(''));
}

export async function typeLine(page, text) {
  await page.fill('#console-in', text);
  await page.press('#console-in', 'Enter');
}

// Answers the operator dialogue through the console pane: each answer is typed once its
// question has appeared after the previous one.
export async function answerDialogue(page, qa) {
  let pos = 0;
  for (const [question, answer] of qa) {
    pos = await until(`the question ${JSON.stringify(question)}`, async () => {
      const i = (await consoleOutput(page)).indexOf(question, pos);
      return i >= 0 ? i + question.length : 0;
    }, 60000);
    await typeLine(page, String(answer));
  }
}

// Every weekday open 08:00 to 20:00; 10 cents a minute, stays of 5 to 60 minutes, 8 spaces;
// Tuesday 5 March 2024, 10:00:00.
export const OPERATOR_ANSWERS = [
  ...Array.from({ length: 7 }, () => [
    ['(Si: 0/No: 1): \n', 1],
    ['Introduzca la hora de apertura: \nHora: ', 8], ['Minuto: ', 0],
    ['Introduzca la hora de cierre: \nHora: ', 20], ['Minuto: ', 0],
  ]).flat(),
  ['Precio por minuto (en centimos): ', 10],
  ['Estancia minima (en minutos): ', 5],
  ['Estancia maxima (en minutos): ', 60],
  ['(max 8): ', 8],
  ['  - Dia de la semana (1 (dom) - 7 (sab): ', 3],
  ['  - Dia: ', 5],
  ['  - Mes: ', 3],
  ['  - Año (2 digitos): ', 24],
  ['  - Hora: ', 10],
  ['  - Minuto: ', 0],
  ['  - Segundo: ', 0],
];

export async function openPanel(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="1"]', { timeout: 20000 });
  return page;
}

// The coin mover as the page shows it, read at once: the segments lit on the digit as a
// sorted string ("abcefg" for A), the glyph the page names, and the two LEDs.
export async function coinMover(page) {
  return page.evaluate(() => ({
    segs: Array.from(document.querySelectorAll('#digit .seg.lit')).map((e) => e.dataset.seg).sort().join(''),
    char: document.getElementById('digit').dataset.char,
    left: document.getElementById('led-left').classList.contains('on'),
    right: document.getElementById('led-right').classList.contains('on'),
  }));
}

export async function litSegments(page) {
  return (await coinMover(page)).segs;
}

// ---- runs started by a script: calibration and the operator dialogue done by boardsim ----

// Calibrates and answers the dialogue from fixtures/operator.answers (10 cents a minute,
// stays of 5 to 60 minutes, 8 spaces, Tuesday 5 March 2024 10:00), then says "ready".
export const START_SCENARIO = path.join(here, 'fixtures/start.scenario');

export async function untilReady(sim, timeoutMs = 120000) {
  await until('the start script to be done', () => /^ready$/m.test(sim.stderr()), timeoutMs);
}

// What a test file's tests work on, started before them and stopped after them: boardsim
// (startBoardsim's options; `started`: on the start script, its "ready" waited for), Chromium
// (unless `browser` is false) and the panel opened in it (unless `page` is false). `use` gets
// { sim, browser, page } once they are up, before the first test.
export function usePanel({ started = false, browser = true, page = browser, ...options }, use) {
  const run = {};
  if (started) options.args = ['--script-then-continue', START_SCENARIO, ...(options.args || [])];
  beforeTests(async () => {
    run.sim = await startBoardsim(options);
    if (browser) run.browser = await launchBrowser();
    if (page) run.page = await openPanel(run.browser, run.sim.url);
    if (started) await untilReady(run.sim);
    await use(run);
  });
  afterTests(async () => {
    await run.browser?.close();
    await run.sim?.stop();
  });
}

// GET /api/state from the test itself (not the page).
export async function boardState(sim) {
  const r = await fetch(`${sim.url}api/state?since=999999999`);
  if (!r.ok) throw new Error(`/api/state: ${r.status}`);
  return r.json();
}

export async function postJson(sim, what, body) {
  const r = await fetch(`${sim.url}api/${what}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  if (!r.ok) throw new Error(`/api/${what}: ${r.status} ${await r.text()}`);
  return r;
}

// The pixels of space n's cell in the grid of spaces (its number, or the X of an occupied one).
export function gridCell(greys, n) {
  const i = n - 1, x0 = 32 + 80 * (i % 4), y0 = 116 + 60 * Math.floor(i / 4);
  const cell = [];
  for (let y = y0; y < y0 + 32; y++) for (let x = x0; x < x0 + 16; x++) cell.push(greys[y * 320 + x]);
  return cell.join('');
}

// Waits for the LCD (below the clock line) to change from `before` and settle.
export async function nextScreen(page, before, what, timeoutMs = 15000) {
  const same = (a, b) => { for (let i = 17 * 320; i < 240 * 320; i++) if (a[i] !== b[i]) return false; return true; };
  await until(what, async () => !same(await canvasGreys(page), before), timeoutMs);
  await sleep(300);  // the screen may be drawn in more than one run of the dialogue
  return canvasGreys(page);
}

export async function languageScreen(page, timeoutMs = 30000) {
  return until('the language screen', async () => {
    const g = await canvasGreys(page);
    return g[150 * 320 + 29] === 15 && g[150 * 320 + 269] === 15 ? g : null;
  }, timeoutMs);
}
