// SPDX-License-Identifier: GPL-2.0-or-later
// The page served by zemvo-server: a game played in the page is sent, after its game over
// and only when asked, verified by the server's replay, shown on the global table, and its
// "watch" link opens the page on the recording the server keeps.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import {
  launchBrowser, siteDir, pageBytes, screenText, waitFor, waitForText, waitReady, tempDir,
} from './helpers.mjs';

const serverBinary = process.env.ZEMVO_SERVER || '';
const needsServer = { skip: serverBinary ? false : 'no zemvo-server given (ZEMVO_SERVER)' };

let browser;
let server;
let base;
const folder = tempDir();

before(async () => {
  if (!serverBinary) {
    return;
  }
  browser = await launchBrowser();
  const log = fs.openSync(path.join(folder, 'server.log'), 'a');
  server = spawn(serverBinary, ['--allow-root', '--listen', '127.0.0.1:0', '--db',
    'sqlite:' + path.join(folder, 'scores.sqlite'), '--web', siteDir], {
    stdio: ['ignore', 'ignore', log],
  });
  await waitFor('the server to listen', async () => {
    const text = fs.readFileSync(path.join(folder, 'server.log'), 'utf8');
    const match = /listening on 127\.0\.0\.1:(\d+)/.exec(text);
    if (match) {
      base = `http://127.0.0.1:${match[1]}`;
    }
    return Boolean(match);
  }, 20000);
});

after(async () => {
  await browser?.close();
  server?.kill('SIGTERM');
});

test('a game played in the page is sent after its end, verified, shown and watched',
  { ...needsServer, timeout: 180000 }, async () => {
    const zeros = '0'.repeat(1024); // twelve scores of 0: any score enters the table
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      const problems = [];
      page.on('pageerror', (error) => problems.push(error.message));
      await page.goto(base + '/play/index.html');
      await page.evaluate((value) => localStorage.setItem('zemvo.scores', value), zeros);
      // A delay unit of 1 us: a game without a shot ends within seconds. It is stated in
      // the recording, and the server keeps it to a table of its own.
      await page.goto(base + '/play/index.html?unit_us=1');
      await waitReady(page);
      await waitFor('the global table', () => page.locator('#global').isVisible());
      assert.equal(await page.locator('#global-offer').isVisible(), false,
        'nothing is offered before a game');
      await waitForText(page, 'Press any key to begin');
      await page.keyboard.press('Space');
      await waitForText(page, 'Number of Players');
      await page.keyboard.press('Digit1');
      // Fire held through each life (the player shoots upward and scores), Esc at each
      // "Ready".
      await waitFor('the name prompt', async () => {
        const text = screenText(await pageBytes(page));
        if (text.includes('New High')) {
          return true;
        }
        if (text.includes('Ready')) {
          await page.keyboard.up('Space');
          await page.keyboard.press('Escape');
          await page.keyboard.down('Space');
        }
        return false;
      }, 120000, 100);
      await page.keyboard.up('Space');
      // Whatever the held Space typed is taken back before the name.
      for (const key of ['Backspace', 'Backspace', 'Backspace', 'Backspace',
        'KeyW', 'KeyE', 'KeyB', 'Digit1', 'Escape']) {
        await page.keyboard.press(key);
      }
      // The second player's score of 0 enters the table of zeros too.
      await waitForText(page, 'Player 2');
      for (const key of ['KeyW', 'KeyE', 'KeyB', 'Digit2', 'Escape']) {
        await page.keyboard.press(key);
      }
      await waitForText(page, 'Press any key to begin');
      // Opt-in: the offer shows, and nothing reached the server before the click.
      await waitFor('the offer to send', () => page.locator('#global-send').isVisible());
      const before = await (await fetch(base + '/metrics')).text();
      assert.match(before, /zemvo_submissions_accepted_total 0\n/, 'nothing sent unasked');

      let posted = null;
      page.on('request', (request) => {
        if (request.method() === 'POST' && request.url().endsWith('/api/recordings')) {
          posted = request.postData();
        }
      });
      await page.locator('#global-send').click();
      await waitFor('the verdict', async () =>
        /^Verified: /.test(await page.locator('#global-note').innerText()), 60000);
      assert.match(await page.locator('#global-note').innerText(), /\(WEB1\)/);
      await waitFor('the entry on the table', async () =>
        (await page.locator('#global-rows').innerText()).includes('WEB1'));

      // The server's own table page shows it too, in the table of its delay unit.
      const table = await (await fetch(base + '/api/scores?unit=1')).json();
      assert.equal(table.scores.length, 1, JSON.stringify(table));
      assert.equal(table.scores[0].name, 'WEB1');
      const html = await (await fetch(base + '/')).text();
      assert.ok(html.includes('Played at 1 µs a unit') && html.includes('WEB1'), html);

      // "watch": the page on the recording the server keeps, which is the one sent.
      const watch = page.locator('#global-rows a', { hasText: 'watch' }).first();
      const href = await watch.getAttribute('href');
      assert.equal(href, 'index.html?replay=' + encodeURIComponent(table.scores[0].file));
      const kept = await (await fetch(base + table.scores[0].file)).text();
      assert.equal(kept, posted, 'the kept recording is the one sent');
      assert.match(kept, /^# zemvo recording format 1\n/);
      await watch.click();
      await page.waitForURL(/replay=/);
      await waitReady(page);
      // It plays the kept recording with the replay's controls.
      await waitFor('the replay', async () =>
        /^playing 1x /.test(await page.locator('#replay-words').innerText().catch(() => '')), 30000);
      assert.deepEqual(problems, [], 'the page reported no errors');
    } finally {
      await context.close();
    }
  });
