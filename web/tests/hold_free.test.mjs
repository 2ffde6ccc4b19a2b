// SPDX-License-Identifier: GPL-2.0-or-later
// Hold-free movement in Debian's chromium: the settings panel's box, reached by the
// keyboard, takes it at once; one press of an arrow moves the player on as a held arrow
// would (its make, then the PC's repeats), the next stops him; the recording replays
// natively to the same page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  openGame, pageBytes, screenText, findPlayer, waitFor, waitForText, tempDir, nativeZemvo,
  browser, site, useBrowser, sleep,
} from './helpers.mjs';

useBrowser();

function recordedBytes(recording) {
  return recording.split('\n')
    .filter((line) => /^\d+ /.test(line))
    .flatMap((line) => line.split(/\s+/).slice(1).map((hex) => parseInt(hex, 16)));
}

test('hold-free: the panel\'s box in the keyboard order, a press moves on, the next stops',
     { timeout: 120000 }, async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  try {
    const page = await openGame(context, site.url);
    await waitForText(page, 'Press any key to begin');
    await page.keyboard.press('Control+Comma');
    await page.focus('#settings-crt');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'settings-hold-free',
                 'the box comes after the CRT look in the keyboard order');
    await page.keyboard.press('Space');
    await page.keyboard.press('Enter');
    await waitFor('the save', async () =>
      (await page.locator('#settings-message').innerText()).startsWith('Saved'));
    assert.match(await page.evaluate(() => localStorage.getItem('zemvo.settings')),
                 /^hold-free = true$/m);
    await page.keyboard.press('Escape');

    await page.keyboard.press('KeyX');
    await waitForText(page, 'Number of Players');
    await page.keyboard.press('Digit1');
    await waitForText(page, 'Ready');
    await page.keyboard.press('Space');
    await waitFor('the life to start', async () => {
      const bytes = await pageBytes(page);
      return !screenText(bytes).includes('Ready') && findPlayer(bytes);
    });
    const rights = async () => recordedBytes(await page.evaluate(() => window.zemvo.recording()))
      .filter((b) => b === 0x4d || b === 0xcd);
    await page.keyboard.press('ArrowRight'); // down and up at once
    await waitFor('the latch\'s repeats', async () =>
      (await rights()).filter((b) => b === 0x4d).length >= 3, 5000);
    assert.ok(!(await rights()).includes(0xcd), 'the arrow came up when its key did');
    await page.keyboard.press('ArrowRight');
    await waitFor('the second press to stop it', async () =>
      (await rights()).at(-1) === 0xcd, 5000);
    await sleep(100);

    const until = (await page.evaluate(() => window.zemvo.clock())) + 20000;
    await page.evaluate((clock) => window.zemvo.stopAt(clock), until);
    await waitFor('the session to stop', () => page.evaluate(() => window.zemvo.stopped()));
    const recording = await page.evaluate(() => window.zemvo.recording());
    const live = Buffer.from(await pageBytes(page)).toString('hex');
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
