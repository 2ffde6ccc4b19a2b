// SPDX-License-Identifier: GPL-2.0-or-later
// The page's key table against the game's, without a browser: scan_codes.js is written by
// the program that the web build runs, and every key page.js names must be in it.
//   node web/tests/page_keys.mjs ZEMVO_SCAN_CODES_JS PAGE_JS
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';

const [tool, pageFile] = process.argv.slice(2);
if (!tool || !pageFile) {
  console.error('usage: node page_keys.mjs ZEMVO_SCAN_CODES_JS PAGE_JS');
  process.exit(2);
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zemvo-page-keys-'));
let pcMakeCodes;
try {
  const written = path.join(folder, 'scan_codes.js');
  execFileSync(tool, [written], { stdio: 'inherit' });
  const context = vm.createContext({ window: {} });
  vm.runInContext(fs.readFileSync(written, 'utf8'), context, { filename: written });
  pcMakeCodes = context.window.pcMakeCodes;
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}

// The table as page.js writes it, from its opening line to its closing brace.
const page = fs.readFileSync(pageFile, 'utf8');
const found = page.match(/\n {2}const pcKeyNames = (\{[\s\S]*?\n {2}\});\n/);
assert.ok(found, `no pcKeyNames table in ${pageFile}`);
const pcKeyNames = vm.runInNewContext(`(${found[1]})`);

const unknown = Object.entries(pcKeyNames).filter(([, name]) => !Object.hasOwn(pcMakeCodes, name));
assert.deepEqual(unknown, [], 'keys of the page that the PC keyboard lacks');

// The keys that play, and a few the name entry and the prompts see.
const known = {
  ArrowUp: 0x48, Numpad8: 0x48, ArrowLeft: 0x4b, ArrowRight: 0x4d, ArrowDown: 0x50,
  Space: 0x39, KeyQ: 0x10, KeyW: 0x11, F1: 0x3b, F10: 0x44, Digit1: 0x02, Digit2: 0x03,
  Escape: 0x01, Enter: 0x1c, Backspace: 0x0e, KeyA: 0x1e, Delete: 0x53,
};
for (const [code, make] of Object.entries(known)) {
  assert.equal(pcMakeCodes[pcKeyNames[code]], make, code);
}
console.log(`page_keys: ${Object.keys(pcKeyNames).length} keys of the page, all the PC's`);
