// SPDX-License-Identifier: GPL-2.0-or-later
// The settings panel in Debian's chromium: the keys of the game's actions kept in storage in
// the config file's syntax and checked by the game's reader, used by keyboard alone; the
// bound keys in play and at the name prompt; the mute chord.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  openGame, pageBytes, screenText, findPlayer, waitFor, waitForText, waitReady, tempDir,
  nativeZemvo, browser, site, useBrowser, sleep,
  gameTime,
} from './helpers.mjs';

useBrowser();


function recordedBytes(recording) {
  return recording.split('\n')
    .filter((line) => /^\d+ /.test(line))
    .flatMap((line) => line.split(/\s+/).slice(1).map((hex) => parseInt(hex, 16)));
}

const stored = (page) => page.evaluate(() => localStorage.getItem('zemvo.settings'));
const message = (page) => page.locator('#settings-message').innerText();

test('the panel keeps the keys in storage, refuses a collision in the game\'s words, and ' +
     'its bindings play at once; Ctrl+M mutes', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  try {
    const page = await openGame(context, site.url);
    await waitForText(page, 'Press any key to begin');

    // By keyboard alone: Ctrl+, from the game, the set, a field, Enter to save.
    await page.keyboard.press('Control+Comma');
    assert.equal(await page.locator('#settings').isVisible(), true, 'Ctrl+, opened the panel');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'settings-keys');
    await page.keyboard.press('ArrowDown'); // the PC's keys to W A S D
    assert.equal(await page.inputValue('#settings-keys'), 'wasd');
    assert.equal(await page.getAttribute('#settings-bind-up', 'placeholder'), 'W, pad:DPadUp',
                 'an empty field shows what the set gives');
    await page.focus('#settings-bind-fire');
    await page.keyboard.type('Space, K');
    await page.keyboard.press('Enter');
    await waitFor('the save', async () => (await message(page)).startsWith('Saved'));
    assert.equal(await stored(page), 'keys = wasd\nbind-fire = Space, K\n');

    // W moves up in this set: fire cannot have it too. Nothing is stored.
    await page.fill('#settings-bind-fire', 'Space, W');
    await page.keyboard.press('Enter');
    await waitFor('the refusal', async () => (await message(page)).startsWith('zemvo:'));
    assert.equal(await message(page),
                 'zemvo: settings:2: bind-fire: W is also bound to up (bind-up)');
    assert.equal(await stored(page), 'keys = wasd\nbind-fire = Space, K\n');
    await page.fill('#settings-bind-fire', 'Space, K');
    await page.keyboard.press('Enter');
    await waitFor('the save', async () => (await message(page)).startsWith('Saved'));
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#settings').isVisible(), false, 'Escape closed it');
    // Its button takes Enter as a button does.
    await page.focus('#settings-open');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#settings').isVisible(), true, 'Enter on its button');
    await page.keyboard.press('Escape');
    // The Ctrl of the chord went to the game, as Ctrl+Q's does, and came up with the panel.
    assert.deepEqual(recordedBytes(await page.evaluate(() => window.zemvo.recording())),
                     [0x1d, 0x9d], 'nothing typed into the panel reached the game');

    // The title and the prompts take the keys as themselves; in the life D is Right and K
    // fires.
    await page.keyboard.press('KeyD');
    await waitForText(page, 'Number of Players');
    await page.keyboard.press('Digit1');
    await waitForText(page, 'Ready');
    await page.keyboard.press('KeyK');
    await waitFor('the life to start', async () => {
      const bytes = await pageBytes(page);
      return !screenText(bytes).includes('Ready') && findPlayer(bytes);
    });
    // Counted in the game's bytes: the recording of a running session ends in comment lines
    // that the next recording's text does not have at that place.
    const life = recordedBytes(await page.evaluate(() => window.zemvo.recording())).length;
    await page.keyboard.down('KeyD');
    await gameTime(page, 12000);
    await page.keyboard.up('KeyD');
    await page.keyboard.down('KeyK');
    await gameTime(page, 12000);
    await page.keyboard.up('KeyK');

    // The mute chord, at once, and its M is no key of the game's.
    for (const want of [true, false]) {
      await page.keyboard.press('Control+KeyM');
      assert.equal(await page.evaluate(() => window.zemvo.muted()), want);
      assert.equal(await page.getAttribute('#mute', 'aria-pressed'), String(want));
      await waitFor('the status to tell', async () =>
        (await page.evaluate(() => window.zemvo.status().muted)) === want);
    }
    await gameTime(page, 4000);

    const until = (await page.evaluate(() => window.zemvo.clock())) + 20000;
    await page.evaluate((clock) => window.zemvo.stopAt(clock), until);
    await waitFor('the session to stop', () => page.evaluate(() => window.zemvo.stopped()));
    const recording = await page.evaluate(() => window.zemvo.recording());
    const bytes = recordedBytes(recording);
    const played = bytes.slice(life);
    assert.ok(bytes.includes(0x20) && bytes.includes(0x25), 'D and K as themselves at prompts');
    // (The K that answered "Ready" may come up after the life began: as K, as it went down.)
    for (const [name, make] of [['D', 0x20], ['K', 0x25], ['M', 0x32]]) {
      assert.ok(!played.includes(make) && (make === 0x25 || !played.includes(make | 0x80)),
                `${name} reached the game in play: ${played.map((b) => b.toString(16))}`);
    }
    for (const [name, make] of [['Right', 0x4d], ['Space', 0x39]]) {
      assert.ok(played.includes(make) && played.includes(make | 0x80), `no ${name} in play`);
    }
    // The recording holds the game's own bytes: the page's headless run, with no settings,
    // comes to the same page.
    const live = Buffer.from(await pageBytes(page)).toString('hex');
    const inPage = await page.evaluate(([text, clock]) => window.zemvo.headless(text, clock),
                                       [recording, until]);
    assert.equal(inPage.status, 0, inPage.output);
    assert.equal(JSON.parse(inPage.output).page, live, 'the same page headless');
    if (nativeZemvo) {
      const input = path.join(tempDir(), 'input.txt');
      fs.writeFileSync(input, recording);
      const native = JSON.parse(execFileSync(nativeZemvo, [
        '--headless', '--input', input, '--until', String(until), '--dump', '-'],
      { encoding: 'utf8' }));
      assert.equal(native.page, live, 'the same page natively');
    }
    assert.deepEqual(page.problems, [], 'the page reported no errors');
  } finally {
    await context.close();
  }
});

test('a name typed with bound letters comes out as typed', { timeout: 120000 }, async () => {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(site.url);
    await page.evaluate(() => {
      localStorage.setItem('zemvo.scores', '0'.repeat(1024)); // any score enters the table
      localStorage.setItem('zemvo.settings', 'keys = wasd\n');
    });
    await page.goto(site.url + '?unit_us=1');
    await waitReady(page);
    await waitForText(page, 'Press any key to begin');
    await page.keyboard.press('KeyA');
    await waitForText(page, 'Number of Players');
    await page.keyboard.press('Digit1');
    // Esc starts each life at "Ready" and is no name character.
    await waitFor('the name prompt', async () => {
      if (screenText(await pageBytes(page)).includes('New High')) {
        return true;
      }
      await page.keyboard.press('Escape');
      return false;
    }, 90000, 150);
    for (const key of ['KeyW', 'KeyA', 'KeyS', 'KeyD']) {
      await page.keyboard.press(key);
    }
    await waitFor('the name on the page', async () =>
      /Enter your name - wasd/i.test(screenText(await pageBytes(page))));
    await page.keyboard.press('KeyE'); // bound to turning; at the prompt any key confirms
    await waitFor('the record', async () => {
      const block = await page.evaluate(() => localStorage.getItem('zemvo.scores'));
      return /wasd/i.test(Buffer.from(block, 'hex').toString('latin1', 50, 98));
    });
  } finally {
    await context.close();
  }
});
