// SPDX-License-Identifier: GPL-2.0-or-later
// The page on a phone, in Debian's chromium with touch emulation: touch controls that send
// the keyboard's own make and break codes, the sound after the first touch, game
// controllers, the offline copy and its updates, the record taken out and brought back,
// installability and the controls' accessible names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startServer } from '../serve.mjs';
import {
  openGame, pageBytes, screenText, findPlayer, waitFor, waitForText, waitReady, tempDir, blockHex,
  nativeZemvo, recordBlock, nativeDump, siteDir, browser, site, useBrowser, sleep,
  animationFrames, gameTime,
} from './helpers.mjs';

useBrowser();
const artifacts = process.env.ZEMVO_ARTIFACTS || tempDir();
const needsNative = { skip: nativeZemvo ? false : 'ZEMVO_NATIVE (a native zemvo) is not given' };

const phone = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true,
                deviceScaleFactor: 2 };

async function withPhone(options, body) {
  const context = await browser.newContext({ ...phone, ...options });
  try {
    const page = await openGame(context, site.url + (options.query || ''));
    await body(page, context);
    assert.deepEqual(page.problems, [], 'the page reported no errors');
  } finally {
    await context.close();
  }
}

// Touches through the DevTools protocol, which can hold them (a plain tap cannot): each call
// gives the points down from then on, by id.
async function touchDriver(page) {
  const session = await page.context().newCDPSession(page);
  const centre = async (selector) => {
    const box = await page.locator(selector).boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  let down = new Map();
  const send = (type) => session.send('Input.dispatchTouchEvent', {
    type, touchPoints: [...down].map(([id, at]) => ({ id, x: at.x, y: at.y })) });
  return {
    centre,
    async press(id, at) {
      const starting = down.size === 0;
      down.set(id, at);
      await send(starting ? 'touchStart' : 'touchStart');
    },
    async move(id, at) {
      down.set(id, at);
      await send('touchMove');
    },
    async releaseAll() {
      down = new Map();
      await send('touchEnd');
    },
  };
}

const controlsShown = (page) => page.evaluate(() => !document.getElementById('touch').hidden);
const prompt = (page) => page.evaluate(() => window.zemvo.status()?.prompt);

// The title left, one player chosen, "Ready" answered: all by touch.
async function startByTouch(page) {
  await waitForText(page, 'Press any key to begin');
  await page.locator('#screen').tap();
  await waitForText(page, 'Number of Players');
  await waitFor('the player buttons', () => page.locator('#touch-players').isVisible());
  await page.locator('#touch-players [data-key="1"]').tap();
  await waitForText(page, 'Ready');
  await page.locator('#screen').tap();
  await waitFor('the life to start', async () => {
    const bytes = await pageBytes(page);
    return !screenText(bytes).includes('Ready') && findPlayer(bytes);
  });
}

test('touch plays a game: moving while firing, turning; the recording replays headless',
  needsNative, async () => {
    await withPhone({}, async (page) => {
      assert.equal(await controlsShown(page), false, 'no touch controls before a touch');
      await startByTouch(page);
      assert.equal(await controlsShown(page), true, 'the touch controls show once touched');
      assert.equal(await page.evaluate(() => window.zemvo.audioState()), 'running',
                   'the sound runs after the first tap');
      await page.locator('#mute').tap();
      assert.equal(await page.locator('#mute').getAttribute('aria-pressed'), 'true', 'muted by touch');
      await waitFor('the mute in the status', async () =>
        (await page.evaluate(() => window.zemvo.status()))?.muted === true);

      const touch = await touchDriver(page);
      const start = findPlayer(await pageBytes(page));
      const dpad = await page.locator('#dpad').boundingBox();
      const right = { x: dpad.x + dpad.width * 5 / 6, y: dpad.y + dpad.height / 2 };
      const downRight = { x: dpad.x + dpad.width * 5 / 6, y: dpad.y + dpad.height * 5 / 6 };
      // Move right while a second finger holds fire; then slide into the corner: a diagonal.
      await touch.press(1, right);
      await touch.press(2, await touch.centre('#touch-fire'));
      await waitFor('the player to move right', async () => {
        const at = findPlayer(await pageBytes(page));
        return at && at.column > start.column;
      }, 10000);
      await touch.move(1, downRight);
      const moved = await waitFor('the player to move down along the diagonal', async () => {
        const at = findPlayer(await pageBytes(page));
        return at && at.row > start.row ? at : null;
      }, 10000);
      await touch.releaseAll();
      assert.ok(moved && moved.column > start.column, `moved right: ${JSON.stringify([start, moved])}`);
      assert.ok(moved.row > start.row, `and down along the diagonal: ${JSON.stringify([start, moved])}`);
      await page.locator('#touch-play [data-key="Q"]').tap();
      await gameTime(page, 6000);
      await page.locator('#touch-play [data-key="W"]').tap();
      await gameTime(page, 6000);

      const recording = await page.evaluate(() => window.zemvo.recording());
      fs.writeFileSync(path.join(artifacts, 'touch-session.txt'), recording);
      const lines = recording.split('\n').filter((line) => /^\d+ /.test(line));
      const bytes = lines.map((line) => line.split(' ').slice(1).join(' ')).join(' ');
      // Right arrow (4d, cd) held across fire (39, b9): both made before either broke.
      const codes = bytes.split(' ');
      const made = codes.indexOf('4d');
      const fire = codes.indexOf('39', made);
      assert.ok(made >= 0 && fire > made && fire < codes.indexOf('cd', made) &&
                codes.indexOf('b9', fire) > fire, `moving and firing at once: ${bytes}`);
      for (const code of ['50', 'd0', '10', '90', '11', '91']) {
        assert.ok(bytes.split(' ').includes(code), `${code} sent: ${bytes}`);
      }

      const until = (await page.evaluate(() => window.zemvo.clock())) + 20000;
      await page.evaluate((clock) => window.zemvo.stopAt(clock), until);
      await waitFor('the session to stop', () => page.evaluate(() => window.zemvo.stopped()));
      const live = Buffer.from(await pageBytes(page)).toString('hex');
      const native = nativeDump(await page.evaluate(() => window.zemvo.recording()), until);
      assert.equal(native.page, live, 'the headless replay of the touch session: the same page');
    });
  });

test('a name typed and saved by touch', { timeout: 150000 }, async () => {
  const zeros = '0'.repeat(1024); // any score enters a table of zeros
  const context = await browser.newContext(phone);
  try {
    const page = await context.newPage();
    await page.goto(site.url);
    await page.evaluate((value) => localStorage.setItem('zemvo.scores', value), zeros);
    await page.goto(site.url + '?unit_us=1'); // a game without a shot ends in seconds
    await waitReady(page);
    await waitForText(page, 'Press any key to begin');
    await page.locator('#screen').tap();
    await waitFor('the player buttons', () => page.locator('#touch-players').isVisible());
    await page.locator('#touch-players [data-key="1"]').tap();
    // Each "Ready" taken by a tap on the screen, until the game is over.
    await waitFor('the name prompt', async () => {
      if ((await prompt(page)) === 'name') {
        return true;
      }
      if ((await prompt(page)) === 'ready') {
        await page.locator('#screen').tap();
      }
      return false;
    }, 120000, 150);
    await waitFor('the letters', () => page.locator('#touch-letters').isVisible());
    assert.ok(await page.locator('#touch-ok').isDisabled(), 'OK waits for four characters');
    for (const letter of ['T', 'O', 'U', 'X']) {
      await page.locator(`#touch-letters [data-letter="${letter}"]`).tap();
    }
    await page.locator('#touch-backspace').tap();
    await page.locator('#touch-letters [data-letter="C"]').tap();
    await page.locator('#touch-ok').tap();
    // The second player's 0 enters too: the letters come back for it.
    await waitForText(page, 'Player 2');
    await waitFor('the letters again', async () => (await prompt(page)) === 'name' &&
      !(await page.locator('#touch-ok').isEnabled()));
    for (const letter of ['P', 'H', 'O', 'N']) {
      await page.locator(`#touch-letters [data-letter="${letter}"]`).tap();
    }
    await page.locator('#touch-ok').tap();
    await waitForText(page, 'Press any key to begin');
    const block = Buffer.from(await page.evaluate(() => localStorage.getItem('zemvo.scores')),
                              'hex');
    assert.equal(block.toString('latin1', 50, 58), 'PHONTOUC', 'both names, as typed');
  } finally {
    await context.close();
  }
});

test('the touch controls never cover the screen and are large enough to touch', async () => {
  const context = await browser.newContext(phone);
  try {
    const page = await openGame(context, site.url);
    for (const [width, height] of [[360, 640], [390, 844], [640, 360], [844, 390],
                                   [768, 1024], [1024, 768]]) {
      await page.setViewportSize({ width, height });
      const name = `${width}x${height}`;
      // Until they show, laid out at this size (a tap again should they have hidden meanwhile,
      // as they do a while after the last touch).
      const found = await waitFor(`${name}: the controls laid out`, async () => {
        if (!(await controlsShown(page))) {
          await page.locator('#screen').tap({ position: { x: 2, y: 2 }, force: true });
          return null;
        }
        await animationFrames(page, 2);
        const seen = await page.evaluate(() => {
          const screen = document.getElementById('screen').getBoundingClientRect();
          const controls = [...document.querySelectorAll('#touch button')]
            .filter((button) => button.offsetParent !== null)
            .map((button) => ({ label: button.getAttribute('aria-label'),
                                box: button.getBoundingClientRect().toJSON() }));
          return { screen: screen.toJSON(), controls };
        });
        return seen.controls.length >= 9 ? seen : null;
      }, 20000);
      assert.ok(found.controls.length >= 9, `${name}: the controls show`);
      assert.ok(found.screen.height >= 150, `${name}: a usable screen: ${found.screen.height}`);
      for (const { label, box } of found.controls) {
        assert.ok(box.width >= 44 && box.height >= 44, `${name}: ${label} is ${box.width}x${box.height}`);
        const apart = box.right <= found.screen.left || box.left >= found.screen.right ||
                      box.bottom <= found.screen.top || box.top >= found.screen.bottom;
        assert.ok(apart, `${name}: ${label} covers the screen`);
        assert.ok(box.left >= 0 && box.right <= width && box.top >= 0 && box.bottom <= height,
                  `${name}: ${label} in view`);
      }
      if (width === 390) {
        fs.writeFileSync(path.join(artifacts, 'phone.png'), await page.screenshot());
      }
    }
    // A key from the keyboard hides them again, and the screen takes the room back.
    const small = (await page.locator('#screen').boundingBox()).height;
    await page.keyboard.press('Shift');
    await waitFor('the controls to hide', async () => !(await controlsShown(page)));
    assert.ok((await page.locator('#screen').boundingBox()).height > small, 'the screen grows');
    assert.deepEqual(page.problems, []);
  } finally {
    await context.close();
  }
});

test('a game controller plays, as in the window', async () => {
  // A stand-in for the browser's game controller list: one standard pad the test presses.
  const init = () => {
    const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
    window.testPad = { index: 0, id: 'test pad', connected: true, mapping: 'standard',
                       buttons, axes: [0, 0, 0, 0], timestamp: 0 };
    navigator.getGamepads = () => [window.testPad];
  };
  await withPhone({ hasTouch: false, isMobile: false, viewport: { width: 1280, height: 800 } },
    async (page) => {
      await page.addInitScript(init);
      await page.reload();
      await waitReady(page);
      const press = (index, down) => page.evaluate(([i, d]) => {
        window.testPad.buttons[i].pressed = d;
        window.testPad.buttons[i].value = d ? 1 : 0;
      }, [index, down]);
      // Down and up, each seen by the page's polls of the controller.
      const tapButton = async (index) => {
        await press(index, true);
        await animationFrames(page);
        await press(index, false);
        await animationFrames(page);
      };
      await waitForText(page, 'Press any key to begin');
      await tapButton(0); // A
      await waitForText(page, 'Number of Players');
      await tapButton(9); // Start: one player
      await waitForText(page, 'Ready');
      await tapButton(0);
      await waitFor('the life', async () => findPlayer(await pageBytes(page)));
      const start = findPlayer(await pageBytes(page));
      await page.evaluate(() => { window.testPad.axes[0] = -0.9; }); // the stick, left
      await waitFor('the stick to move the player left', async () => {
        const at = findPlayer(await pageBytes(page));
        return at && at.column < start.column;
      }, 10000);
      await page.evaluate(() => { window.testPad.axes[0] = 0; });
      await animationFrames(page);
      // The arrow is looked for again if the page was caught between two pictures of it.
      const moved = await waitFor('the player', async () => findPlayer(await pageBytes(page)), 5000);
      assert.ok(moved.column < start.column, `the stick moved the player left: ${moved.column}`);
      const recording = await page.evaluate(() => window.zemvo.recording());
      assert.match(recording, / 4b\n[\s\S]* cb\n/, 'the left arrow made and broken');
    });
});

test('the record goes out as 512 bytes and comes back; a bad file changes nothing',
  async () => {
    const names = ['ABCD', 'EFGH', 'IJKL', 'MNOP', 'QRST', 'UVWX', 'YZAB', 'CDEF', 'GHIJ',
                   'KLMN', 'OPQR', 'STUV'];
    const first = recordBlock([900, 800, 700, 600, 500, 400, 300, 200, 100, 50, 0, 0], names);
    const second = recordBlock([9999, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0],
                               names.map((name) => name.toLowerCase()));
    const context = await browser.newContext(phone);
    try {
      const page = await context.newPage();
      await page.goto(site.url);
      await page.evaluate((hex) => localStorage.setItem('zemvo.scores', hex), blockHex(first));
      await page.reload();
      await waitReady(page);
      await waitForText(page, 'Press any key to begin');
      const exported = async () => {
        const [download] = await Promise.all([page.waitForEvent('download'),
                                              page.locator('#export').tap()]);
        const file = path.join(artifacts, 'exported-scores');
        await download.saveAs(file);
        return fs.readFileSync(file);
      };
      assert.deepEqual(await exported(), Buffer.from(first), 'the stored record, byte for byte');

      const cases = [['empty', Buffer.alloc(0)], ['short', Buffer.alloc(511, 1)],
                     ['long', Buffer.alloc(513, 1)]];
      for (const [name, bytes] of cases) {
        await page.locator('#import-file').setInputFiles({ name, mimeType: 'application/octet-stream',
                                                          buffer: bytes });
        await waitFor(`${name}: the refusal`, async () =>
          (await page.locator('#record-note').innerText()).startsWith('Not imported'));
        assert.equal(await page.evaluate(() => localStorage.getItem('zemvo.scores')),
                     blockHex(first), `${name}: the old record stays`);
      }

      // During a game the page asks first; saying no keeps the game and the record.
      await page.locator('#screen').tap();
      await waitForText(page, 'Number of Players');
      // The page knows a game is going on by the status the game tells it, which a busy
      // machine may bring a frame after the page's bytes.
      await waitFor('the players prompt in the status', async () =>
        (await page.evaluate(() => window.zemvo.status()))?.prompt === 'players');
      page.once('dialog', (dialog) => dialog.dismiss());
      await page.locator('#import-file').setInputFiles({ name: 'scores', mimeType: 'application/octet-stream',
                                                        buffer: Buffer.from(second) });
      await waitFor('the refusal', async () =>
        (await page.locator('#record-note').innerText()).includes('goes on'));
      assert.equal(await page.evaluate(() => localStorage.getItem('zemvo.scores')), blockHex(first));
      page.once('dialog', (dialog) => dialog.accept());
      await Promise.all([page.waitForEvent('load'),
                         page.locator('#import-file').setInputFiles({
                           name: 'scores', mimeType: 'application/octet-stream',
                           buffer: Buffer.from(second) })]);
      await waitReady(page);
      await waitForText(page, '09999 abcd');
      assert.deepEqual(await exported(), Buffer.from(second), 'the imported record, byte for byte');
    } finally {
      await context.close();
    }
  });

// A copy of the site that the test can change and whose server it can stop.
async function siteCopy() {
  const dir = tempDir();
  fs.cpSync(siteDir, dir, { recursive: true });
  const server = await startServer(dir, 0);
  return { dir, server, url: `http://127.0.0.1:${server.address().port}/` };
}
function stop(server) {
  server.closeAllConnections();
  return new Promise((resolve) => server.close(resolve));
}

test('after one visit the game starts and plays with the server gone; /api/ is never kept',
  { timeout: 90000 }, async () => {
    const copy = await siteCopy();
    const context = await browser.newContext(phone);
    try {
      const page = await openGame(context, copy.url);
      await waitFor('the worker to control the page', () =>
        page.evaluate(() => navigator.serviceWorker.controller !== null));
      assert.equal((await page.evaluate(() => fetch('api/scores').then((r) => r.status))), 404,
                   'the server answers /api/ itself');
      await stop(copy.server);

      await page.reload();
      await waitReady(page);
      await waitForText(page, 'Press any key to begin');
      await page.locator('#screen').tap();
      await waitForText(page, 'Number of Players');
      const api = await page.evaluate(() => fetch('api/scores').then(() => 'answered', () => 'failed'));
      assert.equal(api, 'failed', 'no /api/ answer from the cache');
      const kept = await page.evaluate(async () => {
        const names = await caches.keys();
        const urls = [];
        for (const name of names) {
          for (const request of await (await caches.open(name)).keys()) {
            urls.push(request.url);
          }
        }
        return urls;
      });
      assert.ok(kept.some((url) => url.endsWith('/zemvo.wasm')), 'the game is kept');
      assert.ok(!kept.some((url) => url.includes('/api/')), `nothing of /api/ kept: ${kept}`);
    } finally {
      await context.close();
      copy.server.listening && await stop(copy.server);
    }
  });

test('a new build replaces the old one on the next visit, whole', { timeout: 150000 },
  async () => {
    const copy = await siteCopy();
    const context = await browser.newContext(phone);
    try {
      const page = await openGame(context, copy.url);
      await waitFor('the worker to control the page', () =>
        page.evaluate(() => navigator.serviceWorker.controller !== null));
      // A new build: another page title, and the worker of that build.
      const index = path.join(copy.dir, 'index.html');
      fs.writeFileSync(index, fs.readFileSync(index, 'utf8')
        .replace('<title>Zemvo</title>', '<title>Zemvo, new build</title>'));
      const worker = path.join(copy.dir, 'sw.js');
      fs.writeFileSync(worker, fs.readFileSync(worker, 'utf8')
        .replace(/const version = '([0-9a-f]+)'/, "const version = '$1-new'"));
      // The first visit after the change finds the new build and installs it beside the
      // old one; the next takes it (the page reloads itself for that, before the game).
      await waitFor('the new build', async () => {
        // The page's own reload may cut a visit short: the next one goes on from there.
        await page.goto(copy.url, { timeout: 15000 }).catch(() => {});
        await sleep(1000);
        return (await page.title().catch(() => '')) === 'Zemvo, new build';
      }, 90000, 0);
      await page.waitForLoadState('load', { timeout: 15000 }).catch(() => {});
      await waitReady(page);
      const names = await page.evaluate(() => caches.keys());
      assert.deepEqual(names.length, 1, `one build kept: ${names}`);
      assert.match(names[0], /-new$/, 'the new one');
    } finally {
      await context.close();
      await stop(copy.server);
    }
  });

test('installable, and every control has a name', async () => {
  const profile = tempDir(); // an ordinary profile: an incognito one is never installable
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, ...phone,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
           ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  });
  try {
    const page = await openGame(context, site.url);
    await waitFor('the worker to control the page', () =>
      page.evaluate(() => navigator.serviceWorker.controller !== null));
    const session = await context.newCDPSession(page);
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, [], 'nothing keeps the page from being installed');

    await page.locator('#screen').tap();
    await waitFor('the controls', () => controlsShown(page));
    const { nodes } = await session.send('Accessibility.getFullAXTree');
    const unnamed = nodes.filter((node) => !node.ignored && node.role?.value === 'button' &&
                                           !(node.name?.value || '').trim());
    assert.deepEqual(unnamed, [], 'every button has an accessible name');
    const buttons = nodes.filter((node) => !node.ignored && node.role?.value === 'button');
    assert.ok(buttons.some((node) => node.name.value === 'Fire'), 'the touch controls are in the tree');
  } finally {
    await context.close();
  }
});

test('news of the game is spoken only when asked for', { timeout: 150000 }, async () => {
  await withPhone({ query: '?unit_us=1' }, async (page) => {
    assert.equal(await page.locator('#announce').getAttribute('aria-pressed'), 'false',
                 'off at first');
    await page.locator('#announce').click();
    await waitForText(page, 'Press any key to begin');
    await page.locator('#screen').tap();
    await waitFor('the player buttons', () => page.locator('#touch-players').isVisible(), 60000);
    // "1" again while the question stays up: a busy machine's tap may come before its wait.
    await waitFor('"Ready"', async () => {
      const now = await prompt(page);
      if (now === 'players') {
        await page.locator('#touch-players [data-key="1"]').tap();
      }
      return now === 'ready';
    }, 60000, 500);
    await waitFor('news of a turn', async () =>
      /Player 1, score 0, \d lives: ready/.test(await page.locator('#announcements').innerText()));
    // Each "Ready" taken by a tap on the screen, until a life has gone.
    await waitFor('news of a life lost', async () => {
      if (/A life lost: \d left/.test(await page.locator('#announcements').innerText())) {
        return true;
      }
      if ((await prompt(page)) === 'ready') {
        await page.locator('#screen').tap();
      }
      return false;
    }, 90000, 150);
  });
});
