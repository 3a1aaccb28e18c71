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
function post(path, body, onRefused) {
  sendChain = sendChain.then(() => fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  }).then(async (r) => {
    if (!r.ok) {
      let msg = r.statusText;
      try { msg = (await r.json()).error || msg; } catch (_) { /* not JSON */ }
      noteConsole(`[panel: ${path} refused: ${msg}]`);
      if (onRefused) onRefused(r.status);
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
    b.classList.add('not-coin');
    b.innerHTML = `<span class="label">${code}</span><span class="code">no coin</span>`;
    b.title = `key ${code}: no coin (the meter ignores it)`;
    b.setAttribute('aria-label', `key ${code}, no coin`);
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
function appendOut(text) {
  if (!text) return;
  const s = document.createElement('span');
  s.className = 'out';
  s.textContent = text;
  appendConsole(s);
}
const TYPED_BY = { script: 'typed by the script', panel: 'typed in this pane', terminal: 'typed on the terminal' };
// The console's text, with the lines typed into UART0 (from anywhere) shown where they went,
// as a terminal's local echo would show them.
function takeConsole(c, typed) {
  if (c.from > consoleNext) {
    noteConsole(`[… ${c.from - consoleNext} bytes of older output dropped …]\n`);
    outText = '';
    outBase = c.from;
  }
  // The server sends the bytes as their Latin-1 characters already, so ñ (0xF1) shows as ñ.
  let text = c.text, pos = c.from;
  for (const t of typed) {
    const cut = Math.max(0, Math.min(text.length, t.at - pos));
    appendOut(text.slice(0, cut));
    text = text.slice(cut);
    pos += cut;
    noteConsole(t.text, 'typed');
    out.lastChild.title = TYPED_BY[t.by] || 'typed';
    out.lastChild.dataset.by = t.by;
  }
  appendOut(text);
  outText += c.text;
  consoleNext = c.next;
  findTickets();
}

const form = document.getElementById('console-form');
const input = document.getElementById('console-in');
form.addEventListener('submit', (ev) => {
  ev.preventDefault();
  const line = input.value;
  input.value = '';
  // The meter does not echo: boardsim shows the line in the console where it went, as the
  // terminal does. A line the serial line cannot take yet (429) goes back into the box, to be
  // sent again.
  post('/api/serial', { text: line + '\n' }, (status) => {
    if (status === 429 && input.value === '') input.value = line;
  });
});

// ---- tickets: every ticket the console prints, as a paper slip, newest first ----
// What the board sent, from console position outBase on (the page's own copy, for tickets).
let outText = '', outBase = 0, scanFrom = 0;
const tickets = [];  // { n, at, text, payment, change }
const TICKET_RE = /\n((?:- ){25}-\n(?:Plaza|Place) (\d+)\n(?:Fin de estacionamiento|End of parking): \n[^\n]*\n(?:Pago|Payment): ([^\n]*)\n(?:Cambio|Change): ([^\n]*)\n(?:Coste|Cost): [^\n]*\n)/g;
const ticketList = document.getElementById('ticket-list');
function findTickets() {
  TICKET_RE.lastIndex = scanFrom;
  let m, end = scanFrom;
  while ((m = TICKET_RE.exec(outText)) !== null) {
    tickets.push({ n: tickets.length + 1, at: outBase + m.index, text: m[1], payment: m[3], change: m[4] });
    addSlip(tickets[tickets.length - 1]);
    end = TICKET_RE.lastIndex;
  }
  // A ticket being printed may still be coming: look again from a little before the end.
  scanFrom = Math.max(end, outText.length - 400);
  if (outText.length > CONSOLE_KEEP_CHARS) {
    const drop = outText.length - CONSOLE_KEEP_CHARS / 2;
    outText = outText.slice(drop);
    outBase += drop;
    scanFrom = Math.max(0, scanFrom - drop);
  }
}
function addSlip(t) {
  ticketList.querySelector('.empty')?.remove();
  const li = document.createElement('li');
  li.className = 'slip';
  li.id = `ticket-${t.n}`;
  li.dataset.n = String(t.n);
  const h = document.createElement('h3');
  h.innerHTML = `<span>Ticket ${t.n}</span>`;
  const copy = document.createElement('button');
  copy.type = 'button';
  copy.textContent = 'Copy';
  copy.title = 'Copy the ticket\'s text';
  copy.addEventListener('click', () => {
    navigator.clipboard?.writeText(t.text).then(() => { copy.textContent = 'Copied'; }, () => selectText(pre));
  });
  h.appendChild(copy);
  const pre = document.createElement('pre');
  pre.className = 'slip-text';
  pre.textContent = t.text;
  li.append(h, pre);
  ticketList.prepend(li);
  drawCoinEvents();
}
function selectText(el) {
  const r = document.createRange();
  r.selectNodeContents(el);
  const sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(r);
}

// ---- the coin mover's results: A (kept) or d (returned), with the ticket's amount ----
const digitChanges = [];  // { at, time_ns, shows }
let digitsNext = 0;
const coinEvents = document.getElementById('coin-events');
// The coin mover runs just before the ticket printer: a sale's result is the last one shown
// before its ticket starts (the meter prints nothing between them).
function saleResults() {
  const of = new Map();
  for (const t of tickets) {
    let best = null;
    for (const ev of digitChanges)
      if ((ev.shows === 'A' || ev.shows === 'd') && ev.at <= t.at && t.at - ev.at <= 64 && (!best || ev.time_ns > best.time_ns)) best = ev;
    if (best) of.set(best, t);
  }
  return of;
}
function drawCoinEvents() {
  const items = [];
  const sales = saleResults();
  for (const ev of digitChanges) {
    if (ev.shows !== 'A' && ev.shows !== 'd') continue;
    const t = sales.get(ev);
    let what = ev.shows === 'A' ? 'coins kept' : 'coins returned';
    if (t && ev.shows === 'A') what += ` — ${t.payment} (ticket ${t.n})`;
    if (t && ev.shows === 'd') what += ` — change ${t.change} (ticket ${t.n})`;
    items.push({ ev, what });
  }
  coinEvents.replaceChildren(...items.reverse().map(({ ev, what }) => {
    const li = document.createElement('li');
    li.className = ev.shows === 'A' ? 'kept' : 'returned';
    li.innerHTML = `<span class="when"></span><b class="glyph"></b> <span class="what"></span>`;
    li.querySelector('.when').textContent = fmtTime(ev.time_ns).slice(0, 8);
    li.querySelector('.glyph').textContent = ev.shows;
    li.querySelector('.what').textContent = what;
    return li;
  }));
  if (!items.length) coinEvents.innerHTML = '<li class="empty">Nothing yet.</li>';
}
function takeDigits(d) {
  if (!d.changes.length) return;
  digitChanges.push(...d.changes);
  if (digitChanges.length > 2000) digitChanges.splice(0, digitChanges.length - 2000);
  digitsNext = d.next;
  drawCoinEvents();
}

// ---- time control, reset and recording ----
const pauseBtn = document.getElementById('pause');
const timeState = document.getElementById('time-state');
const cancelBtn = document.getElementById('advance-cancel');
const recordBtn = document.getElementById('record');
const recordLink = document.getElementById('record-link');
let lastState = null;
pauseBtn.addEventListener('click', () => post('/api/time', { paused: !(lastState && lastState.paused) }));
for (const b of document.querySelectorAll('#time-control .speed'))
  b.addEventListener('click', () => post('/api/time', { speed: Number(b.dataset.speed) }));
for (const b of document.querySelectorAll('#time-control .advance'))
  b.addEventListener('click', () => post('/api/time', { advance: b.dataset.advance === 'midnight' ? 'midnight' : Number(b.dataset.advance) }));
cancelBtn.addEventListener('click', () => post('/api/time', { advance: 'cancel' }));
document.getElementById('reset').addEventListener('click', () => post('/api/reset', {}));
// The last recording's script, for whoever wants it (the download link has it too).
window.lastRecording = null;
recordBtn.addEventListener('click', async () => {
  const on = recordBtn.getAttribute('aria-pressed') !== 'true';
  await sendChain;
  const r = await fetch('/api/record', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ on }) });
  if (!r.ok) {
    let msg = r.statusText;
    try { msg = (await r.json()).error || msg; } catch (_) { /* not JSON */ }
    noteConsole(`[panel: recording refused: ${msg}]\n`);
    return;
  }
  recordBtn.setAttribute('aria-pressed', String(on));
  recordBtn.textContent = on ? 'Stop recording' : 'Record';
  if (on) return;
  const { script } = await r.json();
  window.lastRecording = script;
  const stamp = new Date().toISOString().slice(0, 19).replace(/[-:]/g, '').replace('T', '-');
  if (recordLink.href) URL.revokeObjectURL(recordLink.href);
  recordLink.href = URL.createObjectURL(new Blob([script], { type: 'text/plain' }));
  recordLink.download = `meter-session-${stamp}.scenario`;
  recordLink.textContent = 'Save the recording';
  recordLink.hidden = false;
  recordLink.click();
});
function fmtLeft(ns) {
  const s = Math.ceil(ns / 1e9);
  const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, sec = s % 60;
  return h ? `${h} h ${String(m).padStart(2, '0')} min` : m ? `${m} min ${String(sec).padStart(2, '0')} s` : `${sec} s`;
}
function drawTimeControl(s) {
  document.getElementById('time-control').hidden = !s.controls;
  if (!s.controls) return;
  pauseBtn.setAttribute('aria-pressed', String(s.paused));
  pauseBtn.textContent = s.paused ? 'Resume' : 'Pause';
  for (const b of document.querySelectorAll('#time-control .speed'))
    b.setAttribute('aria-pressed', String(Number(b.dataset.speed) === s.speed_setting));
  const advancing = s.advance_left_ns !== null;
  cancelBtn.hidden = !advancing;
  const speedText = s.speed_setting > 0 ? `×${s.speed_setting}` : 'as fast as possible';
  timeState.textContent = advancing ? `advancing: ${fmtLeft(s.advance_left_ns)} to go` : s.paused ? 'paused' : speedText;
  document.body.dataset.paused = String(s.paused);
}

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
  document.getElementById('clock').textContent = s.clock || '—';
  document.getElementById('speed').textContent = s.speed > 0 ? `×${s.speed.toFixed(2)}` : '—';
  runState.textContent = s.running ? 'running' : `stopped: ${s.halt || 'the run has ended'}`;
  runState.className = s.running ? 'ok' : 'bad';
}

// ---- the poll loop ----
let frameSeq = -1;
let typedNext = 0;
async function poll() {
  try {
    const r = await fetch(`/api/state?since=${consoleNext}&typed=${typedNext}&digits=${digitsNext}`);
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
    lastState = s;
    drawIndicators(s);
    drawStatus(s);
    drawTimeControl(s);
    takeConsole(s.console, s.typed.lines);
    typedNext = s.typed.next;
    takeDigits(s.digits);
    document.body.dataset.ready = '1';
    setTimeout(poll, s.console.more ? 0 : POLL_MS);
  } catch (_) {
    runState.textContent = 'boardsim is not answering';
    runState.className = 'bad';
    setTimeout(poll, 500);
  }
}
poll();
