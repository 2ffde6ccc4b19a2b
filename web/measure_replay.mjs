// SPDX-License-Identifier: GPL-2.0-or-later
// How long seeks take in a replay in the page, in Debian's chromium: the page has no
// snapshots, so a seek back starts the game again and runs it on to the target. Seeks to a
// few points of a recording, back and on, each timed from the request to the game standing
// there.
//   node web/measure_replay.mjs RECORDING [SITE_DIR]     (default build-web/site)
import fs from 'node:fs';
import { launchBrowser } from './tests/helpers.mjs';
import { startServer } from './serve.mjs';

const recording = fs.readFileSync(process.argv[2], 'utf8');
const site = process.argv[3] || 'build-web/site';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const browser = await launchBrowser();
const server = await startServer(site, 0);
try {
  const context = await browser.newContext();
  await context.route('**/measured/recording.txt',
                      (route) => route.fulfill({ body: recording, contentType: 'text/plain' }));
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/?replay=measured/recording.txt`);
  await page.evaluate(() => window.zemvo.ready);
  await sleep(500);
  await page.keyboard.press('Space');
  const view = () => page.evaluate(() => window.zemvoReplay.view());
  for (const fraction of [0.5, 0.25, 0.9, 0.1, 0.45, 1.0, 0.0]) {
    const from = (await view()).clock;
    const started = performance.now();
    await page.evaluate((at) => window.Module._zemvo_replay_seek(at), fraction);
    await sleep(5);
    while ((await view()).seeking) {
      await sleep(2);
    }
    const took = performance.now() - started;
    console.log(`seek from ${from} to ${(await view()).clock} (${fraction} of the recording): ` +
                `${took.toFixed(0)} ms`);
  }
} finally {
  await browser.close();
  server.close();
}
