// SPDX-License-Identifier: GPL-2.0-or-later
// Replays without dead ends in the page: the end of a recording is a pause at its last clock
// from which every control still works, backward too; a replay that fails names the
// player's file or address, on its bar too; an address the browser refuses says why.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  openGame, waitFor, waitReady, browser, site, useBrowser,
} from './helpers.mjs';

useBrowser();

// The title, one player, and a Shift at "Ready" (which takes no Shift) to end on.
const short = 'block none\n400000 tap Space\n700000 tap 1\n900000 tap LeftShift\n';
const end = 900000;
const tenSeconds = 400000; // at 25 us a unit

const view = (page) => page.evaluate(() => window.zemvoReplay.view());

async function settled(page, what, probe) {
  await waitFor(what, async () => {
    const now = await view(page);
    return !now.seeking && probe(now);
  }, 60000);
  return view(page);
}

// The page's game stands where a headless run of the recording to its clock stops.
async function sameAsHeadless(page) {
  const [at, bytes] = await page.evaluate(() => [window.zemvo.clock(), window.zemvo.pageBytes()]);
  const run = await page.evaluate(([text, until]) => window.zemvo.headless(text, until),
                                  [short, at]);
  assert.equal(run.status, 0, run.output);
  assert.equal(JSON.parse(run.output).page, Buffer.from(bytes).toString('hex'),
               `the same page at clock ${at}`);
  return at;
}

test('the end of a recording is a pause from which every control still works',
     { timeout: 180000 }, async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.route('**/recorded/short.txt',
                      (route) => route.fulfill({ body: short, contentType: 'text/plain' }));
  try {
    const page = await openGame(context, site.url + '?replay=recorded/short.txt');
    await page.keyboard.press('End');
    const rest = await settled(page, 'the end', (v) => v.paused && v.clock >= end);
    assert.match(await page.locator('#replay-words').innerText(), /^paused 1x 0:22 \/ 0:22 /);
    assert.equal(await sameAsHeadless(page), rest.clock);
    // Nothing lies ahead: going on, a step, the jumps and 10 s on leave it where it rests.
    for (const key of ['Space', 'Period', 'KeyD', 'KeyN', 'ArrowRight', 'End']) {
      await page.keyboard.press(key);
      const now = await view(page);
      assert.ok(now.paused && !now.seeking && now.clock === rest.clock, `${key} at the end`);
    }
    // Everything behind is in reach.
    await page.keyboard.press('ArrowLeft');
    const back = await settled(page, '10 s back', (v) => v.clock < end);
    assert.ok(back.clock >= end - tenSeconds && back.clock < end - tenSeconds + 45000,
              `10 s back from the end went to ${back.clock}`);
    assert.ok(back.paused, 'the pause holds on the way back');
    await sameAsHeadless(page);
    await page.keyboard.press('Home');
    await settled(page, 'the start', (v) => v.clock < 70000);
    await sameAsHeadless(page);
    const track = await page.locator('#replay-track').boundingBox();
    await page.mouse.click(track.x + track.width / 2, track.y + track.height / 2);
    await settled(page, 'the middle', (v) => Math.abs(v.clock - end / 2) <= end / track.width + 45000);
    await sameAsHeadless(page);
    // Played on at 4x, it comes to rest at the end again.
    for (const key of ['ArrowUp', 'ArrowUp', 'Space']) {
      await page.keyboard.press(key);
    }
    await settled(page, 'the end once more', (v) => v.paused && v.clock === rest.clock);
    assert.deepEqual(page.problems, [], 'the page reported no errors');
  } finally {
    await context.close();
  }
});

test('a replay that fails names the file or the address it came from, on its bar too',
     { timeout: 120000 }, async () => {
  const bad = 'block none\n400000 tap Space\n300000 tap 1\n';
  const why = ':3: time 300000 is lower than the time before it, 400000';
  for (const how of ['address', 'file']) {
    const context = await browser.newContext();
    await context.route('**/games/bad.txt',
                        (route) => route.fulfill({ body: bad, contentType: 'text/plain' }));
    try {
      const page = await context.newPage();
      let name = 'games/bad.txt';
      if (how === 'address') {
        await page.goto(site.url + '?replay=games/bad.txt');
      } else {
        name = 'my game.txt';
        await page.goto(site.url);
        await waitReady(page);
        await page.setInputFiles('#replay-file', { name, mimeType: 'text/plain',
                                                   buffer: Buffer.from(bad) });
        await page.waitForURL(/replay_file=1/);
      }
      const told = `zemvo: ${name}${why}`;
      await waitFor(`"${told}"`, async () =>
        (await page.locator('#status').innerText()) === told, 30000);
      await waitFor('the bar to tell it', async () =>
        (await page.locator('#replay-words').innerText()) === told, 10000);
    } finally {
      await context.close();
    }
  }
});

test('an address the browser cannot fetch says why', async () => {
  const cases = [
    ['http://elsewhere.example/game.txt',
     'zemvo: ?replay: "http://elsewhere.example/game.txt" is on another site ' +
     '(elsewhere.example), which does not let this page read it (it sends no ' +
     'Access-Control-Allow-Origin), or cannot be reached'],
    ['gone/game.txt', 'zemvo: ?replay: cannot fetch "gone/game.txt": the server cannot be reached'],
    ['javascript:alert(1)', 'zemvo: ?replay: "javascript:alert(1)" is no web address (http or https)'],
  ];
  const context = await browser.newContext();
  await context.route('http://elsewhere.example/**', (route) => route.abort());
  await context.route('**/gone/**', (route) => route.abort());
  try {
    const page = await context.newPage();
    for (const [address, told] of cases) {
      await page.goto(site.url + '?replay=' + encodeURIComponent(address));
      await waitFor(`the message for ${address}`, async () =>
        (await page.locator('#status').innerText()) === told, 20000);
      assert.equal(await page.getAttribute('#status', 'class'), 'error');
    }
  } finally {
    await context.close();
  }
});
