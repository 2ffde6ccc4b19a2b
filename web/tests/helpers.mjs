// SPDX-License-Identifier: GPL-2.0-or-later
// What the browser tests share: Debian's chromium driven by playwright-core, the site
// served on the loopback address, and readers for the text page and for PNG pictures.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';
import { startServer } from '../serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const siteDir = process.env.ZEMVO_SITE || path.resolve(here, '../../build-web/site');
export const nativeZemvo = process.env.ZEMVO_NATIVE || '';

// Never a downloaded browser: Debian's, with the flags that keep it from calling home.
export async function launchBrowser() {
  const args = [
    '--headless', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run',
  ];
  if (typeof process.getuid === 'function' && process.getuid() === 0) {
    args.push('--no-sandbox'); // the sandbox refuses to start as root
  }
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
  });
}

export async function serveSite() {
  if (!fs.existsSync(path.join(siteDir, 'zemvo.wasm'))) {
    throw new Error(`no web build at ${siteDir} (tools/web build)`);
  }
  const server = await startServer(siteDir, 0);
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// Opens the page and waits until the game runs in it.
export async function openGame(context, url) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') {
      problems.push(message.text());
    }
  });
  await page.goto(url);
  await waitReady(page);
  page.problems = problems;
  return page;
}

// Waits until the game runs in the page; a page that never gets there fails with what its
// status line says, instead of hanging the run.
export async function waitReady(page, timeout_ms = 30000) {
  let timer;
  const timeout = new Promise((resolve) => { timer = setTimeout(() => resolve(false), timeout_ms); });
  const started = await Promise.race([
    page.evaluate(() => window.zemvo.ready.then(() => true)), timeout]);
  clearTimeout(timer);
  if (!started) {
    const status = await page.locator('#status').innerText().catch(() => '(no status)');
    throw new Error(`the game did not start within ${timeout_ms} ms: "${status}"`);
  }
}

export const pageBytes = (page) => page.evaluate(() => window.zemvo.pageBytes());

// The page's characters row by row, as text (the codes below 80h are ASCII).
export function rows(bytes) {
  const out = [];
  for (let row = 0; row < 25; ++row) {
    let text = '';
    for (let column = 0; column < 40; ++column) {
      text += String.fromCharCode(bytes[(row * 40 + column) * 2]);
    }
    out.push(text);
  }
  return out;
}

export const screenText = (bytes) => rows(bytes).join('\n');

// The player's cell (row, column) inside the field, or null.
export function findPlayer(bytes) {
  for (let row = 2; row <= 23; ++row) {
    for (let column = 1; column <= 38; ++column) {
      const code = bytes[(row * 40 + column) * 2];
      if (code >= 0x18 && code <= 0x1b) {
        return { row, column };
      }
    }
  }
  return null;
}

export async function waitFor(what, probe, timeout_ms = 20000, every_ms = 25) {
  const end = Date.now() + timeout_ms;
  for (;;) {
    const value = await probe();
    if (value) {
      return value;
    }
    if (Date.now() > end) {
      throw new Error(`timed out after ${timeout_ms} ms waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, every_ms));
  }
}

// The game's clock in delay units (25 us each at the page's pace).
export const gameClock = (page) => page.evaluate(() => window.zemvo.clock());

// Waits until `units` of the game's own time have passed from now: what a key held or left
// alone does is then done, however late a busy machine runs the page. Returns the clock.
export async function gameTime(page, units, timeout_ms = 20000) {
  const until = (await gameClock(page)) + units;
  let clock = 0;
  await waitFor(`the game's clock to reach ${until}`, async () => {
    clock = await gameClock(page);
    return clock >= until;
  }, timeout_ms);
  return clock;
}

// The player's cell, looked for until the page shows him: the page may be read between the
// two halves of a move, his old cell cleared and his new one not yet drawn.
export async function playerOn(page, timeout_ms = 5000) {
  return waitFor('the player on the page', async () => findPlayer(await pageBytes(page)),
                 timeout_ms);
}

// Waits for `count` of the page's animation frames, where the game controllers are read and
// the picture is drawn: a button pressed before them has been seen.
export const animationFrames = (page, count = 3) => page.evaluate((n) => new Promise((resolve) => {
  const next = () => (--n <= 0 ? resolve() : window.requestAnimationFrame(next));
  window.requestAnimationFrame(next);
}), count);

// Waits until the game's clock stands: two looks a few frames apart find it where it was
// (a pause or a replay held takes effect at the game's next wait).
export async function clockStands(page, timeout_ms = 10000) {
  let last = -1;
  return waitFor('the game\'s clock to stand', async () => {
    const now = await gameClock(page);
    const still = now === last;
    last = now;
    if (!still) {
      await animationFrames(page, 3);
    }
    return still ? { clock: now } : null;
  }, timeout_ms);
}

// Waits until the page shows `text` somewhere; returns the page bytes.
export async function waitForText(page, text, timeout_ms = 20000) {
  let bytes = null;
  await waitFor(`"${text}" on the screen`, async () => {
    bytes = await pageBytes(page);
    return screenText(bytes).includes(text);
  }, timeout_ms);
  return bytes;
}

// A PNG as RGBA pixels: 8-bit greyscale, RGB or RGBA, not interlaced, as browsers write them.
export function decodePng(buffer) {
  let at = 8;
  let width = 0;
  let height = 0;
  let colourType = 0;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString('latin1', at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) {
        throw new Error('only 8-bit, non-interlaced PNGs are read here');
      }
      colourType = body[9];
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 6: 4 }[colourType];
  if (!channels) {
    throw new Error(`PNG colour type ${colourType} is not read here`);
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(width * height * channels);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predictor = 0;
      if (filter === 1) {
        predictor = left;
      } else if (filter === 2) {
        predictor = up;
      } else if (filter === 3) {
        predictor = (left + up) >> 1;
      } else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      pixels[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    const source = pixels.subarray(i * channels, (i + 1) * channels);
    rgba[i * 4] = source[0];
    rgba[i * 4 + 1] = channels >= 3 ? source[1] : source[0];
    rgba[i * 4 + 2] = channels >= 3 ? source[2] : source[0];
    rgba[i * 4 + 3] = channels === 4 ? source[3] : 255;
  }
  return { width, height, rgba };
}

export function pixel(image, x, y) {
  const i = (y * image.width + x) * 4;
  return (image.rgba[i] << 16) | (image.rgba[i + 1] << 8) | image.rgba[i + 2];
}

export function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'zemvo-web-'));
}

// A record block of 512 bytes as the page stores it: 1024 hex digits.
export const blockHex = (bytes) => Buffer.from(bytes).toString('hex');

// A record block: the header, 12 scores and 12 names of four characters.
export function recordBlock(scores, names) {
  const block = new Uint8Array(512);
  const header = 'Zemvo High Scores - Wenlo';
  for (let i = 0; i < header.length; ++i) {
    block[i] = header.charCodeAt(i);
  }
  for (let slot = 0; slot < 12; ++slot) {
    block[26 + 2 * slot] = scores[slot] & 0xff;
    block[27 + 2 * slot] = scores[slot] >> 8;
    for (let i = 0; i < 4; ++i) {
      block[50 + 4 * slot + i] = names[slot].charCodeAt(i);
    }
  }
  return block;
}

// The native headless machine's dump of an input file at `until`.
export function nativeDump(inputText, until) {
  const dir = tempDir();
  const input = path.join(dir, 'input.txt');
  fs.writeFileSync(input, inputText);
  const out = execFileSync(nativeZemvo, ['--headless', '--input', input, '--until', String(until),
                                         '--dump', '-'], { encoding: 'utf8' });
  return JSON.parse(out);
}


// The browser and the served site a test file's cases share, started before its first case
// and stopped after its last: call useBrowser() once at the top of the file. (Exported
// bindings, so each file sees them once they are set.)
export let browser = null;
export let site = null;
export function useBrowser() {
  before(async () => {
    browser = await launchBrowser();
    site = await serveSite();
  });
  after(async () => {
    await browser?.close();
    site?.server.close();
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
