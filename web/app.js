// SPDX-License-Identifier: GPL-2.0-or-later
// The page as an app: the offline copy (a service worker), the record taken out of the
// browser and brought back, and spoken news of the game for screen readers.
'use strict';

(function () {
  const zemvo = window.zemvo;
  const note = document.getElementById('record-note');

  // ---- Offline. The worker keeps one whole build; a new build it finds is installed beside
  // the old one and taken on the next visit, before the game starts, so a page never runs
  // with files of two builds.
  if ('serviceWorker' in navigator && window.isSecureContext) {
    let reloading = false;
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      if (!reloading && sessionStorage.getItem('zemvo.updating') === '1') {
        reloading = true;
        sessionStorage.removeItem('zemvo.updating');
        window.location.reload();
      }
    });
    navigator.serviceWorker.register('sw.js').then((registration) => {
      // A build installed during an earlier visit waits: take it now, while no game runs.
      if (registration.waiting && navigator.serviceWorker.controller) {
        sessionStorage.setItem('zemvo.updating', '1');
        registration.waiting.postMessage('take-over');
      }
    }, (error) => console.warn('no offline copy: ' + error.message));
  }

  // ---- The record: the same 512 bytes the desktop game keeps in its scores file.
  const recordBytes = 512;
  function say(text, isError) {
    note.textContent = text;
    note.classList.toggle('error', Boolean(isError));
  }
  function storedBlock() {
    let hex = null;
    try {
      hex = window.localStorage.getItem('zemvo.scores');
    } catch (e) {
      hex = null;
    }
    if (hex && hex.length === 2 * recordBytes && /^[0-9a-fA-F]*$/.test(hex)) {
      const bytes = new Uint8Array(recordBytes);
      for (let i = 0; i < recordBytes; ++i) {
        bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
      }
      return bytes;
    }
    return zemvo.recordBlock(); // none saved yet: the table the game started with
  }
  document.getElementById('export').addEventListener('click', () => {
    const bytes = storedBlock();
    if (!bytes) {
      say('The game has not started yet: nothing to export.', true);
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    // The 512 bytes of the top ten, as --scores FILE keeps them; named for what they are
    // (an import takes a file of any name).
    link.download = 'zemvo-top-ten.scores';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    say('Exported as zemvo-top-ten.scores: use it with zemvo --scores FILE.', false);
  });
  const importFile = document.getElementById('import-file');
  const importedKey = 'zemvo.imported';
  try {
    const imported = window.sessionStorage.getItem(importedKey);
    if (imported) {
      window.sessionStorage.removeItem(importedKey);
      say(imported, false);
    }
  } catch (e) {
    // no session storage: nothing was kept to say
  }
  document.getElementById('import').addEventListener('click', () => importFile.click());
  importFile.addEventListener('change', async () => {
    const file = importFile.files[0];
    importFile.value = '';
    if (!file) {
      return;
    }
    if (file.size !== recordBytes) {
      say(`Not imported: "${file.name}" is ${file.size} bytes, a record is ${recordBytes}. ` +
          'The old record stays.', true);
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const status = zemvo.status();
    const inGame = status && status.prompt !== 'title';
    // The game reads its record only when it starts: a new record needs a new start, which
    // would end a game going on.
    if (inGame && !window.confirm('Importing the record restarts the game: the game going ' +
                                  'on now is lost. Import?')) {
      say('Not imported: the game goes on with the old record.', false);
      return;
    }
    try {
      window.localStorage.setItem('zemvo.scores',
                                  Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(''));
      // Said once the game has started again with it.
      window.sessionStorage.setItem(importedKey, `Imported "${file.name}": the top ten are ` +
                                                 'now the ones it holds.');
    } catch (e) {
      say('Not imported: this browser keeps no storage for the page.', true);
      return;
    }
    window.location.reload();
  });

  // ---- Spoken news, off unless asked for: a life lost or won, and the end of a game.
  const announceButton = document.getElementById('announce');
  const region = document.getElementById('announcements');
  let announcing = false;
  try {
    announcing = window.localStorage.getItem('zemvo.announce') === '1';
  } catch (e) {
    announcing = false;
  }
  function showAnnouncing() {
    announceButton.setAttribute('aria-pressed', announcing ? 'true' : 'false');
    announceButton.textContent = announcing ? 'Announcements on' : 'Announcements off';
  }
  announceButton.addEventListener('click', () => {
    announcing = !announcing;
    region.textContent = '';
    try {
      window.localStorage.setItem('zemvo.announce', announcing ? '1' : '0');
    } catch (e) {
      // the choice lasts for this page only
    }
    showAnnouncing();
  });
  showAnnouncing();
  let lastPrompt = 'title';
  let inPlay = null; // the score and lives as a life goes on, for a life won in it
  let livesAtReady = {}; // each player's lives at their last "Ready" of this game
  function announce(text) {
    if (announcing) {
      region.textContent = text;
    }
  }
  window.addEventListener('zemvo-status', (event) => {
    const now = event.detail.prompt;
    const progress = zemvo.progress();
    if (progress && lastPrompt !== now) {
      if (now === 'players') {
        livesAtReady = {}; // a new game
      } else if (now === 'name') {
        announce(`Game over for player ${progress.player + 1}: score ${progress.score}. ` +
                 'A new high score: type four characters for the name.');
      } else if (now === 'title' && (lastPrompt === 'none' || lastPrompt === 'ready')) {
        announce(`Game over: score ${progress.score}.`);
      } else if (now === 'ready') {
        // A turn loads the player's lives: fewer than at their last turn is a life lost.
        // The lives are those after this one: none left is the last life.
        const before = livesAtReady[progress.player];
        const lost = before !== undefined && progress.lives < before
          ? `A life lost: ${progress.lives === 0 ? 'the last one is next' : progress.lives + ' left'}. `
          : '';
        livesAtReady[progress.player] = progress.lives;
        const lives = progress.lives === 0 ? 'last life'
          : `${progress.lives} ${progress.lives === 1 ? 'life' : 'lives'}`;
        announce(`${lost}Player ${progress.player + 1}, score ${progress.score}, ${lives}: ready.`);
      }
    }
    lastPrompt = now;
    inPlay = null;
  });
  // A life won (a bonus) comes inside a life: looked at a few times a second while one goes
  // on, against what the same life had.
  setInterval(() => {
    if (lastPrompt !== 'none') {
      return;
    }
    const progress = zemvo.progress();
    if (progress && inPlay && progress.player === inPlay.player && progress.lives > inPlay.lives) {
      announce(`A life won: ${progress.lives} lives, score ${progress.score}.`);
    }
    inPlay = progress;
  }, 250);
})();
