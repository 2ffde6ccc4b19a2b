// SPDX-License-Identifier: GPL-2.0-or-later
// The page with a keyboard alone: Tab leaves the game's screen for the page's controls in a
// sensible order, the focus always shows, Enter and Space work each control, Esc and "Back
// to the game" return to the screen, and keys held in play come up when the focus leaves
// it. Walked on the title, in play, in the settings, after Ctrl+Q and in a replay, with the
// automated accessibility check on each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  openGame, pageBytes, screenText, findPlayer, waitFor, waitForText, browser, site, useBrowser,
} from './helpers.mjs';
import { noViolations } from './axe.mjs';

useBrowser();
const here = path.dirname(fileURLToPath(import.meta.url));
const twoGames = fs.readFileSync(path.resolve(here, '../../tests/data/games/two_games.txt'),
                                 'utf8');

async function withPage(query, body) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 },
                                             acceptDownloads: true });
  await context.route('**/recorded/two_games.txt',
                      (route) => route.fulfill({ body: twoGames, contentType: 'text/plain' }));
  try {
    const page = await openGame(context, site.url + query);
    await body(page);
    assert.deepEqual(page.problems, [], 'the page reported no errors');
  } finally {
    await context.close();
  }
}

const focused = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
// The scan bytes of the recording so far, as numbers.
const recorded = async (page) => (await page.evaluate(() => window.zemvo.recording()))
  .split('\n').filter((line) => /^\d+ /.test(line))
  .flatMap((line) => line.split(/\s+/).slice(1).map((hex) => parseInt(hex, 16)));

// Tab from the screen on through the page until the focus comes back or leaves it: the ids
// met, each checked to show its focus.
async function walk(page) {
  await page.focus('#screen');
  const met = [];
  for (let i = 0; i < 40; ++i) {
    await page.keyboard.press('Tab');
    const now = await page.evaluate(() => {
      const at = document.activeElement;
      if (!at || at === document.body) {
        return null;
      }
      // An outline of at least 3:1 against the page's black (WCAG's non-text contrast).
      const style = getComputedStyle(at);
      const [r, g, b] = style.outlineColor.match(/\d+/g).slice(0, 3).map((v) => {
        const c = Number(v) / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      const contrast = (0.2126 * r + 0.7152 * g + 0.0722 * b + 0.05) / 0.05;
      return { id: at.id || at.tagName, shows: style.outlineStyle !== 'none' &&
               parseFloat(style.outlineWidth) >= 1 && contrast >= 3 };
    });
    if (!now || now.id === 'screen' || met.includes(now.id)) {
      break;
    }
    assert.ok(now.shows, `the focus on ${now.id} shows`);
    met.push(now.id);
  }
  return met;
}

// Enter, then Space, on the control `id`; `done` waits for what each press did.
async function bothKeys(page, id, done) {
  for (const key of ['Enter', 'Space']) {
    await page.focus('#' + id);
    const [result] = await Promise.all([done(key), page.keyboard.press(key)]);
    assert.ok(result !== false, `${key} on #${id}`);
  }
}

const pressed = (page, id) => page.getAttribute('#' + id, 'aria-pressed');

test('the title: Tab reaches every control, Enter and Space work each, Esc comes back',
     { timeout: 120000 }, async () => {
  await withPage('', async (page) => {
    await waitForText(page, 'Press any key to begin');
    assert.equal(await focused(page), 'screen', 'the game has the keys at first');
    const order = await walk(page);
    assert.deepEqual(order, ['SUMMARY', 'to-game', 'mute', 'download', 'settings-open',
                             'open-replay', 'export', 'import', 'announce'],
                     'every control, in the order of the page');
    assert.ok(!(await recorded(page)).includes(0x0f), 'no Tab reached the game');
    assert.match(screenText(await pageBytes(page)), /Press any key to begin/,
                 'the title stays: Tab is the page\'s key');

    for (const id of ['mute', 'announce']) {
      for (const key of ['Enter', 'Space']) {
        const before = await pressed(page, id);
        await page.focus('#' + id);
        await page.keyboard.press(key);
        assert.notEqual(await pressed(page, id), before, `${key} on #${id}`);
        assert.equal(await focused(page), id, 'the focus stays where the player is');
      }
    }
    for (const key of ['Enter', 'Space']) {
      const open = await page.evaluate(() => document.getElementById('keys-box').open);
      await page.focus('#keys-box summary');
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => document.getElementById('keys-box').open), !open,
                   `${key} folds or unfolds the keys`);
    }
    for (const id of ['download', 'export']) {
      await bothKeys(page, id, () => page.waitForEvent('download', { timeout: 5000 }));
    }
    // The file inputs the two buttons open, told of here instead of opening the browser's
    // chooser (which opens only one at a time).
    await page.evaluate(() => {
      window.chosen = [];
      for (const id of ['import-file', 'replay-file']) {
        document.getElementById(id).addEventListener('click', (event) => {
          event.preventDefault();
          window.chosen.push(id);
        });
      }
    });
    for (const [id, input] of [['import', 'import-file'], ['open-replay', 'replay-file']]) {
      await bothKeys(page, id, () => waitFor(`#${input} to open`, () => page.evaluate(
        (name) => window.chosen.length > 0 && window.chosen.shift() === name, input), 5000));
    }
    for (const key of ['Enter', 'Space']) {
      await page.focus('#settings-open');
      await page.keyboard.press(key);
      assert.equal(await page.getAttribute('#settings-open', 'aria-expanded'), 'true', key);
      await page.keyboard.press('Escape');
      assert.equal(await focused(page), 'screen', 'Esc in the settings: back to the game');
    }
    await bothKeys(page, 'to-game', async () => {
      await waitFor('the screen to take the focus', async () => (await focused(page)) === 'screen',
                    5000);
    });
    await page.focus('#export');
    await page.keyboard.press('Escape');
    assert.equal(await focused(page), 'screen', 'Esc on a control: back to the game');
    // Back on the screen every key reaches the game as before.
    await page.keyboard.press('KeyX');
    await waitForText(page, 'Number of Players');
    await noViolations(page, 'the title');
  });
});

test('in play and in the settings: keys held come up as the focus leaves, the panel walks',
     { timeout: 120000 }, async () => {
  await withPage('', async (page) => {
    await waitForText(page, 'Press any key to begin');
    await page.keyboard.press('Space');
    await waitForText(page, 'Number of Players');
    await page.keyboard.press('Digit1');
    await waitForText(page, 'Ready');
    await page.keyboard.press('KeyX');
    await waitFor('the life', async () => {
      const bytes = await pageBytes(page);
      return !screenText(bytes).includes('Ready') && findPlayer(bytes);
    });
    await page.keyboard.down('ArrowUp');
    await waitFor('Up held', async () => (await recorded(page)).includes(0x48), 5000);
    await page.keyboard.press('Tab');
    await waitFor('Up let go as the focus left the screen', async () =>
      (await recorded(page)).lastIndexOf(0xc8) > (await recorded(page)).lastIndexOf(0x48), 5000);
    await page.keyboard.up('ArrowUp');
    assert.notEqual(await focused(page), 'screen', 'Tab left the screen');
    await noViolations(page, 'in play');

    // The settings: every field reached by Tab, Close by Enter and Defaults by Space.
    await page.focus('#settings-open');
    await page.keyboard.press('Enter');
    const fields = [];
    for (let i = 0; i < 30 && !fields.includes('settings-close'); ++i) {
      fields.push(await focused(page));
      await page.keyboard.press('Tab');
    }
    for (const id of ['settings-keys', 'settings-bind-fire', 'settings-palette', 'settings-crt',
      'settings-volume', 'settings-unit-us', 'settings-save', 'settings-defaults']) {
      assert.ok(fields.includes(id), `Tab reaches #${id} in the settings: ${fields}`);
    }
    await noViolations(page, 'the settings');
    await page.focus('#settings-defaults');
    await page.keyboard.press('Space');
    assert.match(await page.locator('#settings-message').innerText(), /defaults/);
    await page.focus('#settings-close');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#settings').isVisible(), false, 'Enter on Close');
    assert.equal(await focused(page), 'screen');
  });
});

test('after Ctrl+Q: "Play again" and the download work by Enter and by Space',
     { timeout: 120000 }, async () => {
  await withPage('', async (page) => {
    await waitForText(page, 'Press any key to begin');
    await page.keyboard.press('Control+KeyQ');
    await waitFor('the end of the session', () => page.locator('#again').isVisible());
    assert.equal(await focused(page), 'again');
    await noViolations(page, 'after the session');
    await bothKeys(page, 'ended-download', () => page.waitForEvent('download', { timeout: 5000 }));
    for (const key of ['Enter', 'Space']) {
      await page.focus('#again');
      await Promise.all([page.waitForEvent('load'), page.keyboard.press(key)]);
      await page.evaluate(() => window.zemvo.ready);
      await page.keyboard.press('Control+KeyQ');
      await waitFor('the end of the session', () => page.locator('#again').isVisible());
    }
  });
});

test('in a replay: Space on a control is the control\'s, on the screen the replay\'s',
     { timeout: 120000 }, async () => {
  await withPage('?replay=recorded/two_games.txt', async (page) => {
    const view = () => page.evaluate(() => window.zemvoReplay.view());
    await waitFor('the replay', async () => (await view()).clock > 40000);
    const order = await walk(page);
    assert.ok(order.includes('mute') && order.includes('open-replay'), `${order}`);
    const before = await pressed(page, 'mute');
    await page.focus('#mute');
    await page.keyboard.press('Space');
    assert.notEqual(await pressed(page, 'mute'), before, 'Space pressed Mute');
    assert.equal((await view()).paused, false, 'and did not pause the replay');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Space');
    await waitFor('the pause', async () => (await view()).paused, 5000);
    await noViolations(page, 'a replay');
  });
});
