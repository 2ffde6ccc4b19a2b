// SPDX-License-Identifier: GPL-2.0-or-later
// The web build in Debian's chromium: the page, the keys, the screen, the stored record, the
// sound, the recording, and the same game as the native headless machine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  openGame, pageBytes, rows, screenText, findPlayer, waitFor, waitForText, waitReady, decodePng,
  pixel, tempDir, blockHex, nativeZemvo, recordBlock, nativeDump, browser, site, useBrowser,
  sleep, gameTime, playerOn, animationFrames,
} from './helpers.mjs';

useBrowser();
const artifacts = process.env.ZEMVO_ARTIFACTS || tempDir();


async function withGame(options, body) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 1280, height: 800 },
  });
  if (options.init) {
    await context.addInitScript(options.init);
  }
  try {
    const page = await openGame(context, site.url + (options.query || ''));
    await body(page, context);
    assert.deepEqual(page.problems, [], 'the page reported no errors');
  } finally {
    await context.close();
  }
}

// From the title to a running life of a one-player game.
async function startGame(page) {
  await waitForText(page, 'Press any key to begin');
  await page.keyboard.press('Space');
  await waitForText(page, 'Number of Players');
  await page.keyboard.press('Digit1');
  await waitForText(page, 'Ready');
  await page.keyboard.press('Space');
  await waitFor('the life to start', async () => {
    const bytes = await pageBytes(page);
    return !screenText(bytes).includes('Ready') && findPlayer(bytes);
  });
}

// The scan bytes of a recording, in order, with the block line left out.
function recordedBytes(recording) {
  return recording.split('\n')
    .filter((line) => /^\d+ /.test(line))
    .flatMap((line) => line.split(' ').slice(1));
}

test('the page loads and shows the title screen', async () => {
  await withGame({}, async (page) => {
    assert.equal(await page.title(), 'Zemvo');
    const bytes = await waitForText(page, 'Press any key to begin');
    const text = screenText(bytes);
    assert.match(text, /Top\s+Ten/);
    assert.match(text, /00100 Tova/, 'no record stored: the built-in table');
    assert.ok(await page.evaluate(() => window.zemvo.firstFrameMs()), 'a frame was drawn');
    assert.match(await page.locator('#keys').innerText(), /Space\s+fire while held/);
  });
});

test('a bad setting in the address is named on the page', async () => {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    for (const [query, message] of [['?unit_us=x', /--unit-us/], ['?unit_us=0', /--unit-us/]]) {
      await page.goto(site.url + query);
      await waitFor(`the message for ${query}`, async () =>
        message.test(await page.locator('#status').innerText()));
      assert.equal(await page.getAttribute('#status', 'class'), 'error');
    }
  } finally {
    await context.close();
  }
});

test('the screen is a crisp 4:3 picture of the page, and shows the frame', async () => {
  await withGame({ viewport: { width: 1600, height: 1000 } }, async (page) => {
    await waitForText(page, 'Press any key to begin');
    await page.keyboard.press('Space');
    await waitForText(page, 'Number of Players');
    await page.keyboard.press('Digit1');
    // "Ready" waits for a key: nothing on the screen moves while it is looked at.
    const bytes = await waitForText(page, 'Ready');
    const lines = rows(bytes);
    assert.equal(lines[1], '\xc9' + '\xcd'.repeat(38) + '\xbb');
    assert.equal(lines[24], '\xc8' + '\xcd'.repeat(38) + '\xbc');
    await animationFrames(page); // the page drawn on the canvas

    const fit = await page.evaluate(() => window.zemvo.fit());
    const canvas = await page.evaluate(() => {
      const element = document.getElementById('screen');
      return { png: element.toDataURL('image/png'), width: element.width, height: element.height };
    });
    // The canvas holds the page at its own pixels; the browser enlarges it.
    assert.deepEqual([canvas.width, canvas.height], [320, 400]);
    assert.ok(fit.pixelated, `large enough to be pixelated: ${JSON.stringify(fit)}`);
    const own = decodePng(Buffer.from(canvas.png.split(',')[1], 'base64'));
    const colours = new Set();
    for (let y = 0; y < own.height; ++y) {
      for (let x = 0; x < own.width; ++x) {
        colours.add(pixel(own, x, y));
      }
    }

    // ...shown 4:3 on whole pixels of the page...
    const box = await page.locator('#screen').boundingBox();
    assert.ok(Number.isInteger(box.x) && Number.isInteger(box.y), JSON.stringify(box));
    assert.ok(Math.abs(box.height - fit.height) < 0.01, JSON.stringify([box, fit]));
    assert.ok(Math.abs(box.width - box.height * 4 / 3) <= 1, `4:3: ${box.width} x ${box.height}`);
    const shotFile = path.join(artifacts, 'ready.png');
    const shot = decodePng(await page.screenshot({ path: shotFile, clip: box }));

    // ...and enlarged without blending: every pixel on the screen is one of the page's.
    let blended = 0;
    for (let y = 0; y < shot.height; ++y) {
      for (let x = 0; x < shot.width; ++x) {
        blended += colours.has(pixel(shot, x, y)) ? 0 : 1;
      }
    }
    assert.equal(blended, 0, 'no colour the page does not have');

    // The frame in the window's green on black, the field inside it black, on the screen.
    const cellColours = (row, column) => {
      const seen = new Set();
      const left = Math.ceil(column * shot.width / 40);
      const right = Math.floor((column + 1) * shot.width / 40);
      const top = Math.ceil(row * shot.height / 25);
      const bottom = Math.floor((row + 1) * shot.height / 25);
      for (let y = top; y < bottom; ++y) {
        for (let x = left; x < right; ++x) {
          seen.add(pixel(shot, x, y));
        }
      }
      return seen;
    };
    for (const [row, column] of [[1, 0], [1, 20], [1, 39], [24, 0], [24, 20], [24, 39]]) {
      const seen = cellColours(row, column);
      assert.ok(seen.has(0x00aa00) && seen.has(0x000000), `frame cell ${row},${column}`);
    }
    for (const [row, column] of [[12, 0], [12, 39]]) {
      const greens = [...cellColours(row, column)].filter((c) => ((c >> 8) & 0xff) >= 0x55);
      assert.ok(greens.length > 0, `side frame cell ${row},${column}`);
    }
    assert.deepEqual([...cellColours(20, 20)], [0x000000], 'an empty cell of the field');
  });
});

// The largest 4:3 box in a room, by area.
const largestFourThirds = (width, height) => Math.min(width, height * 4 / 3) *
  Math.min(height, width * 3 / 4);

test('the screen takes the largest 4:3 box above the fold, the panel beside or below it',
  async () => {
    // Room the page keeps around and under the screen (its padding, the lines under it).
    const margin = 100;
    const viewports = [[360, 640], [640, 360], [800, 600], [1024, 768], [1366, 768],
                       [1920, 1080], [3840, 2160]];
    await withGame({ viewport: { width: 800, height: 600 } }, async (page) => {
      for (const [width, height] of viewports) {
        const name = `${width}x${height}`;
        await page.setViewportSize({ width, height });
        await page.evaluate(() => new Promise((resolve) =>
          requestAnimationFrame(() => requestAnimationFrame(resolve))));
        const screen = await page.locator('#screen').boundingBox();
        const side = await page.locator('#side').boundingBox();
        assert.ok(Math.abs(screen.width - screen.height * 4 / 3) <= 1,
                  `${name}: 4:3: ${screen.width} x ${screen.height}`);
        assert.ok(screen.x >= 0 && screen.y >= 0 && screen.x + screen.width <= width &&
                  screen.y + screen.height <= height, `${name}: in view: ${JSON.stringify(screen)}`);
        const beside = side.x >= screen.x + screen.width;
        const below = side.y >= screen.y + screen.height;
        assert.ok(beside || below, `${name}: the panel clear of the screen: ${JSON.stringify(side)}`);
        const room = largestFourThirds(width - margin - (beside ? side.width : 0), height - margin);
        assert.ok(screen.width * screen.height >= 0.9 * room,
                  `${name}: ${screen.width} x ${screen.height}, ${beside ? 'beside' : 'below'}`);
        assert.deepEqual(await page.evaluate(() => {
          const canvas = document.getElementById('screen');
          return [canvas.width, canvas.height];
        }), [320, 400], `${name}: the canvas holds the page at its own pixels`);
      }
    });
  });

test('Ctrl+Q ends the session; the page offers a new one and the recording', async () => {
  await withGame({}, async (page) => {
    await waitForText(page, 'Press any key to begin');
    assert.equal(await page.locator('#ended').isVisible(), false);
    await page.keyboard.press('Control+KeyQ');
    await waitFor('the session to stop', () => page.evaluate(() => window.zemvo.stopped()));
    await page.locator('#ended').waitFor({ state: 'visible' });
    const bytes = recordedBytes(await page.evaluate(() => window.zemvo.recording()));
    assert.ok(!bytes.includes('10') && !bytes.includes('90'), `no Q for the game: ${bytes}`);

    const [download] = await Promise.all([page.waitForEvent('download'),
                                          page.click('#ended-download')]);
    const file = path.join(artifacts, 'left.txt');
    await download.saveAs(file);
    const left = fs.readFileSync(file, 'utf8');
    assert.match(left, /^# zemvo recording format 1\n(# .*\n)*block none\n/);
    if (nativeZemvo) {
      // Ended by its stop: the state there checked, as the native build hashes it.
      assert.match(nativeCheck(left), /^verified to clock \d+: 1 check matched\n$/);
    }

    await Promise.all([page.waitForEvent('load'), page.click('#again')]);
    await waitReady(page);
    await waitForText(page, 'Press any key to begin');
    assert.equal(await page.evaluate(() => window.zemvo.stopped()), false);
    assert.equal(await page.locator('#ended').isVisible(), false);
    assert.deepEqual(recordedBytes(await page.evaluate(() => window.zemvo.recording())), [],
                     'a new recording');
  });
});

test('the line under the screen tells the prompt\'s keys, the pause, auto-fire and mute',
  async () => {
    await withGame({}, async (page) => {
      const shows = (text) => waitFor(`"${text}" under the screen`, async () =>
        (await page.locator('#live').innerText()) === text);
      await waitForText(page, 'Press any key to begin');
      await shows('any key but Enter, Shift or Ctrl goes on');
      await page.keyboard.press('Space');
      await shows('1 or 2 players');
      await page.keyboard.press('Digit1');
      await shows('any key but Enter, Shift or Ctrl goes on');
      await page.keyboard.press('Space');
      // In play, each key and what the line says after it.
      const steps = [
        [null, ''],
        ['F1', 'auto-fire'],
        ['F10', 'paused \u00b7 auto-fire'],
        ['ArrowUp', 'auto-fire'],
        ['#mute', 'auto-fire \u00b7 muted'],
        ['F1', 'muted'],
        ['#mute', ''],
      ];
      for (const [key, text] of steps) {
        if (key?.startsWith('#')) {
          await page.click(key);
        } else if (key) {
          await page.keyboard.press(key);
        }
        await shows(text);
      }
    });
  });

test('a still picture is not drawn again and asks for no animation frames', async () => {
  // Count the page's requests for animation frames to draw the screen (the game
  // controllers' poll has frames of its own).
  const init = () => {
    const request = window.requestAnimationFrame.bind(window);
    window.animationFrames = 0;
    window.requestAnimationFrame = (callback) => {
      if (callback.name === 'drawFrame') {
        ++window.animationFrames;
      }
      return request(callback);
    };
  };
  await withGame({ init }, async (page) => {
    await startGame(page);
    await page.keyboard.press('F10'); // the pause: the page stands still
    await waitFor('"paused" under the screen', async () =>
      (await page.locator('#live').innerText()) === 'paused');
    await animationFrames(page); // the last picture before the pause drawn
    const counts = () => page.evaluate(() => [window.zemvo.framesDrawn(), window.animationFrames]);
    const [frames, requests] = await counts();
    await sleep(1000); // a second in which nothing may be drawn
    const [framesAfter, requestsAfter] = await counts();
    assert.equal(framesAfter, frames, 'no picture drawn while nothing changed');
    assert.ok(requestsAfter - requests <= 2,
      `${requestsAfter - requests} animation frames asked for in a second of a still picture`);
    await page.keyboard.press('ArrowUp'); // the game goes on, and so do its pictures
    await waitFor('a new picture', async () => (await counts())[0] > frames);
  });
});

test('keys leave the title and start a game; a held arrow moves the player', async () => {
  await withGame({}, async (page) => {
    await startGame(page);
    const start = findPlayer(await pageBytes(page));
    assert.deepEqual(start, { row: 12, column: 20 });

    // Held until he has run three cells left and the key has repeated (after 500 ms of the
    // game's time), however late a busy machine runs the game.
    await page.keyboard.down('ArrowLeft');
    let moving = null;
    await waitFor('the held arrow to move the player three cells left, and to repeat',
      async () => {
        const at = findPlayer(await pageBytes(page));
        if (at && (at.row !== start.row || at.column <= start.column - 3)) {
          moving = moving || at;
        }
        const sent = recordedBytes(await page.evaluate(() => window.zemvo.recording()));
        return moving && sent.filter((b) => b === '4b').length >= 2;
      }, 10000);
    await page.keyboard.up('ArrowLeft');
    assert.equal(moving.row, start.row);

    // Let go, he moves no more: the session replayed headless in the page, where no busy
    // machine hurries or holds the game, has him in one cell from a little after the break.
    await waitFor('the break of Left in the recording', async () => {
      const sent = recordedBytes(await page.evaluate(() => window.zemvo.recording()));
      return sent.lastIndexOf('cb') > sent.lastIndexOf('4b');
    }, 5000);
    const session = await page.evaluate(() => window.zemvo.recording());
    const breakClock = Number(session.split('\n').filter((line) => /^\d+ .*\bcb\b/.test(line))
      .at(-1).split(' ')[0]);
    const playerAt = async (clock) => {
      const run = await page.evaluate(([t, c]) => window.zemvo.headless(t, c), [session, clock]);
      assert.equal(run.status, 0, run.output);
      return JSON.parse(run.output).world.player_pos;
    };
    assert.equal(await playerAt(breakClock + 24000), await playerAt(breakClock + 8000),
                 'stops when released');

    const bytes = recordedBytes(await page.evaluate(() => window.zemvo.recording()));
    const left = bytes.lastIndexOf('4b');
    assert.ok(left >= 0 && bytes.indexOf('cb', left) > left, 'the make and the break of Left');
    assert.ok(bytes.filter((b) => b === '4b').length >= 2, 'repeats while held');
  });
});

test('a held key comes up when the page loses the focus', async () => {
  await withGame({}, async (page) => {
    await startGame(page);
    await page.keyboard.down('ArrowRight');
    await gameTime(page, 12000);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await waitFor('the break of Right in the recording', async () =>
      recordedBytes(await page.evaluate(() => window.zemvo.recording())).at(-1) === 'cd', 5000);
    await page.keyboard.up('ArrowRight');
    const session = await page.evaluate(() => window.zemvo.recording());
    assert.equal(recordedBytes(session).at(-1), 'cd', 'the break code was sent on the blur');
    // No key sticks: replayed headless in the page, he stands still from a little after it.
    const breakClock = Number(session.split('\n').filter((line) => /^\d+ /.test(line))
      .at(-1).split(' ')[0]);
    const playerAt = async (clock) => {
      const run = await page.evaluate(([t, c]) => window.zemvo.headless(t, c), [session, clock]);
      assert.equal(run.status, 0, run.output);
      return JSON.parse(run.output).world.player_pos;
    };
    assert.equal(await playerAt(breakClock + 22000), await playerAt(breakClock + 6000),
                 'no key sticks');
  });
});

test('keys give the PC keyboard make and break codes', async () => {
  const table = [
    // (Tab is the page's, to leave the screen for its controls: keyboard.test.mjs.)
    ['Escape', '01'], ['KeyQ', '10'], ['KeyW', '11'], ['Backspace', '0e'],
    ['Enter', '1c'], ['ControlLeft', '1d'], ['ShiftLeft', '2a'], ['ShiftRight', '36'],
    ['AltLeft', '38'], ['Space', '39'], ['F1', '3b'], ['F10', '44'], ['Slash', '35'],
    ['ArrowUp', '48'], ['Numpad8', '48'], ['ArrowLeft', '4b'], ['ArrowRight', '4d'],
    ['ArrowDown', '50'], ['Home', '47'], ['Delete', '53'], ['F12', null],
  ];
  await withGame({}, async (page) => {
    await waitForText(page, 'Press any key to begin');
    const expected = [];
    for (const [key, make] of table) {
      await page.keyboard.press(key);
      if (make) {
        expected.push(make, (parseInt(make, 16) | 0x80).toString(16));
      }
      await sleep(30);
    }
    let bytes = [];
    await waitFor('every key in the recording', async () => {
      bytes = recordedBytes(await page.evaluate(() => window.zemvo.recording()));
      return bytes.length >= expected.length;
    }, 5000);
    assert.deepEqual(bytes, expected);
  });
});

test('the stored record: a good one gives its table, anything else the built-in one', async () => {
  const names = ['ABCD', 'EFGH', 'IJKL', 'MNOP', 'QRST', 'UVWX', 'YZAB', 'CDEF', 'GHIJ',
                 'KLMN', 'OPQR', 'STUV'];
  const good = blockHex(recordBlock([777, 600, 500, 400, 300, 200, 100, 90, 80, 70, 5, 2], names));
  const cases = [
    ['nothing stored', null, '00100 Tova'],
    ['not hex', 'x'.repeat(1024), '00100 Tova'],
    ['two digits short', good.slice(2), '00100 Tova'],
    ['two digits over', good + '00', '00100 Tova'],
    ['a letter past f', 'g' + good.slice(1), '00100 Tova'],
    ['a good record', good, '00777 ABCD'],
    ['a good record in capitals', good.toUpperCase(), '00777 ABCD'],
  ];
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    for (const [name, stored, shown] of cases) {
      await page.goto(site.url);
      await page.evaluate((value) => {
        if (value === null) {
          localStorage.removeItem('zemvo.scores');
        } else {
          localStorage.setItem('zemvo.scores', value);
        }
      }, stored);
      await page.reload();
      await waitReady(page);
      const bytes = await waitForText(page, 'Press any key to begin');
      assert.ok(screenText(bytes).includes(shown), `${name}: the title shows ${shown}`);
    }
  } finally {
    await context.close();
  }
});

test('a name entered after a game survives a reload of the page', { timeout: 120000 },
  async () => {
    const zeros = '0'.repeat(1024); // twelve scores of 0: any score enters the table
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(site.url);
      await page.evaluate((value) => localStorage.setItem('zemvo.scores', value), zeros);
      // A delay unit of 1 us instead of 25: a game without a shot ends within seconds.
      await page.goto(site.url + '?unit_us=1');
      await waitReady(page);
      await waitForText(page, 'Press any key to begin');
      await page.keyboard.press('Space');
      await waitForText(page, 'Number of Players');
      await page.keyboard.press('Digit1');
      // Esc starts each life at "Ready" and is no name character, so it cannot type into
      // the name once the prompt is up.
      await waitFor('the name prompt', async () => {
        if (screenText(await pageBytes(page)).includes('New High')) {
          return true;
        }
        await page.keyboard.press('Escape');
        return false;
      }, 90000, 150);
      await waitFor('the name prompt\'s hint', async () =>
        (await page.locator('#live').innerText()) === 'type four characters; Backspace ' +
          'deletes; any key but Enter, Shift or Ctrl confirms');
      const status = await page.evaluate(() => window.zemvo.status());
      assert.equal(status.prompt, 'name');
      assert.equal(status.length, 4, 'four slots for the name');
      for (const key of ['KeyZ', 'KeyE', 'KeyM', 'KeyV', 'Space']) {
        await page.keyboard.press(key);
      }
      // The second player's score of 0 enters the table of zeros too.
      await waitForText(page, 'Player 2');
      for (const key of ['KeyW', 'KeyE', 'KeyB', 'Digit2', 'Space']) {
        await page.keyboard.press(key);
      }
      await waitForText(page, 'Press any key to begin');

      const stored = await page.evaluate(() => localStorage.getItem('zemvo.scores'));
      assert.match(stored, /^[0-9a-f]{1024}$/, 'the record is kept whole, as 1024 hex digits');
      const block = Buffer.from(stored, 'hex');
      assert.equal(block.toString('hex', 0, 50), zeros.slice(0, 100), 'the header as read, and the scores');
      assert.equal(block.toString('hex', 98), zeros.slice(196), 'the rest as read');
      assert.equal(block.toString('latin1', 50, 58), 'WEB2ZEMV', 'the two newest names first');

      await page.goto(site.url);
      await waitReady(page);
      const bytes = await waitForText(page, 'Press any key to begin');
      const lines = rows(bytes);
      const first = lines.findIndex((line) => line.includes('00000 WEB2'));
      assert.ok(first > 0 && lines[first + 1].includes('00000 ZEMV'), lines.join('\n'));
    } finally {
      await context.close();
    }
  });

// A stand-in for the audio context that notes what is scheduled.
function fakeAudio() {
  const log = { contexts: 0, tones: [], gains: [] };
  window.__audioLog = log;
  class Node {
    connect() {}
    disconnect() {}
  }
  class Context {
    constructor() {
      ++log.contexts;
      this.state = 'running';
      this.destination = new Node();
      this.origin_ms = performance.now();
    }
    get currentTime() {
      return (performance.now() - this.origin_ms) / 1000;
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
    createPeriodicWave() {
      return {};
    }
    createOscillator() {
      const tone = new Node();
      tone.frequency = { value: 0 };
      tone.setPeriodicWave = () => { tone.record.type = 'custom'; };
      tone.start = (at) => { tone.record.start = at; };
      tone.stop = (at) => { tone.record.stop = at; };
      tone.record = {};
      Object.defineProperty(tone, 'type', { set: (value) => { tone.record.type = value; } });
      log.tones.push(tone.record);
      Object.defineProperty(tone.record, 'hz', { get: () => tone.frequency.value,
                                                 enumerable: true });
      return tone;
    }
  }
  window.AudioContext = Context;
}

test('beeps are scheduled on the audio clock with their length; the sound can be muted',
  async () => {
    await withGame({ init: fakeAudio }, async (page) => {
      await waitForText(page, 'Press any key to begin');
      assert.equal(await page.evaluate(() => window.__audioLog.contexts), 0,
                   'no sound before a key');
      await startGame(page);
      await page.keyboard.down('Space'); // shots at the frame beep
      await gameTime(page, 32000);
      await page.keyboard.up('Space');
      await gameTime(page, 4000);
      const log = await page.evaluate(() => window.__audioLog);
      assert.equal(log.contexts, 1);
      const tones = log.tones.filter((tone) => tone.stop !== undefined);
      assert.ok(tones.length >= 3, `beeps were scheduled: ${tones.length}`);
      for (const tone of tones) {
        assert.equal(tone.type, 'custom', 'the soft speaker\'s own wave');
        assert.ok(Math.abs(tone.hz - 1193182 / 5000) < 1e-6, `the tone: ${tone.hz} Hz`);
        // 250 delay units of 25 us.
        assert.ok(Math.abs(tone.stop - tone.start - 0.00625) < 1e-9,
                  `a beep of ${(tone.stop - tone.start) * 1000} ms`);
      }
      for (let i = 1; i < tones.length; ++i) {
        assert.ok(tones[i].start >= tones[i - 1].stop, 'beeps follow one another');
      }

      assert.ok(log.gains[0].value > 0);
      await page.click('#mute');
      assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'true');
      assert.equal(await page.evaluate(() => window.__audioLog.gains[0].value), 0);
      await page.reload();
      await waitReady(page);
      assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'true', 'kept muted');
      await page.click('#mute');
      assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'false');
    });
  });

test('the recording downloads as a recording, ended where the session stands', async () => {
  await withGame({}, async (page) => {
    await waitForText(page, 'Press any key to begin');
    await page.keyboard.press('KeyQ');
    await waitFor('Q in the recording', async () =>
      recordedBytes(await page.evaluate(() => window.zemvo.recording())).includes('10'), 5000);
    const [download] = await Promise.all([page.waitForEvent('download'),
                                          page.click('#download')]);
    assert.equal(download.suggestedFilename(), 'zemvo-session.txt');
    const file = path.join(artifacts, 'download.txt');
    await download.saveAs(file);
    const text = fs.readFileSync(file, 'utf8');
    assert.match(text, /^# zemvo recording format 1\n(# .*\n)*# front-end browser\n/);
    assert.match(text, /\nblock none\n\d+ 10( 90)?\n/);
    assert.match(text, /\n# end \d+\n$/, 'the session goes on: ended at its clock then');
    assert.deepEqual(recordedBytes(text), ['10', '90']);
    if (nativeZemvo) {
      assert.match(nativeCheck(text), /^replayed to clock \d+; no check lines to compare\n$/);
    }
  });
});

// zemvo --check of a recording, natively: what it prints (it throws on a failing check).
function nativeCheck(recording) {
  const file = path.join(tempDir(), 'session.rec');
  fs.writeFileSync(file, recording);
  return execFileSync(nativeZemvo, ['--check', file], { encoding: 'utf8' });
}

const needsNative = { skip: nativeZemvo ? false : 'ZEMVO_NATIVE (a native zemvo) is not given' };

test('a session played in the page replays headless to the same page', needsNative, async () => {
  await withGame({}, async (page) => {
    await startGame(page);
    const hold = async (keys, ms) => {
      for (const key of keys) {
        await page.keyboard.down(key);
      }
      await gameTime(page, ms * 40); // 40 units a millisecond at the page's pace
      for (const key of keys) {
        await page.keyboard.up(key);
      }
    };
    await hold(['ArrowUp'], 300);
    await hold(['Space'], 400);
    await hold(['ArrowLeft', 'ArrowDown'], 400);
    await page.keyboard.press('KeyQ');
    await page.keyboard.press('F1');
    await hold(['ArrowRight'], 600);
    await page.keyboard.press('KeyW');
    await gameTime(page, 8000);

    const until = (await page.evaluate(() => window.zemvo.clock())) + 20000;
    await page.evaluate((clock) => window.zemvo.stopAt(clock), until);
    await waitFor('the session to stop', () => page.evaluate(() => window.zemvo.stopped()));
    const live = {
      clock: await page.evaluate(() => window.zemvo.clock()),
      page: Buffer.from(await pageBytes(page)).toString('hex'),
      recording: await page.evaluate(() => window.zemvo.recording()),
    };
    fs.writeFileSync(path.join(artifacts, 'session.txt'), live.recording);

    const native = nativeDump(live.recording, until);
    assert.equal(native.clock, live.clock, 'stopped at the same clock');
    // The page's hash of the state at the stop is the native build's.
    const said = nativeCheck(live.recording);
    assert.match(said, /^game 1 player 1 score \d+ unfinished\n/);
    assert.match(said, /\nverified to clock \d+: [1-9]\d* checks? matched\n$/);
    assert.equal(native.page, live.page, 'the same page');
    const inPage = await page.evaluate(([text, clock]) => window.zemvo.headless(text, clock),
                                       [live.recording, until]);
    assert.equal(inPage.status, 0, inPage.output);
    assert.deepEqual(JSON.parse(inPage.output), native, 'the page\'s headless run: the same dump');
  });
});

test('an input file runs headless in the page as it runs natively', needsNative, async () => {
  // A whole one-player game without a shot, its name entry and the saved record.
  const lines = ['# a game of three idle lives', 'block ' + '0'.repeat(1024),
                 '70000 tap Space', '80000 02 82'];
  for (let clock = 350000; clock < 6500000; clock += 250000) {
    lines.push(`${clock} tap Esc`);
  }
  lines.push('6600000 tap W', '6610000 tap X', '6620000 tap Y', '6630000 tap Z',
             '6640000 tap Space');
  const input = lines.join('\n') + '\n';
  const until = 7000000;
  const native = nativeDump(input, until);
  const names = native.world.hs_names.map((name) => String.fromCharCode(...name));
  assert.equal(names[0], 'WXYZ', `the game reached its name entry: ${names}`);

  const bad = [
    ['12 zz\n', 2, /:1: not a scan byte/],
    ['block none\nblock none\n', 2, /:2: a second block line/],
  ];
  await withGame({}, async (page) => {
    const inPage = await page.evaluate(([text, clock]) => window.zemvo.headless(text, clock),
                                       [input, until]);
    assert.equal(inPage.status, 0, inPage.output);
    assert.deepEqual(JSON.parse(inPage.output), native);
    for (const [text, status, message] of bad) {
      const result = await page.evaluate(([t, c]) => window.zemvo.headless(t, c), [text, until]);
      assert.equal(result.status, status, text);
      assert.match(result.output, message);
    }
  });
});
