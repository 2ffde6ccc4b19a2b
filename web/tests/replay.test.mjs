// SPDX-License-Identifier: GPL-2.0-or-later
// Replays in the page: a recording named by the address, dropped on the page or opened from
// a file plays with the replay's controls; pause, step and the speeds do what they say, every
// seek (by the arrows, back and on, and by a click on the timeline) lands on the state a
// headless run has at that clock, and no key reaches the replay's game.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  openGame, waitFor, waitReady, browser, site, useBrowser, sleep,
  clockStands,
} from './helpers.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const game = fs.readFileSync(path.resolve(here, '../../tests/data/games/two_games.txt'), 'utf8');
const end = 21774000; // the recording's last key
const second = 40000; // units of 25 us

useBrowser();


async function withPage(query, body) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.route('**/recorded/two_games.txt',
                      (route) => route.fulfill({ body: game, contentType: 'text/plain' }));
  try {
    const page = await openGame(context, site.url + query);
    await body(page);
    assert.deepEqual(page.problems, [], 'the page reported no errors');
  } finally {
    await context.close();
  }
}

const view = (page) => page.evaluate(() => window.zemvoReplay.view());
const clock = (page) => page.evaluate(() => window.zemvo.clock());

// The page's game stands where a headless run of the recording to its clock stops.
// The clock and the page are taken in one step, so the game cannot move between them.
async function sameAsHeadless(page) {
  const [at, page_bytes] = await page.evaluate(() => [window.zemvo.clock(),
                                                      window.zemvo.pageBytes()]);
  const bytes = Buffer.from(page_bytes).toString('hex');
  const run = await page.evaluate(([text, until]) => window.zemvo.headless(text, until), [game, at]);
  assert.equal(run.status, 0, run.output);
  const dump = JSON.parse(run.output);
  assert.equal(dump.clock, at, 'the headless run stops at the same clock');
  assert.equal(dump.page, bytes, `the same page at clock ${at}`);
  return at;
}

async function settled(page, what, probe) {
  await waitFor(what, async () => {
    const now = await view(page);
    return !now.seeking && probe(now);
  }, 60000);
  return view(page);
}

test('a replay from the address: pause, a step, seeks back and on and by the timeline, 4x',
     { timeout: 240000 }, async () => {
  await withPage('?replay=recorded/two_games.txt', async (page) => {
    await settled(page, 'the replay', (v) => v.replaying && v.clock > 2 * second);
    assert.match(await page.locator('#replay-words').innerText(), /^playing 1x 0:0\d \/ 9:04 score 0$/);

    await page.keyboard.press('Space');
    await settled(page, 'the pause', (v) => v.paused);
    await clockStands(page); // the game stops at its next wait
    const paused = await view(page);
    await sleep(800); // a while in which nothing may move
    assert.equal((await view(page)).clock, paused.clock, 'paused, the clock stands');
    await sameAsHeadless(page);

    await page.keyboard.press('Period');
    const stepped = await settled(page, 'a step', (v) => v.clock > paused.clock);
    assert.ok(stepped.paused, 'still paused after a step');
    await sleep(300); // a while in which nothing may move
    assert.equal((await view(page)).clock, stepped.clock, 'a step moves one wait only');
    await sameAsHeadless(page);

    await page.keyboard.press('ArrowRight');
    const ahead = await settled(page, '10 s on', (v) => v.clock >= stepped.clock + 10 * second);
    await sameAsHeadless(page);
    await page.keyboard.press('ArrowLeft');
    const back = await settled(page, '10 s back', (v) => v.clock < ahead.clock);
    // The first advance at or past the target: on the title its waits last up to 40000 units.
    const target = ahead.clock - 10 * second;
    assert.ok(back.clock >= target && back.clock < target + 45000,
              `10 s back from ${ahead.clock} went to ${back.clock}`);
    await sameAsHeadless(page);

    const track = await page.locator('#replay-track').boundingBox();
    await page.mouse.click(track.x + track.width / 2, track.y + track.height / 2);
    const middle = await settled(page, 'the middle',
                                 (v) => Math.abs(v.clock - end / 2) <= end / track.width + 2000);
    await sameAsHeadless(page);
    assert.equal(middle.fraction.toFixed(2), '0.50');

    // Keys that are no controls reach no replay's game.
    await page.keyboard.press('KeyA');
    await page.keyboard.press('Digit1');
    await page.keyboard.press('F1');

    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Space');
    await settled(page, '4x', (v) => v.speed === '4x' && !v.paused);
    const from = await clock(page);
    const started = Date.now();
    await sleep(1500); // the wall clock's time the rate is measured over
    const rate = ((await clock(page)) - from) / second / ((Date.now() - started) / 1000);
    assert.ok(rate >= 3 && rate <= 4.6, `at 4x the game ran ${rate.toFixed(2)} times the wall clock`);
    await page.keyboard.press('Space');
    await settled(page, 'the pause', (v) => v.paused);
    await clockStands(page); // the game stops at its next wait
    await sameAsHeadless(page);
  });
});

test('a recording dropped on the page or opened from a file replays', async () => {
  for (const how of ['drop', 'file']) {
    await withPage('', async (page) => {
      if (how === 'drop') {
        await page.evaluate((text) => {
          const data = new DataTransfer();
          data.items.add(new File([text], 'game.txt', { type: 'text/plain' }));
          document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true,
                                                         cancelable: true }));
        }, game);
      } else {
        await page.setInputFiles('#replay-file', { name: 'game.txt', mimeType: 'text/plain',
                                                   buffer: Buffer.from(game) });
      }
      await page.waitForURL(/replay_file=1/);
      await waitReady(page);
      await settled(page, `the ${how}'s replay`, (v) => v.replaying && v.clock > second);
      await page.keyboard.press('KeyP');
      await settled(page, 'the pause', (v) => v.paused);
      await clockStands(page); // the game stops at its next wait
      await sameAsHeadless(page);
    });
  }
});

test('a replay address that cannot be fetched is named on the page', async () => {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(site.url + '?replay=nowhere/game.txt');
    await waitFor('the message', async () =>
      /zemvo: \?replay: cannot fetch "nowhere\/game.txt" \(404\)/.test(
        await page.locator('#status').innerText()));
    assert.equal(await page.getAttribute('#status', 'class'), 'error');
  } finally {
    await context.close();
  }
});
