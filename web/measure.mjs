// SPDX-License-Identifier: GPL-2.0-or-later
// Figures of the web build, in Debian's chromium: the download sizes, the time from the
// start of loading to the first frame, the frame rate and the processor time on the title
// and while playing.
//   node web/measure.mjs [SITE_DIR] [QUERY]   (default build-web/site; tools/web build makes
//                                             it; QUERY the page's settings, as ?crt)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { launchBrowser, openGame, pageBytes, findPlayer, waitFor, waitForText } from
  './tests/helpers.mjs';
import { startServer } from './serve.mjs';

const site = process.argv[2] || 'build-web/site';
const query = process.argv[3] || '';
for (const name of ['zemvo.wasm', 'zemvo.js', 'page.js', 'look.js', 'scan_codes.js', 'index.html',
                    'style.css']) {
  const bytes = fs.readFileSync(path.join(site, name));
  const gzipped = zlib.gzipSync(bytes, { level: 9 }).length;
  console.log(`${name}: ${bytes.length} bytes, ${gzipped} gzipped`);
}

// How often the game's waits have given the page the processor so far.
function gameYields(page) {
  return page.evaluate(() => (window.Module && window.Module.zemvoYields) || 0);
}

// Processor time of each of the browser's processes, in seconds, from /proc.
function browserTimes(rootPid) {
  const ticks = 100; // clock ticks a second on Linux
  const pids = fs.readdirSync('/proc').filter((entry) => /^\d+$/.test(entry));
  const parent = new Map();
  const times = new Map();
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(pid), Number(fields[1]));
      times.set(Number(pid), Number(fields[11]) + Number(fields[12]));
    } catch (e) {
      // gone meanwhile
    }
  }
  const mine = new Map();
  for (const [pid, time] of times) {
    for (let p = pid; p > 1; p = parent.get(p)) {
      if (p === rootPid) {
        mine.set(pid, time / ticks);
        try {
          const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
          kinds.set(pid, (command.match(/--type=([a-z-]+)/) || [null, 'browser'])[1]);
        } catch (e) {
          // gone meanwhile
        }
        break;
      }
    }
  }
  return mine;
}

// The processor time the browser's processes took since `before` (browserTimes): a process
// that ended meanwhile (a closed tab's) would take its whole time away from a plain sum.
function browserCpu_s(rootPid, before = new Map(), byKind = new Map()) {
  let total = 0;
  for (const [pid, time] of browserTimes(rootPid)) {
    const took = time - (before.get(pid) || 0);
    total += took;
    const kind = kinds.get(pid) || '?';
    byKind.set(kind, (byKind.get(kind) || 0) + took);
  }
  return total;
}
const kinds = new Map(); // each process's kind: browser, renderer, gpu-process, utility

function shares(byKind, wall_s) {
  return [...byKind].filter(([, s]) => s > 0)
    .map(([kind, s]) => `${kind} ${(s / wall_s * 100).toFixed(1)}%`).join(', ');
}

const server = await startServer(site, 0);
const url = `http://127.0.0.1:${server.address().port}/${query}`;
const browser = await launchBrowser();
const rootPid = process.pid; // chromium runs as a child of this script
const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
const loads = [];
for (let i = 0; i < 5; ++i) {
  const page = await openGame(context, url);
  await waitFor('the first frame', () => page.evaluate(() => window.zemvo.firstFrameMs()));
  loads.push(await page.evaluate(() => window.zemvo.firstFrameMs()));
  await page.close();
}
loads.sort((a, b) => a - b);
console.log(`first frame: ${loads.map((ms) => ms.toFixed(0)).join(', ')} ms after the start ` +
            `of loading (median ${loads[2].toFixed(0)} ms)`);

const page = await openGame(context, url);
const cdp = await context.newCDPSession(page);
await cdp.send('Performance.enable');
await waitForText(page, 'Press any key to begin');
const metric = async (name) =>
  (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;

// The title: the logo changes colour eight times a second, nothing else moves.
{
  const title_s = 10;
  const frames0 = await page.evaluate(() => window.zemvo.framesDrawn());
  const yields0 = await gameYields(page);
  const task0 = await metric('TaskDuration');
  const cpu0 = browserTimes(rootPid);
  const wall0 = Date.now();
  await new Promise((resolve) => setTimeout(resolve, title_s * 1000));
  const wall_s = (Date.now() - wall0) / 1000;
  const frames = (await page.evaluate(() => window.zemvo.framesDrawn())) - frames0;
  const yields = (await gameYields(page)) - yields0;
  const task_s = (await metric('TaskDuration')) - task0;
  const byKind = new Map();
  const cpu_s = browserCpu_s(rootPid, cpu0, byKind);
  console.log(`the title ${wall_s.toFixed(1)} s: ${(frames / wall_s).toFixed(1)} frames drawn a ` +
              `second; page's main thread busy ${(task_s / wall_s * 100).toFixed(1)}% of the ` +
              `time; all of chromium ${(cpu_s / wall_s * 100).toFixed(1)}% of one core ` +
              `(${shares(byKind, wall_s)}); the game yielded to the page ` +
              `${(yields / wall_s).toFixed(0)} times a second`);
}
await page.keyboard.press('Space');
await waitForText(page, 'Number of Players');
await page.keyboard.press('Digit1');
await waitForText(page, 'Ready');
await page.keyboard.press('Space');
await waitFor('the life', async () => findPlayer(await pageBytes(page)));

const play_s = 10;
const frames0 = await page.evaluate(() => window.zemvo.framesDrawn());
const yields0 = await gameYields(page);
const clock0 = await page.evaluate(() => window.zemvo.clock());
const task0 = await metric('TaskDuration');
const cpu0 = browserTimes(rootPid);
const wall0 = Date.now();
// Play: fire held, the arrows held in turn.
await page.keyboard.down('Space');
for (const key of ['ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown']) {
  for (let i = 0; i < 2; ++i) {
    await page.keyboard.down(key);
    await new Promise((resolve) => setTimeout(resolve, play_s * 1000 / 8));
    await page.keyboard.up(key);
  }
}
await page.keyboard.up('Space');
const wall_s = (Date.now() - wall0) / 1000;
const frames = (await page.evaluate(() => window.zemvo.framesDrawn())) - frames0;
const yields = (await gameYields(page)) - yields0;
const units = (await page.evaluate(() => window.zemvo.clock())) - clock0;
const task_s = (await metric('TaskDuration')) - task0;
const byKind = new Map();
const cpu_s = browserCpu_s(rootPid, cpu0, byKind);
console.log(`playing ${wall_s.toFixed(1)} s: ${(frames / wall_s).toFixed(1)} frames drawn a second; ` +
            `the machine's clock kept ${(units * 25e-6 / wall_s * 100).toFixed(1)}% of real time; ` +
            `the game yielded to the page ${(yields / wall_s).toFixed(0)} times a second`);
console.log(`page's main thread busy ${(task_s / wall_s * 100).toFixed(1)}% of the time; ` +
            `all of chromium ${(cpu_s / wall_s * 100).toFixed(1)}% of one core ` +
            `(${shares(byKind, wall_s)})`);
const displayRate = await page.evaluate(() => new Promise((resolve) => {
  let count = 0;
  const start = performance.now();
  const tick = (now) => {
    ++count;
    if (now - start < 2000) {
      window.requestAnimationFrame(tick);
    } else {
      resolve(count * 1000 / (now - start));
    }
  };
  window.requestAnimationFrame(tick);
}));
console.log(`the page's animation frames: ${displayRate.toFixed(1)} a second`);
await browser.close();
server.close();
