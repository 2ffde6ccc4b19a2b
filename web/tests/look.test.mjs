// SPDX-License-Identifier: GPL-2.0-or-later
// The page's looks and sound in Debian's chromium: a palette and the CRT look on the canvas,
// calm flashing measured on the title's pictures, the speaker model's spectrum rendered by
// the browser's own audio, the volume, and a bad setting named on the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  openGame, waitFor, waitForText, browser, site, useBrowser,
} from './helpers.mjs';

useBrowser();

async function withGame(query, body, init) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  if (init) {
    await context.addInitScript(init);
  }
  try {
    const page = await openGame(context, site.url + query);
    await body(page);
    assert.deepEqual(page.problems, [], 'the page reported no errors');
  } finally {
    await context.close();
  }
}

// The colours on the canvas, as 0xRRGGBB numbers.
const canvasColours = (page) => page.evaluate(() => {
  const canvas = document.getElementById('screen');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const seen = new Set();
  for (let i = 0; i < data.length; i += 4) {
    seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
  }
  return [...seen];
});

test('a green monochrome palette and the CRT look on the canvas', async () => {
  await withGame('?palette=green&crt', async (page) => {
    await waitForText(page, 'Press any key to begin');
    const colours = await canvasColours(page);
    assert.ok(colours.length > 4, 'the title in several brightnesses');
    for (const c of colours) {
      const [r, g, b] = [c >> 16, (c >> 8) & 0xff, c & 0xff];
      assert.ok(g >= r && g >= b, `green phosphor only: ${c.toString(16)}`);
    }
    assert.ok(!colours.includes(0x00aa00), 'not the PC\'s green');
    // The scanlines lie over the canvas, one gap to a page line.
    const lines = await page.evaluate(() => {
      const overlay = document.getElementById('scanlines');
      const canvas = document.getElementById('screen').getBoundingClientRect();
      const box = overlay.getBoundingClientRect();
      return { size: overlay.style.backgroundSize, image: overlay.style.backgroundImage,
               canvas: [canvas.left, canvas.top, canvas.width, canvas.height],
               box: [box.left, box.top, box.width, box.height] };
    });
    assert.deepEqual(lines.box, lines.canvas);
    assert.equal(parseFloat(lines.size.split(' ')[1]), lines.canvas[3] / 400);
    assert.match(lines.image, /linear-gradient/);
  });
});

test('the PC look has no scanlines', async () => {
  await withGame('', async (page) => {
    await waitForText(page, 'Press any key to begin');
    assert.equal(await page.locator('#scanlines').count(), 0);
    assert.ok((await canvasColours(page)).includes(0x00aa00));
  });
});

// The most colour changes of one cell of the canvas within one second, over `ms` of
// pictures taken at every animation frame.
const mostChangesASecond = (page, ms) => page.evaluate((span) => new Promise((resolve) => {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const changes = new Map(); // cell -> times its look changed
  let last = null;
  const started = performance.now();
  function look() {
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const cells = new Array(1000).fill(0);
    for (let y = 0; y < canvas.height; ++y) {
      for (let x = 0; x < canvas.width; ++x) {
        const i = (y * canvas.width + x) * 4;
        const cell = Math.floor(y / 16) * 40 + Math.floor(x / 8);
        cells[cell] = (cells[cell] * 31 + data[i] * 7 + data[i + 1] * 3 + data[i + 2]) >>> 0;
      }
    }
    const now = performance.now();
    if (last) {
      for (let cell = 0; cell < 1000; ++cell) {
        if (cells[cell] !== last[cell]) {
          if (!changes.has(cell)) {
            changes.set(cell, []);
          }
          changes.get(cell).push(now);
        }
      }
    }
    last = cells;
    if (now - started < span) {
      window.requestAnimationFrame(look);
      return;
    }
    let most = 0;
    for (const times of changes.values()) {
      let first = 0;
      for (let i = 0; i < times.length; ++i) {
        while (times[i] - times[first] >= 1000) {
          ++first;
        }
        most = Math.max(most, i - first + 1);
      }
    }
    resolve(most);
  }
  window.requestAnimationFrame(look);
}), ms);

test('calm flashing: the title\'s logo changes colour at most three times a second',
  { timeout: 60000 }, async () => {
    for (const [query, calm] of [['', false], ['?calm_flashing', true]]) {
      await withGame(query, async (page) => {
        await waitForText(page, 'Press any key to begin');
        const most = await mostChangesASecond(page, 3000);
        if (calm) {
          assert.ok(most <= 3, `at most 3 changes a second with calm flashing: ${most}`);
          assert.ok(most >= 1, 'the logo still turns');
        } else {
          assert.ok(most > 3, `the logo flashes without it: ${most}`);
        }
      });
    }
  });

// The speaker model's tone rendered by the browser's own audio, offline: a quarter of a
// second at 48 kHz, and its strength at a frequency (a Hann window over it).
const spectrum = (page, speaker) => page.evaluate(async (model) => {
  const rate = 48000;
  const context = new OfflineAudioContext(1, rate / 4, rate);
  const tone_hz = 1193182 / 5000;
  // The page's own tone for the model asked, whatever the page was opened with.
  const original = window.zemvoLook.settings().speaker;
  const oscillator = model === original ? window.zemvoLook.tone(context, tone_hz) : null;
  const node = oscillator || context.createOscillator();
  if (!oscillator) {
    node.type = 'square';
    node.frequency.value = tone_hz;
  }
  node.connect(context.destination);
  node.start(0);
  const samples = (await context.startRendering()).getChannelData(0);
  const strength = (hz) => {
    let re = 0;
    let im = 0;
    const n = samples.length;
    for (let i = 0; i < n; ++i) {
      const w = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / (n - 1));
      re += samples[i] * w * Math.cos(2 * Math.PI * hz * i / rate);
      im -= samples[i] * w * Math.sin(2 * Math.PI * hz * i / rate);
    }
    return Math.hypot(re, im) * 4 / n;
  };
  let peak = 0;
  let peak_hz = 0;
  for (let hz = 220; hz <= 260; hz += 0.1) {
    const s = strength(hz);
    if (s > peak) {
      peak = s;
      peak_hz = hz;
    }
  }
  const high = [];
  for (let n = 1; n * tone_hz < rate / 2; n += 2) {
    if (n * tone_hz > 5000) {
      high.push(strength(n * tone_hz));
    }
  }
  return { peak_hz, peak, high };
}, speaker);

test('the soft speaker keeps the pitch and loses the harmonics above 5 kHz', async () => {
  await withGame('', async (page) => {
    const soft = await spectrum(page, 'soft');
    const square = await spectrum(page, 'square');
    assert.ok(Math.abs(soft.peak_hz - 238.64) < 238.64 * 0.005, `fundamental ${soft.peak_hz}`);
    assert.ok(20 * Math.log10(soft.peak / square.peak) > -3, 'as loud a fundamental');
    for (let i = 0; i < soft.high.length; ++i) {
      const db = 20 * Math.log10((soft.high[i] + 1e-12) / square.high[i]);
      assert.ok(db < -20, `harmonic ${i}: ${db.toFixed(1)} dB against the square`);
    }
  });
});

function fakeAudio() {
  const log = { tones: [], gains: [] };
  window.__audioLog = log;
  class Node {
    connect() {}
    disconnect() {}
  }
  class Context {
    constructor() {
      this.state = 'running';
      this.destination = new Node();
      this.currentTime = 0;
    }
    resume() {
      return Promise.resolve();
    }
    createGain() {
      const gain = new Node();
      gain.gain = { value: 1 };
      log.gains.push(gain.gain);
      return gain;
    }
    createPeriodicWave(real, imag) {
      return { imag: Array.from(imag) };
    }
    createOscillator() {
      const tone = new Node();
      tone.frequency = { value: 0 };
      tone.record = {};
      tone.start = () => {};
      tone.stop = () => {};
      Object.defineProperty(tone, 'type', { set: (value) => { tone.record.type = value; } });
      tone.setPeriodicWave = (wave) => { tone.record.wave = wave; };
      log.tones.push(tone.record);
      return tone;
    }
  }
  window.AudioContext = Context;
}

test('the volume and the raw speaker', async () => {
  for (const [query, gain, raw] of [['', 0.08, false], ['?volume=50&speaker=raw', 0.04, true]]) {
    await withGame(query, async (page) => {
      await waitForText(page, 'Press any key to begin');
      await page.keyboard.press('Space'); // a key: the page may sound now
      await waitFor('a beep', () => page.evaluate(() => window.__audioLog.tones.length > 0)
        .catch(() => false), 20000).catch(() => {});
      await page.evaluate(() => window.zemvoLook.tone(new AudioContext(), 238.6));
      const log = await page.evaluate(() => window.__audioLog);
      assert.ok(Math.abs(log.gains[0].value - gain) < 1e-9, `gain ${log.gains[0].value}`);
      const tone = log.tones[log.tones.length - 1];
      if (raw) {
        assert.equal(tone.type, 'square');
      } else {
        assert.ok(tone.wave && tone.wave.imag[1] > 0 && tone.wave.imag.length < 25,
                  'a wave of the odd harmonics below 5 kHz');
      }
    }, fakeAudio);
  }
});

test('a bad look or sound setting in the address is named on the page', async () => {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    for (const [query, message] of [['?palette=purple', /--palette/], ['?volume=120', /--volume/],
                                    ['?speaker=loud', /--speaker/], ['?blink=fast', /--blink/]]) {
      await page.goto(site.url + query);
      await waitFor(`the message for ${query}`, async () =>
        message.test(await page.locator('#status').innerText()));
      assert.equal(await page.getAttribute('#status', 'class'), 'error');
    }
  } finally {
    await context.close();
  }
});
