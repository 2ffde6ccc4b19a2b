// SPDX-License-Identifier: GPL-2.0-or-later
// The global table of the score server the page was loaded from (zemvo-server), beside the
// local top ten, and the offer after a game over to send that game to it: never sent
// unless the player asks. Served by a plain file server, the page shows none of this.
'use strict';

(function () {
  // The server's paths, fields and states, as src/server/api.hpp names them (a test holds
  // the two alike).
  const API = {
    recordings: '/api/recordings',
    scores: '/api/scores',
    limit: 'limit',
    unit: 'unit',
    play: '/play/',
    error: 'error',
    id: 'id',
    state: 'state',
    reason: 'reason',
    games: 'games',
    score: 'score',
    name: 'name',
    rank: 'rank',
    file: 'file',
    scoresField: 'scores',
    queued: 'queued',
    verified: 'verified',
  };
  const zemvo = window.zemvo;
  const panel = document.getElementById('global');
  // zemvo-server serves the game under /play/; anywhere else (a plain file server, the
  // offline copy's own address) no table is asked for, so no request fails on the console.
  if (!zemvo || !panel || !window.location.pathname.startsWith(API.play)) {
    return;
  }
  const rows = document.getElementById('global-rows');
  const offer = document.getElementById('global-offer');
  const send = document.getElementById('global-send');
  const note = document.getElementById('global-note');
  const params = new URLSearchParams(window.location.search);
  // The table of the speed played at: another delay unit has a table of its own, named by
  // the unit exactly as the game took it (12.5 is not 13).
  const unit = params.get('unit_us') || '25';
  let played = false;
  let sent = false;

  function say(text, isError) {
    note.textContent = text;
    note.classList.toggle('error', Boolean(isError));
  }

  async function json(url, options) {
    const response = await fetch(url, Object.assign({ cache: 'no-store' }, options));
    const type = response.headers.get('content-type') || '';
    const body = type.startsWith('application/json') ? await response.json() : null;
    return { status: response.status, body };
  }

  // Names come as the game draws them (code page 437 glyphs), put in as text, never markup.
  async function refresh() {
    let answer;
    try {
      answer = await json(new URL(`${API.scores}?${API.limit}=10&${API.unit}=${encodeURIComponent(unit)}`,
        window.location.href));
    } catch (e) {
      return;
    }
    if (answer.status !== 200 || !answer.body || !Array.isArray(answer.body[API.scoresField])) {
      return;
    }
    panel.hidden = false;
    rows.replaceChildren(...answer.body[API.scoresField].map((entry) => {
      const row = document.createElement('tr');
      for (const text of [entry[API.rank], entry[API.score], entry[API.name]]) {
        const cell = document.createElement('td');
        cell.textContent = String(text);
        row.appendChild(cell);
      }
      row.children[2].className = 'name';
      const watch = document.createElement('a');
      watch.textContent = 'watch';
      watch.href = 'index.html?replay=' + encodeURIComponent(entry[API.file]);
      const cell = document.createElement('td');
      cell.appendChild(watch);
      row.appendChild(cell);
      return row;
    }));
    if (answer.body[API.scoresField].length === 0) {
      const row = document.createElement('tr');
      const cell = document.createElement('td');
      cell.colSpan = 4;
      cell.textContent = 'No verified games yet.';
      row.appendChild(cell);
      rows.appendChild(row);
    }
  }

  // A game is over once the title comes back after a "Ready" or a name entry.
  function offerAfterGame() {
    if (sent || panel.hidden) {
      return;
    }
    offer.hidden = false;
    say('The server replays the keys of the whole session and enters only what the replay ' +
        'scores.', false);
  }
  window.addEventListener('zemvo-status', (event) => {
    const prompt = event.detail && event.detail.prompt;
    if (prompt === 'ready' || prompt === 'name') {
      played = true;
    } else if (prompt === 'title' && played) {
      played = false;
      offerAfterGame();
    }
  });

  async function waitForVerdict(id) {
    for (let wait = 250; ; wait = Math.min(2000, wait * 2)) {
      const answer = await json(new URL(`${API.recordings}/${id}`, window.location.href));
      if (answer.status === 200 && answer.body && answer.body[API.state] !== API.queued) {
        return answer.body;
      }
      await new Promise((resolve) => setTimeout(resolve, wait));
    }
  }

  send.addEventListener('click', async () => {
    send.disabled = true;
    say('Sending…', false);
    try {
      const answer = await json(new URL(API.recordings, window.location.href), {
        method: 'POST',
        headers: { 'Content-Type': 'text/plain; charset=utf-8' },
        body: zemvo.wholeRecording(),
      });
      if (answer.status !== 200 && answer.status !== 202) {
        const why = answer.body && answer.body[API.error] ? answer.body[API.error] : `status ${answer.status}`;
        say('Not sent: ' + why, true);
        send.disabled = false;
        return;
      }
      say('Sent; the server is replaying it…', false);
      const verdict = await waitForVerdict(answer.body[API.id]);
      if (verdict[API.state] !== API.verified) {
        say('Not entered: ' + verdict[API.reason], true);
      } else if (verdict[API.games].length === 0) {
        say('Verified, but no game was played to its end: nothing entered.', false);
      } else {
        sent = true;
        offer.hidden = true;
        say('Verified: ' + verdict[API.games].map((game) =>
          `${game[API.score]}${game[API.name] ? ' (' + game[API.name] + ')' : ''}`).join(', ') +
          '.', false);
      }
      await refresh();
    } catch (e) {
      say('Not sent: the server cannot be reached.', true);
    }
    send.disabled = false;
  });

  window.zemvoGlobal = { refresh };
  refresh();
})();
