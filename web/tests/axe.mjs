// SPDX-License-Identifier: GPL-2.0-or-later
// The automated accessibility check: axe-core (from npm, web/package.json) run inside the
// page on the state it is in, for the WCAG 2.0 and 2.1 A and AA rules. No rule is left out.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import assert from 'node:assert/strict';

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
export const axeTags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// Fails with each violation's rule and the elements it found, named by `state`.
export async function noViolations(page, state) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    await page.addScriptTag({ content: axeSource });
  }
  const found = await page.evaluate(async (tags) => {
    const result = await window.axe.run(document, { runOnly: { type: 'tag', values: tags },
                                                    resultTypes: ['violations'] });
    return result.violations.map((violation) =>
      `${violation.id}: ${violation.help} (${violation.nodes.slice(0, 4)
        .map((node) => node.target.join(' ')).join('; ')})`);
  }, axeTags);
  assert.deepEqual(found, [], `${state}: accessibility violations`);
}
