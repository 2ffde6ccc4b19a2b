// SPDX-License-Identifier: GPL-2.0-or-later
// The browser's readers of an input file take the same kinds of input as the native ones
// (tests/readers/readers_test.cpp) and give the same game: the page's headless run of a
// file gives the native headless run's dump, and a replay in the page sought to its end
// stands where a native headless run to that clock stands. A file cut short is refused by
// the page with the native program's line and words.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import {
  openGame, waitFor, browser, site, useBrowser, nativeZemvo, tempDir, blockHex, recordBlock,
} from './helpers.mjs';

useBrowser();

const needsNative = { skip: nativeZemvo ? false : 'ZEMVO_NATIVE (a native zemvo) is not given' };

// A small seeded generator (xorshift64*) of key lines at rising clocks, each said in one of
// the ways a line may say keys.
function keyLines(seed) {
  let state = BigInt(seed) * 0x9E3779B97F4A7C15n & 0xFFFFFFFFFFFFFFFFn;
  const next = (below) => {
    state ^= state >> 12n;
    state ^= (state << 25n) & 0xFFFFFFFFFFFFFFFFn;
    state ^= state >> 27n;
    return Number(((state * 0x2545F4914F6CDD1Dn) & 0xFFFFFFFFFFFFFFFFn) >> 33n) % below;
  };
  const names = ['Up', 'Down', 'Left', 'Right', 'Space'];
  const makes = [0x48, 0x50, 0x4B, 0x4D, 0x39];
  const hex = (byte) => byte.toString(16).padStart(2, '0');
  const lines = {
    time: 0,
    entries: 0,
    line() {
      ++lines.entries;
      if (lines.entries === 1) {
        lines.time = 65600; // the title's first look for a key: Space starts a game
        return '65600 39 b9\n';
      }
      lines.time += 150 + next(2600);
      const key = next(5);
      switch (next(4)) {
        case 0: return `${lines.time} tap ${names[key]}\n`;
        case 1: return `${lines.time} ${next(2) ? 'press' : 'release'} ${names[key]}\n`;
        case 2: return `${lines.time} ${hex(makes[key])} ${hex(makes[key] | 0x80)}\n`;
        default: return `${lines.time}\t${hex(makes[key])}   # ${'x'.repeat(next(30))}\n`;
      }
    },
  };
  return lines;
}

const chunk = 65536;
const padTo = (text, size) => text + '#' + '-'.repeat(size - text.length - 2) + '\n';

function inputs(dir) {
  const all = [];
  {
    const keys = keyLines(1);
    let text = '';
    while (keys.entries < 6000 || text.length < 100000) text += keys.line();
    all.push({ what: 'no block line, 6000 entries', text, end: keys.time });
  }
  {
    const keys = keyLines(2);
    let text = 'block none\n';
    while (keys.entries < 800) text += keys.line();
    all.push({ what: 'a block line first', text, end: keys.time });
    all.push({ what: 'the same with CR LF line ends', text: text.replaceAll('\n', '\r\n'),
               end: keys.time });
  }
  {
    const keys = keyLines(3);
    let text = '';
    while (keys.entries < 5000) text += keys.line();
    text += 'block none\n';
    while (keys.entries < 5300) text += keys.line();
    all.push({ what: 'a block line after 5000 entries', text, end: keys.time });
  }
  {
    const keys = keyLines(4);
    let text = '# ' + 'c'.repeat(200000) + '\nblock none\n';
    while (keys.entries < 1500) {
      text += keys.line();
      if (keys.entries % 500 === 0) {
        text = text.slice(0, -1) + '   # ' + 'd'.repeat(70000) + '\n' + '#'.repeat(5000) + '\n';
      }
    }
    all.push({ what: 'long comments', text, end: keys.time });
  }
  {
    // The 4097th entry, where a reader stops keeping lines ahead of a block line, starts
    // three bytes before a 64 KiB boundary; a key line straddles the next one.
    const keys = keyLines(5);
    let text = '';
    while (keys.entries < 4096) text += keys.line();
    const boundary = (Math.floor(text.length / chunk) + 1) * chunk;
    text = padTo(text, boundary - 3) + keys.line();
    while (text.length < boundary + chunk - 200) text += keys.line();
    text = padTo(text, boundary + chunk - 4) + keys.line();
    while (keys.entries < 9000) text += keys.line();
    all.push({ what: 'lines across 64 KiB and the 4096th entry', text, end: keys.time });
  }
  {
    // A recording of a generated game, made by the native program's --record.
    const keys = keyLines(6);
    let plain = 'block none\n';
    while (keys.entries < 3000) plain += keys.line();
    const input = path.join(dir, 'made.in');
    const recording = path.join(dir, 'made.rec');
    fs.writeFileSync(input, plain);
    execFileSync(nativeZemvo, ['--headless', '--until', String(keys.time), '--input', input,
                               '--record', recording]);
    const text = fs.readFileSync(recording, 'utf8');
    assert.match(text, /\n# check /);
    const endAt = text.indexOf('\n# end ') + 1;
    const end = Number(text.slice(endAt + 6, text.indexOf('\n', endAt)));
    all.push({ what: 'a recording with check lines', text, end });
    const lastKey = text.lastIndexOf('\n', endAt - 2);
    all.push({ what: 'a recording cut in a key line', text: text.slice(0, lastKey + 4), end,
               refused: true });
    all.push({ what: 'a recording cut in its end line', text: text.slice(0, endAt + 8), end,
               refused: true });
  }
  {
    const keys = keyLines(7);
    let text = 'block none\n';
    while (keys.entries < 400) text += keys.line();
    all.push({ what: 'a plain file cut in a scan byte', text: text + '9999999 4',
               end: keys.time + 1, refused: true });
    all.push({ what: 'a byte-order mark', text: '\uFEFF' + text, end: keys.time, refused: true });
    all.push({ what: 'carriage returns alone', text: text.replaceAll('\n', '\r'), end: keys.time,
               refused: true });
  }
  return all;
}

// The native program's headless run: { status, output } with the dump or the message.
function nativeRun(dir, text, until) {
  const input = path.join(dir, 'input.txt');
  fs.writeFileSync(input, text);
  const run = spawnSync(nativeZemvo, ['--headless', '--input', input, '--until', String(until),
                                      '--dump', '-'], { encoding: 'utf8' });
  const why = run.error ? ` (${run.error.message})` : run.signal ? ` (${run.signal})` : '';
  return { status: run.status, output: (run.status === 0 ? run.stdout : run.stderr) + why };
}

// ":LINE: what", without the name the reader gives the file.
const lineAndWords = (message) => (message.match(/:\d+: [^\n]*/) || [message])[0];

// A player's own record in the page's storage: a replay that read it would play another
// game than its recording's headless one, and one that saved into it would change it.
const names = ['ADAM', 'LISA', 'JACK', 'WXYZ', 'Tova', 'Tova', 'Tova', 'Tova', 'Tova', 'Tova',
               'Tova', 'Tova'];
const playersRecord = blockHex(recordBlock([777, 600, 500, 400, 300, 200, 100, 90, 80, 70, 5, 2],
                                           names));

async function withPage(query, route, body) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript((record) => {
    if (localStorage.getItem('zemvo.scores') === null) {
      localStorage.setItem('zemvo.scores', record);
    }
  }, playersRecord);
  if (route) {
    await context.route('**/generated/input.txt',
                        (r) => r.fulfill({ body: route, contentType: 'text/plain' }));
  }
  try {
    const page = await openGame(context, site.url + query);
    await body(page);
    assert.deepEqual(page.problems, [], 'the page reported no errors');
    assert.equal(await page.evaluate(() => localStorage.getItem('zemvo.scores')), playersRecord,
                 'the player\'s own record stays as it was');
  } finally {
    await context.close();
  }
}

test('every reader in the page gives the game the native program gives',
     { ...needsNative, timeout: 600000 }, async () => {
  const dir = tempDir();
  const cases = inputs(dir);
  await withPage('', null, async (page) => {
    for (const input of cases) {
      const native = nativeRun(dir, input.text, input.end);
      const inPage = await page.evaluate(([text, until]) => window.zemvo.headless(text, until),
                                         [input.text, input.end]);
      if (input.refused) {
        assert.equal(native.status, 2, `${input.what}: refused natively`);
        assert.equal(inPage.status, 2, `${input.what}: refused in the page`);
        assert.equal(lineAndWords(inPage.output), lineAndWords(native.output), input.what);
      } else {
        assert.equal(native.status, 0, `${input.what}: ${native.output}`);
        assert.equal(inPage.status, 0, `${input.what}: ${inPage.output}`);
        assert.deepEqual(JSON.parse(inPage.output), JSON.parse(native.output),
                         `${input.what}: the page's headless run gives the native dump`);
      }
    }
  });

  // A replay of each, sought to its end by the End key: where it stands (clock and page, taken
  // in one step) is where a native headless run to that clock stands.
  for (const input of cases.filter((c) => !c.refused)) {
    await withPage('?replay=generated/input.txt', input.text, async (page) => {
      await waitFor(`${input.what}: the replay`, async () =>
        (await page.evaluate(() => window.zemvoReplay.view())).replaying, 30000);
      await page.keyboard.press('End');
      await waitFor(`${input.what}: the seek to the end (clock ${input.end})`, async () => {
        const view = await page.evaluate(() => window.zemvoReplay.view());
        return !view.seeking && view.clock >= input.end;
      }, 120000);
      // The whole state, in one step, so the game cannot move on while it is read.
      const inPage = JSON.parse(await page.evaluate(
        () => window.Module.UTF8ToString(window.Module._zemvo_dump())));
      const native = nativeRun(dir, input.text, inPage.clock);
      assert.equal(native.status, 0, native.output);
      assert.deepEqual(inPage, JSON.parse(native.output),
                       `${input.what}: the replay stands where a native run to ${inPage.clock} does`);
    });
  }
  fs.rmSync(dir, { recursive: true, force: true });
});
