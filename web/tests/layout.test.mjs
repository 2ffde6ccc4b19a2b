// SPDX-License-Identifier: GPL-2.0-or-later
// The page in the sizes players bring: phones in landscape and portrait through a game
// played by touch to its name entry, every control drawn where it is hit and the whole
// screen in view; desktops with the global table, the settings and a replay's bar, the
// screen in view and put, nothing wider than the window. The accessibility check on each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  openGame, waitFor, waitForText, waitReady, decodePng, browser, site, siteDir, useBrowser,
} from './helpers.mjs';
import { noViolations } from './axe.mjs';

useBrowser();
const here = path.dirname(fileURLToPath(import.meta.url));
const twoGames = fs.readFileSync(path.resolve(here, '../../tests/data/games/two_games.txt'),
                                 'utf8');

const phones = [[844, 390], [667, 375], [915, 412], [740, 360], [390, 844]];
const prompt = (page) => page.evaluate(() => window.zemvo.status() && window.zemvo.status().prompt);
const frames = (page) => page.evaluate(() => new Promise((resolve) =>
  requestAnimationFrame(() => requestAnimationFrame(resolve))));

// At each phone size: the whole screen in view, and each touch control shown in view, the
// one hit at its centre, and drawn there (its green border in the page's pixels, not a band
// painted over it).
async function phoneSizesHold(page, stage) {
  for (const [width, height] of phones) {
    const name = `${stage} at ${width}x${height}`;
    await page.setViewportSize({ width, height });
    await frames(page);
    const found = await page.evaluate(() => {
      const screen = document.getElementById('screen').getBoundingClientRect().toJSON();
      const controls = [...document.querySelectorAll('#touch button')]
        .filter((button) => button.offsetParent !== null)
        .map((button) => {
          const box = button.getBoundingClientRect();
          const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
          return { label: button.getAttribute('aria-label'), box: box.toJSON(),
                   hit: hit === button || button.contains(hit) };
        });
      return { screen, controls, scrollY: window.scrollY };
    });
    const { screen } = found;
    assert.ok(screen.top >= 0 && screen.left >= 0 && screen.bottom <= height &&
              screen.right <= width, `${name}: the screen in view: ${JSON.stringify(screen)}, ` +
              `scrolled ${found.scrollY}`);
    assert.ok(found.controls.length >= 2, `${name}: the controls show`);
    const image = decodePng(await page.screenshot());
    for (const { label, box, hit } of found.controls) {
      assert.ok(box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height,
                `${name}: ${label} in view`);
      assert.ok(hit, `${name}: ${label} is what a touch at its centre hits`);
      let border = 0;
      for (let y = Math.ceil(box.top); y < Math.floor(box.bottom); ++y) {
        for (let x = Math.ceil(box.left); x < Math.floor(box.right); ++x) {
          const at = (y * image.width + x) * 4;
          const [r, g, b] = [image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]];
          border += r < 40 && b < 40 && g > 140 ? 1 : 0;
        }
      }
      assert.ok(border >= box.width, `${name}: ${label} is drawn (${border} green pixels)`);
    }
  }
}

test('phones: a game by touch to its name entry, the controls and the screen in view',
     { timeout: 240000 }, async () => {
  const context = await browser.newContext({ viewport: { width: 844, height: 390 },
                                             hasTouch: true, isMobile: true });
  try {
    const page = await context.newPage();
    await page.goto(site.url);
    await page.evaluate(() => {
      localStorage.setItem('zemvo.scores', '0'.repeat(1024));
      localStorage.setItem('zemvo.announce', '1'); // the news told, to hear the last life's
    });
    await page.goto(site.url + '?unit_us=1'); // a life without a shot ends within moments
    await waitReady(page);
    await waitForText(page, 'Press any key to begin');
    assert.equal(await page.evaluate(() => window.scrollY), 0, 'the page loads unscrolled');
    await noViolations(page, 'a phone before the first touch');
    await page.evaluate(() => {
      window.said = [];
      const region = document.getElementById('announcements');
      new MutationObserver(() => window.said.push(region.textContent))
        .observe(region, { childList: true, characterData: true, subtree: true });
    });
    // A player who scrolled the page to read it first: the first touch brings the whole
    // screen into view with the controls around it.
    await page.evaluate(() => window.scrollTo(0, 100));
    const screen = await page.locator('#screen').boundingBox();
    await page.touchscreen.tap(screen.x + screen.width / 2, screen.y + screen.height - 10);
    await waitFor('the player buttons', () => page.locator('#touch-players').isVisible(), 60000);
    await phoneSizesHold(page, 'the players question');
    await page.locator('#touch-players [data-key="1"]').tap();
    await waitFor('"Ready"', async () => (await prompt(page)) === 'ready', 60000);
    await phoneSizesHold(page, '"Ready"');
    // Each "Ready" taken by a tap on the screen, until the game is over.
    await waitFor('the name prompt', async () => {
      const now = await prompt(page);
      if (now === 'ready') {
        await page.locator('#screen').tap({ position: { x: 4, y: 4 } });
      }
      return now === 'name';
    }, 120000, 150);
    await waitFor('the letters', () => page.locator('#touch-letters').isVisible());
    await phoneSizesHold(page, 'the name entry');
    await noViolations(page, 'a phone at the name entry');
    const said = await page.evaluate(() => window.said);
    assert.ok(said.some((text) => /, last life: ready\./.test(text)), `the last life told: ${said}`);
    assert.ok(!said.some((text) => /\b0 lives/.test(text)), `no "0 lives": ${said}`);
  } finally {
    await context.close();
  }
});

// The site as zemvo-server serves it, under /play/, with a global table of ten.
async function serverContext(viewport) {
  const context = await browser.newContext({ viewport });
  await context.route('**/play/**', (route) => {
    const name = new URL(route.request().url()).pathname.slice('/play/'.length) || 'index.html';
    if (name === 'recorded/two_games.txt') {
      return route.fulfill({ body: twoGames, contentType: 'text/plain' });
    }
    const file = path.join(siteDir, path.normalize(name));
    return fs.existsSync(file) ? route.fulfill({ path: file }) : route.fulfill({ status: 404 });
  });
  const scores = Array.from({ length: 10 }, (_, i) => (
    { rank: i + 1, score: 9000 - 700 * i, name: 'AB' + i + ' ', file: `recordings/${i + 1}` }));
  await context.route('**/api/scores*', (route) => route.fulfill({
    contentType: 'application/json', body: JSON.stringify({ scores }) }));
  return context;
}

const widths = [[1366, 768], [800, 600], [1280, 800], [1600, 1000], [360, 740], [3840, 2160]];

// The screen wholly in view and nothing wider than the window; the screen's place.
async function desktopHolds(page, name) {
  await frames(page);
  const found = await page.evaluate(() => ({
    screen: document.getElementById('screen').getBoundingClientRect().toJSON(),
    wide: document.documentElement.scrollWidth,
    width: document.documentElement.clientWidth,
    height: window.innerHeight,
    scrollY: window.scrollY,
  }));
  assert.ok(found.wide <= found.width, `${name}: ${found.wide} px wide in ${found.width}`);
  const { screen } = found;
  assert.ok(screen.top >= 0 && screen.left >= 0 && screen.bottom <= found.height &&
            screen.right <= found.width, `${name}: the screen in view: ${JSON.stringify(screen)}`);
  return { left: screen.left, top: screen.top };
}

test('desktops: with the global table and the settings open the screen stays put and in view',
     { timeout: 180000 }, async () => {
  const context = await serverContext({ width: 1366, height: 768 });
  try {
    const page = await openGame(context, new URL('/play/index.html', site.url).href);
    await waitFor('the global table', () => page.locator('#global').isVisible());
    assert.deepEqual(await page.locator('#global thead th').allInnerTexts(),
                     ['Rank', 'Score', 'Name', 'Replay'], 'the table has a header row');
    await noViolations(page, 'the global table');
    for (const [width, height] of widths) {
      const name = `${width}x${height}`;
      await page.setViewportSize({ width, height });
      await page.evaluate(() => window.scrollTo(0, 0));
      const put = await desktopHolds(page, `${name} with the global table`);
      await page.locator('#settings-open').click();
      await waitFor('the settings', () => page.locator('#settings').isVisible());
      // (Its button may lie below the fold, and the click scrolled there.)
      await page.evaluate(() => window.scrollTo(0, 0));
      assert.deepEqual(await desktopHolds(page, `${name} with the settings`), put,
                       `${name}: the settings move the screen`);
      if (width === 1366) {
        await noViolations(page, 'the settings beside the global table');
      }
      await page.locator('#settings-close').click();
    }
    assert.deepEqual(page.problems, []);
  } finally {
    await context.close();
  }
});

test('desktops: a watch page shows its bar', { timeout: 120000 }, async () => {
  const context = await serverContext({ width: 1366, height: 768 });
  try {
    const page = await openGame(context, new URL('/play/index.html?replay=recorded/two_games.txt',
                                                 site.url).href);
    await waitFor('the timeline', async () =>
      /^playing 1x/.test(await page.locator('#replay-words').innerText()));
    await noViolations(page, 'a watch page');
    for (const [width, height] of widths) {
      const name = `${width}x${height}`;
      await page.setViewportSize({ width, height });
      await desktopHolds(page, `${name} watching`);
      const words = await page.locator('#replay-words').boundingBox();
      assert.ok(words.y + words.height <= height, `${name}: the bar's words in view`);
    }
    assert.deepEqual(page.problems, []);
  } finally {
    await context.close();
  }
});
