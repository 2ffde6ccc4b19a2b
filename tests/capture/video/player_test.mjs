// SPDX-License-Identifier: GPL-2.0-or-later
// The program's videos in a real player: Debian's chromium, driven by playwright-core as the
// browser tests drive it, plays each kind, shows it at 4:3 for as long as the game ran, and
// after a seek shows the page that --screenshot draws for that clock.
//   tests/capture/video/player_test.sh ZEMVO GAME   (installs playwright-core as tools/web does)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { launchBrowser } from '../../../web/tests/helpers.mjs';

const zemvo = process.env.ZEMVO_BINARY;
const game = process.env.ZEMVO_GAME;
const until = 360000; // 9 s of game time at 25 us a unit
const seconds = until * 25e-6;

const types = { '.webm': 'video/webm', '.mp4': 'video/mp4', '.png': 'image/png',
                '.html': 'text/html; charset=utf-8' };

// The folder's files on the loopback address, with byte ranges, as a player asks for them.
function serve(folder) {
  const server = http.createServer((request, response) => {
    const file = path.join(folder, path.basename(new URL(request.url, 'http://x').pathname));
    if (!fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    const data = fs.readFileSync(file);
    const type = types[path.extname(file)] || 'application/octet-stream';
    const range = /bytes=(\d+)-(\d*)/.exec(request.headers.range || '');
    if (range) {
      const first = Number(range[1]);
      const last = range[2] ? Math.min(Number(range[2]), data.length - 1) : data.length - 1;
      response.writeHead(206, { 'Content-Type': type, 'Accept-Ranges': 'bytes',
                                'Content-Range': `bytes ${first}-${last}/${data.length}`,
                                'Content-Length': last - first + 1 });
      response.end(data.subarray(first, last + 1));
      return;
    }
    response.writeHead(200, { 'Content-Type': type, 'Accept-Ranges': 'bytes',
                              'Content-Length': data.length });
    response.end(data);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('chromium plays each kind of video at 4:3, for the game time, showing the page of each clock',
     async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zemvo-player-'));
  const browser = await launchBrowser();
  const server = await serve(folder);
  try {
    fs.writeFileSync(path.join(folder, 'index.html'), '<!doctype html><body></body>');
    // With each the least it must come within of the page: the default size (5 x 3 pixels a
    // page pixel) read back at the page's size is the page; at 800 x 600 the page's borders
    // blend, and a pixel read back from there is one of the blends.
    const videos = [['game.webm', [], 40], ['game2.webm', ['--video-scale', '2'], 30],
                    ['game.mp4', [], 40]];
    for (const [name, more] of videos) {
      execFileSync(zemvo, ['--headless', '--input', game, '--until', String(until),
                           '--video', path.join(folder, name), ...more]);
    }
    // The picture at 5.5 s of game time: picture 330 at 60 a second, clock 220000.
    const at = 5.5;
    execFileSync(zemvo, ['--headless', '--input', game, '--until', '220000',
                         '--screenshot', path.join(folder, 'at.png')]);

    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    for (const [name, , least_db] of videos) {
      const seen = await page.evaluate(async ({ name, at }) => {
        const video = document.createElement('video');
        video.muted = true;
        video.src = name;
        document.body.appendChild(video);
        await new Promise((ok, fail) => {
          video.onloadeddata = ok;
          video.onerror = () => fail(new Error(`${name}: ${video.error && video.error.message}`));
        });
        // Half a picture on, so that the time falls inside picture 330, not on its edge.
        video.currentTime = at + 1 / 120;
        await new Promise((ok) => { video.onseeked = ok; });
        const shot = new Image();
        shot.src = 'at.png';
        await shot.decode();
        // Both drawn at the page's own size, the video's pixels back from its 4:3 display.
        const draw = (source) => {
          const canvas = document.createElement('canvas');
          canvas.width = 320;
          canvas.height = 400;
          const context = canvas.getContext('2d');
          context.imageSmoothingEnabled = false;
          context.drawImage(source, 0, 0, 320, 400);
          return context.getImageData(0, 0, 320, 400).data;
        };
        const got = draw(video);
        const expected = draw(shot);
        let squares = 0;
        let lit = 0;
        for (let i = 0; i < got.length; i += 4) {
          for (let c = 0; c < 3; ++c) {
            squares += (got[i + c] - expected[i + c]) ** 2;
          }
          lit += got[i] + got[i + 1] + got[i + 2] > 100 ? 1 : 0;
        }
        const psnr = 10 * Math.log10((255 * 255 * 3 * 320 * 400) / Math.max(squares, 1));
        video.remove();
        return { width: video.videoWidth, height: video.videoHeight,
                 duration: video.duration, psnr, lit };
      }, { name, at });
      // 4:3 in its own pixels, whatever the player makes of an aspect field.
      assert.ok(seen.width * 3 === seen.height * 4, `${name}: shown ${seen.width} x ${seen.height}`);
      assert.ok(Math.abs(seen.duration - seconds) < 0.05, `${name}: lasts ${seen.duration} s`);
      assert.ok(seen.lit > 1000, `${name}: ${seen.lit} lit pixels`);
      // As decoded by FFmpeg (a picture half a second off is some 15 dB away).
      assert.ok(seen.psnr > least_db, `${name}: ${seen.psnr.toFixed(1)} dB from --screenshot`);
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
