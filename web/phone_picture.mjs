// SPDX-License-Identifier: GPL-2.0-or-later
// The README's picture of the page on a phone: a game started by touch, in Debian's
// chromium at a phone's size with touch emulation, as the browser tests drive it.
//   node web/phone_picture.mjs OUT.png      (ZEMVO_SITE names the built site)
import fs from 'node:fs';
import { launchBrowser, serveSite, openGame, waitForText, waitFor, pageBytes, findPlayer }
  from './tests/helpers.mjs';

const out = process.argv[2];
if (!out) {
  console.error('phone_picture.mjs: usage: node web/phone_picture.mjs OUT.png');
  process.exit(2);
}
const browser = await launchBrowser();
const site = await serveSite();
try {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 },
                                             hasTouch: true, isMobile: true,
                                             deviceScaleFactor: 1 });
  const page = await openGame(context, site.url);
  await waitForText(page, 'Press any key to begin');
  await page.locator('#screen').tap();
  await waitForText(page, 'Number of Players');
  await page.locator('#touch-players [data-key="1"]').tap();
  await waitForText(page, 'Ready');
  await page.locator('#screen').tap();
  await waitFor('the life', async () => findPlayer(await pageBytes(page)));
  await new Promise((resolve) => setTimeout(resolve, 1500)); // the mould has grown a little
  fs.writeFileSync(out, await page.screenshot());
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
  site.server.close();
}
