// SPDX-License-Identifier: GPL-2.0-or-later
// The settings panel's looks, sound and controller buttons in Debian's chromium: one stored
// text that the game reads as its config file, a palette drawn from it, a flag both ways, a
// bad value refused in the words the program uses, and a controller button bound in the
// panel playing its action.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  openGame, pageBytes, screenText, findPlayer, waitFor, waitForText, tempDir, nativeZemvo,
  browser, site, useBrowser, sleep,
  animationFrames, gameTime,
} from './helpers.mjs';

useBrowser();

const stored = (page) => page.evaluate(() => localStorage.getItem('zemvo.settings'));
const message = (page) => page.locator('#settings-message').innerText();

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
const greenOnly = (colours) => colours.every((c) => {
  const [r, g, b] = [c >> 16, (c >> 8) & 0xff, c & 0xff];
  return g >= r && g >= b;
});

async function withContext(body, init, arg) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  if (init) {
    await context.addInitScript(init, arg);
  }
  try {
    await body(context);
  } finally {
    await context.close();
  }
}

async function save(page) {
  await page.locator('#settings-save').focus();
  await page.keyboard.press('Enter');
  await waitFor('the answer', async () => /^(Saved|zemvo:)/.test(await message(page)), 60000);
  return message(page);
}

test('the panel\'s looks and sound are kept in the one stored text, drawn by the game from ' +
     'it, and a flag goes both ways', { timeout: 300000 }, async () => {
  await withContext(async (context) => {
    let page = await openGame(context, site.url);
    await waitForText(page, 'Press any key to begin', 60000);
    assert.ok((await canvasColours(page)).includes(0x00aa00), 'the PC\'s colours to begin with');

    // By keyboard alone: the colours, the CRT look (Space on its box), the volume.
    await page.keyboard.press('Control+Comma');
    await page.locator('#settings-palette').focus();
    await page.keyboard.press('ArrowDown'); // colour-blind
    await page.keyboard.press('ArrowDown'); // high contrast
    await page.keyboard.press('ArrowDown'); // green
    assert.equal(await page.inputValue('#settings-palette'), 'green');
    await page.locator('#settings-crt').focus();
    await page.keyboard.press('Space');
    await page.locator('#settings-volume').focus();
    await page.keyboard.type('40');
    assert.match(await save(page), /^Saved/);
    assert.equal(await stored(page), 'keys = pc\npalette = green\ncrt = true\nvolume = 40\n');
    assert.equal(await page.evaluate(() => localStorage.getItem('zemvo.settings.crt')), null,
                 'no item of a setting of its own');

    await page.close();
    // The next load: the game draws the green palette and the CRT look from the stored text,
    // the page plays at its volume, and the panel shows what is kept.
    page = await openGame(context, site.url);
    await waitForText(page, 'Press any key to begin', 60000);
    await waitFor('a green picture', async () => greenOnly(await canvasColours(page)));
    assert.ok(!(await canvasColours(page)).includes(0x00aa00), 'not the PC\'s green');
    assert.equal(await page.locator('#scanlines').count(), 1, 'the scanlines are laid over');
    const look = await page.evaluate(() => window.zemvoLook.settings());
    assert.equal(look.crt, true);
    assert.equal(look.volume, 40);
    assert.deepEqual(await page.evaluate(() => window.zemvoLook.gameArguments()), [],
                     'the game reads the stored text itself: nothing handed to it twice');
    await page.keyboard.press('Control+Comma');
    assert.equal(await page.isChecked('#settings-crt'), true);
    assert.equal(await page.inputValue('#settings-palette'), 'green');
    assert.equal(await page.inputValue('#settings-volume'), '40');

    // Off again: the flag leaves the text, and the next load has no CRT look.
    await page.locator('#settings-crt').focus();
    await page.keyboard.press('Space');
    assert.match(await save(page), /^Saved/);
    assert.equal(await stored(page), 'keys = pc\npalette = green\nvolume = 40\n');
    await page.close();
    page = await openGame(context, site.url);
    await waitForText(page, 'Press any key to begin', 60000);
    assert.equal(await page.locator('#scanlines').count(), 0, 'no scanlines');

    await page.close();
    // The address goes over the stored text, as a command line over the config file.
    page = await openGame(context, site.url + '?palette=amber');
    await waitForText(page, 'Press any key to begin', 60000);
    await waitFor('an amber picture', async () =>
      (await canvasColours(page)).some((c) => (c >> 16) > ((c >> 8) & 0xff)));
    assert.deepEqual(page.problems, [], 'the page reported no errors');
  });
});

test('a stored flag is read by the config file\'s rules: false gives nothing, true the bare ' +
     'option', { timeout: 300000 }, async () => {
  for (const [text, crt] of [['crt = false\ncalm-flashing = false\n', false],
    ['calm-flashing = true\ncrt = true\n', true]]) {
    await withContext(async (context) => {
      const page = await openGame(context, site.url);
      await waitForText(page, 'Press any key to begin', 60000);
      assert.equal(await page.locator('#scanlines').count(), crt ? 1 : 0, text);
      assert.deepEqual(page.problems, [], `${text}: the page reported no errors`);
    }, (settings) => localStorage.setItem('zemvo.settings', settings), text);
  }
});

test('a bad value is refused in the game\'s words and nothing is stored', { timeout: 300000 },
  async () => {
    const cases = [
      ['#settings-volume', '140'],
      ['#settings-unit-us', 'soon'],
      ['#settings-bind-fire', 'pad:Z'],
    ];
    await withContext(async (context) => {
      const page = await openGame(context, site.url);
      await waitForText(page, 'Press any key to begin', 60000);
      await page.keyboard.press('Control+Comma');
      for (const [field, value] of cases) {
        await page.fill(field, value);
        const answer = await save(page);
        assert.match(answer, /^zemvo: settings:2: /, `${field} ${value}`);
        assert.equal(await stored(page), null, `${field} ${value}: nothing stored`);
        if (nativeZemvo) {
          // The program's own message for the same text in a config file.
          const file = path.join(tempDir(), 'zemvo.conf');
          const key = field.replace('#settings-', '');
          fs.writeFileSync(file, `keys = pc\n${key} = ${value}\n`);
          let native = '';
          try {
            execFileSync(nativeZemvo, ['--config', file, '--print-config'], { stdio: 'pipe' });
          } catch (error) {
            assert.equal(error.status, 2);
            native = error.stderr.toString().trim();
          }
          assert.equal(answer, native.replace(file, 'settings'), 'the same words natively');
        }
        await page.fill(field, '');
      }
      assert.deepEqual(page.problems, []);
    });
  });

test('a controller button bound in the panel plays its action', { timeout: 300000 }, async () => {
  // A stand-in for the browser's game controller list: one standard pad the test presses.
  const init = () => {
    const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
    window.testPad = { index: 0, id: 'test pad', connected: true, mapping: 'standard',
                       buttons, axes: [0, 0, 0, 0], timestamp: 0 };
    navigator.getGamepads = () => [window.testPad];
  };
  await withContext(async (context) => {
    const page = await openGame(context, site.url);
    await waitForText(page, 'Press any key to begin', 60000);
    await page.keyboard.press('Control+Comma');
    // X fires, A turns clockwise (neither as the default layout has them).
    await page.fill('#settings-bind-fire', 'Space, pad:X');
    await page.fill('#settings-bind-turn-clockwise', 'W, pad:A');
    assert.match(await save(page), /^Saved/);
    assert.equal(await stored(page),
                 'keys = pc\nbind-fire = Space, pad:X\nbind-turn-clockwise = W, pad:A\n');
    await page.keyboard.press('Escape');

    const press = (index, down) => page.evaluate(([i, d]) => {
      window.testPad.buttons[i].pressed = d;
      window.testPad.buttons[i].value = d ? 1 : 0;
    }, [index, down]);
    // A button held for `ms` of the game's time, and seen down and up by the page's polls.
    const hold = async (index, ms) => {
      await press(index, true);
      await animationFrames(page);
      await gameTime(page, ms * 40);
      await press(index, false);
      await animationFrames(page);
      await gameTime(page, 4000);
    };
    await hold(9, 200); // Start: any key at the title
    await waitForText(page, 'Number of Players', 60000);
    await hold(9, 200); // Start answers "1"
    await waitForText(page, 'Ready', 60000);
    await hold(2, 200); // X: any key at "Ready"
    await waitFor('the life', async () => {
      const bytes = await pageBytes(page);
      return !screenText(bytes).includes('Ready') && findPlayer(bytes);
    }, 60000);
    const events = async () => (await page.evaluate(() => window.zemvo.recording()))
      .split('\n').filter((line) => /^\d+ /.test(line))
      .flatMap((line) => line.split(/\s+/).slice(1).map((hex) => parseInt(hex, 16)));
    const life = (await events()).length;
    await hold(2, 300); // X: fire
    await hold(0, 300); // A: turn clockwise
    await hold(5, 300); // the right shoulder: unbound now
    await gameTime(page, 4000);
    const played = (await events()).slice(life);
    assert.deepEqual(played, [0x39, 0xb9, 0x11, 0x91],
                     `X fired and A turned, nothing else: ${played.map((b) => b.toString(16))}`);
    assert.deepEqual(page.problems, []);
  }, init);
});

test('a bad stored text stops the game in the game\'s words, and the panel still mends it',
  { timeout: 300000 }, async () => {
    await withContext(async (context) => {
      const page = await context.newPage();
      await page.goto(site.url);
      await waitFor('the refusal', async () =>
        (await page.locator('#status').innerText()).startsWith('zemvo:'), 60000);
      assert.equal(await page.locator('#status').innerText(),
                   'zemvo: settings:2: volume: not from 0 to 100: "140"');
      await page.locator('#settings-open').focus();
      await page.keyboard.press('Enter');
      assert.equal(await page.inputValue('#settings-volume'), '140', 'the panel shows it');
      await page.fill('#settings-volume', '');
      assert.match(await save(page), /^Saved/);
      assert.equal(await stored(page), 'keys = wasd\n');
      await page.reload();
      await waitFor('the game', () => page.evaluate(() => window.zemvo.ready.then(() => true)),
                    60000);
    }, () => {
      if (!sessionStorage.getItem('seeded')) {
        sessionStorage.setItem('seeded', '1');
        localStorage.setItem('zemvo.settings', 'keys = wasd\nvolume = 140\n');
      }
    });
  });
