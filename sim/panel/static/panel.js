// The front panel page: polls boardsim for what the board shows and sends the user's
// touches, keys and typed lines. No build step: plain script, served as it stands.
'use strict';

const W = 320, H = 240;
const POLL_MS = 25;       // the page is at most this much behind the published state, plus two fetches
// The console pane keeps this much of the output; older text scrolls away.
const CONSOLE_KEEP_CHARS = 400000;

// Latch bit of each segment (active low: a 0 bit lights it).
const SEG_BITS = { a: 7, b: 6, c: 5, dp: 4, d: 3, e: 2, g: 1, f: 0 };
// The keypad as the board lays it out: one row per scan row, the first one the coin acceptor.
const COINS = ['1 €', '0,50 €', '0,20 €', '0,10 €'];
// Keyboard shortcuts for the coins: the digit keys 1..4, left to right along the first row.
const COIN_SHORTCUTS = { '1': 0, '2': 1, '3': 2, '4': 3 };

// ---- requests, sent one after another so a release never overtakes its press ----
let sendChain = Promise.resolve();
function post(path, body) {
  sendChain = sendChain.then(() => fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  }).then(async (r) => {
    if (!r.ok) {
      let msg = r.statusText;
      try { msg = (await r.json()).error || msg; } catch (_) { /* not JSON */ }
      noteConsole(`[panel: ${path} refused: ${msg}]`);
    }
  }).catch(() => noteConsole(`[panel: boardsim did not answer ${path}]`)));
  return sendChain;
}

// A touch or key held from the page: one press, one release. (boardsim makes every press
// last long enough on the board for the meter to see it, so a quick click counts.)
function makeHold(send) {
  let isDown = false;
  return {
    press(...args) { isDown = true; send(true, ...args); },
    release() { if (isDown) { isDown = false; send(false); } },
    get down() { return isDown; },
  };
}

// ---- LCD ----
const lcd = document.getElementById('lcd');
const ctx = lcd.getContext('2d');
const image = ctx.createImageData(W, H);
const GREYS = Array.from({ length: 16 }, (_, g) => 255 - 17 * g);  // 0 white .. 15 black

function drawFrame(buf) {
  const px = new Uint8Array(buf);
  if (px.length !== W * H) return;
  const d = image.data;
  for (let i = 0, j = 0; i < px.length; i++, j += 4) {
    const v = GREYS[px[i] & 15];
    d[j] = v; d[j + 1] = v; d[j + 2] = v; d[j + 3] = 255;
  }
  ctx.putImageData(image, 0, 0);
}

function lcdPixel(ev) {
  const r = lcd.getBoundingClientRect();
  const x = Math.floor((ev.clientX - r.left) * W / r.width);
  const y = Math.floor((ev.clientY - r.top) * H / r.height);
  return [Math.min(W - 1, Math.max(0, x)), Math.min(H - 1, Math.max(0, y))];
}

// A ring where the screen is pressed, while it is held.
const ring = document.getElementById('press-ring');
const touch = makeHold((down, x, y) => post('/api/touch', down ? { x, y, down } : { down }));
lcd.addEventListener('pointerdown', (ev) => {
  if (ev.button !== 0 || touch.down) return;
  ev.preventDefault();
  lcd.setPointerCapture(ev.pointerId);
  const [x, y] = lcdPixel(ev);
  lcd.dataset.pressed = `${x},${y}`;
  const r = lcd.getBoundingClientRect();
  ring.style.left = `${lcd.offsetLeft + (x + 0.5) * r.width / W}px`;
  ring.style.top = `${lcd.offsetTop + (y + 0.5) * r.height / H}px`;
  ring.hidden = false;
  touch.press(x, y);
});
for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
  lcd.addEventListener(type, () => { delete lcd.dataset.pressed; ring.hidden = true; touch.release(); });
}

// ---- keypad ----
const keypad = document.getElementById('keypad');
const keyHolds = [];
for (let k = 0; k < 16; k++) {
  const code = k.toString(16).toUpperCase();
  const b = document.createElement('button');
  b.type = 'button';
  b.id = `key-${code}`;
  b.dataset.key = code;
  if (k < 4) {
    b.classList.add('coin');
    b.innerHTML = `<span class="label">${COINS[k]}</span><span class="code">key ${code}</span>`;
    b.title = `coin of ${COINS[k]} (keyboard ${Object.keys(COIN_SHORTCUTS)[k]})`;
  } else {
    b.innerHTML = `<span class="label">${code}</span>`;
  }
  const hold = makeHold((down) => post('/api/key', { k, down }));
  keyHolds.push(hold);
  b.addEventListener('pointerdown', (ev) => {
    if (ev.button !== 0 || hold.down) return;
    b.setPointerCapture(ev.pointerId);
    b.classList.add('held');
    hold.press();
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    b.addEventListener(type, () => { b.classList.remove('held'); hold.release(); });
  }
  // Enter or Space on a focused key: a press and a release (boardsim holds it long enough).
  b.addEventListener('click', (ev) => { if (ev.detail === 0 && !hold.down) { hold.press(); hold.release(); } });
  keypad.appendChild(b);
}

function typingInConsole(ev) {
  const t = ev.target;
  return t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable);
}
document.addEventListener('keydown', (ev) => {
  const k = COIN_SHORTCUTS[ev.key];
  if (k === undefined || ev.repeat || ev.ctrlKey || ev.altKey || ev.metaKey || typingInConsole(ev)) return;
  ev.preventDefault();
  if (keyHolds[k].down) return;
  document.getElementById(`key-${k}`).classList.add('held');
  keyHolds[k].press();
});
document.addEventListener('keyup', (ev) => {
  const k = COIN_SHORTCUTS[ev.key];
  if (k === undefined) return;
  document.getElementById(`key-${k}`).classList.remove('held');
  keyHolds[k].release();
});
window.addEventListener('blur', () => {
  // Keys released while the window had no focus would otherwise stay held.
  for (const [i, h] of keyHolds.entries()) { document.getElementById(`key-${i.toString(16).toUpperCase()}`).classList.remove('held'); h.release(); }
  touch.release();
});

// ---- coin mover: digit and LEDs ----
const segEls = Array.from(document.querySelectorAll('#digit .seg'));
const digit = document.getElementById('digit');
function drawIndicators(s) {
  for (const el of segEls) el.classList.toggle('lit', ((s.segs.latch >> SEG_BITS[el.dataset.seg]) & 1) === 0);
  digit.dataset.char = s.segs.char;
  digit.setAttribute('aria-label', `seven-segment digit: ${s.segs.char === ' ' ? 'dark' : s.segs.char}`);
  document.getElementById('led-left').classList.toggle('on', s.leds.left);
  document.getElementById('led-right').classList.toggle('on', s.leds.right);
}

// ---- console ----
const out = document.getElementById('console-out');
let consoleNext = 0;
function atBottom() { return out.scrollHeight - out.scrollTop - out.clientHeight < 8; }
function appendConsole(node) {
  const stick = atBottom();
  out.appendChild(node);
  if (out.textContent.length > CONSOLE_KEEP_CHARS) {
    while (out.firstChild && out.textContent.length > CONSOLE_KEEP_CHARS * 0.8) out.removeChild(out.firstChild);
  }
  if (stick) out.scrollTop = out.scrollHeight;
}
function noteConsole(text, cls = 'note') {
  const s = document.createElement('span');
  s.className = cls;
  s.textContent = text;
  appendConsole(s);
}
function takeConsole(c) {
  if (c.from > consoleNext) noteConsole(`[… ${c.from - consoleNext} bytes of older output dropped …]\n`);
  // The server sends the bytes as their Latin-1 characters already, so ñ (0xF1) shows as ñ.
  if (c.text) {
    const s = document.createElement('span');
    s.className = 'out';
    s.textContent = c.text;
    appendConsole(s);
  }
  consoleNext = c.next;
}

const form = document.getElementById('console-form');
const input = document.getElementById('console-in');
form.addEventListener('submit', (ev) => {
  ev.preventDefault();
  const line = input.value;
  input.value = '';
  // The meter does not echo: show what was sent, as the terminal does.
  noteConsole(line + '\n', 'typed');
  post('/api/serial', { text: line + '\n' });
});

// ---- status ----
function fmtTime(ns) {
  const ms = Math.floor(ns / 1e6);
  const h = Math.floor(ms / 3600000), m = Math.floor(ms / 60000) % 60, s = Math.floor(ms / 1000) % 60;
  const pad = (v, n = 2) => String(v).padStart(n, '0');
  return `${pad(h)}:${pad(m)}:${pad(s)}.${pad(ms % 1000, 3)}`;
}
const runState = document.getElementById('run-state');
function drawStatus(s) {
  document.getElementById('vtime').textContent = fmtTime(s.time_ns);
  document.getElementById('speed').textContent = s.speed > 0 ? `×${s.speed.toFixed(2)}` : '—';
  runState.textContent = s.running ? 'running' : `stopped: ${s.halt || 'the run has ended'}`;
  runState.className = s.running ? 'ok' : 'bad';
}

// ---- the poll loop ----
let frameSeq = -1;
async function poll() {
  try {
    const r = await fetch(`/api/state?since=${consoleNext}`);
    if (!r.ok) throw new Error(r.statusText);
    const s = await r.json();
    if (s.frame_seq !== frameSeq) {
      const f = await fetch('/api/frame');
      if (f.ok) {
        drawFrame(await f.arrayBuffer());
        frameSeq = Number(f.headers.get('X-Frame-Seq'));
        lcd.dataset.seq = String(frameSeq);
      }
    }
    drawIndicators(s);
    drawStatus(s);
    takeConsole(s.console);
    document.body.dataset.ready = '1';
    setTimeout(poll, s.console.more ? 0 : POLL_MS);
  } catch (_) {
    runState.textContent = 'boardsim is not answering';
    runState.className = 'bad';
    setTimeout(poll, 500);
  }
}
poll();
