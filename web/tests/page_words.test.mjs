// SPDX-License-Identifier: GPL-2.0-or-later
// What the page says and offers for the device in hand: taps on a touch screen and keys on
// a desktop, the table of keys folded on a phone, the settings opened into view above the
// touch controls, "Watch a recording" on a phone from the start; the record exported under
// a name that says what it is, imported under any name, and an import told once done.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  openGame, waitFor, waitForText, waitReady, recordBlock, browser, site, useBrowser,
} from './helpers.mjs';

useBrowser();

const phone = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true };
const desktop = { viewport: { width: 1280, height: 800 } };
const live = (page) => page.locator('#live').innerText();
const keysOpen = (page) => page.evaluate(() => document.getElementById('keys-box').open);

test('the hints speak of taps on a touch screen and of keys on a desktop', { timeout: 120000 },
     async () => {
  const cases = [
    ['a desktop', desktop, /any key but Enter, Shift or Ctrl goes on/, true],
    ['a phone, before the first touch', phone, /tap the screen to begin/, false],
  ];
  for (const [name, options, hint, folded] of cases) {
    const context = await browser.newContext(options);
    try {
      const page = await openGame(context, site.url);
      await waitForText(page, 'Press any key to begin');
      await waitFor(`the title's hint on ${name}`, async () => hint.test(await live(page)));
      assert.equal(await keysOpen(page), folded, `${name}: the table of keys shown`);
      if (options.hasTouch) {
        assert.ok(await page.locator('#open-replay').isVisible(),
                  'a phone may watch a recording from the start');
        await page.locator('#screen').tap({ position: { x: 4, y: 4 } });
        await waitFor('the players question', async () =>
          /tap 1 or 2 for the players/.test(await live(page)), 30000);
        await page.locator('#touch-players [data-key="1"]').tap();
        await waitFor('"Ready"', async () =>
          /tap the screen to start the life/.test(await live(page)), 30000);
        // The settings open into view, above the band of the touch controls.
        await page.locator('#settings-open').tap();
        await waitFor('the settings', () => page.locator('#settings').isVisible());
        const title = await page.evaluate(() => {
          const box = document.getElementById('settings-title').getBoundingClientRect();
          const hit = document.elementFromPoint(box.x + 4, box.y + box.height / 2);
          return { top: box.top, bottom: box.bottom, hit: hit && hit.id };
        });
        assert.ok(title.top >= -1 && title.bottom <= phone.viewport.height,
                  `the settings in view: ${JSON.stringify(title)}`);
        assert.equal(title.hit, 'settings-title', 'and not under the touch controls');
      }
      assert.deepEqual(page.problems, []);
    } finally {
      await context.close();
    }
  }
});

test('the record: exported as .scores, imported under any name, and the import told',
     { timeout: 120000 }, async () => {
  const names = ['ABCD', 'EFGH', 'IJKL', 'MNOP', 'QRST', 'UVWX', 'YZAB', 'CDEF', 'GHIJ',
                 'KLMN', 'OPQR', 'STUV'];
  const block = Buffer.from(recordBlock([900, 800, 700, 600, 500, 400, 300, 200, 100, 50, 0, 0],
                                        names));
  const context = await browser.newContext({ ...desktop, acceptDownloads: true });
  try {
    const page = await openGame(context, site.url);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export')]);
    assert.equal(download.suggestedFilename(), 'zemvo-top-ten.scores');
    // At the title no game is lost: the import takes effect at once, and says so.
    for (const name of ['zemvo-scores', 'mine.scores']) {
      await waitFor('the title', () => page.evaluate(() =>
        window.zemvo.status() && window.zemvo.status().prompt === 'title'));
      await Promise.all([
        page.waitForEvent('load'),
        page.setInputFiles('#import-file', { name, mimeType: 'application/octet-stream',
                                             buffer: block }),
      ]);
      await waitReady(page);
      await waitForText(page, 'ABCD');
      assert.equal(await page.locator('#record-note').innerText(),
                   `Imported "${name}": the top ten are now the ones it holds.`);
    }
  } finally {
    await context.close();
  }
});
