// SPDX-License-Identifier: GPL-2.0-or-later
// Replays in the page: a recording opened from a file, dropped on the page, or named by the
// address (?replay=URL) plays with the replay's controls, and a bar under the screen shows the
// timeline (where the game is, the clock, the score, the speed); a click on it seeks there.
// The control keys, pressed on the game's screen, are taken here before the page's own key
// handling, so none reaches the game. The page has no snapshots of the game: a seek back
// starts the game again from its start and runs it on to the target without waiting, exact
// but slower the further in. At the recording's end the replay rests there, paused, and
// every control still works.
'use strict';

(function () {
  const params = new URLSearchParams(window.location.search);
  // The controls, by KeyboardEvent.code, as the PC keys the game's table names.
  const controlKeys = {
    Space: 'Space', KeyP: 'P', Period: 'Period', NumpadDecimal: 'Period', ArrowLeft: 'Left',
    ArrowRight: 'Right', ArrowUp: 'Up', ArrowDown: 'Down', Home: 'Home', End: 'End', KeyD: 'D',
    KeyN: 'N', Numpad4: 'Left', Numpad6: 'Right', Numpad8: 'Up', Numpad2: 'Down',
    Numpad7: 'Home', Numpad1: 'End',
  };
  const storedKey = 'zemvo.replay';
  const storedNameKey = 'zemvo.replay.name';
  let active = false;
  let ready = false; // the game runs: the module's calls answer
  let bar = null;
  let fill = null;
  let words = null;

  function module() {
    return ready && window.Module ? window.Module : null;
  }

  function onKey(event, down) {
    const game = module();
    // Only on the game's screen: on the page's controls Space and the arrows are theirs.
    if (!active || !game || event.ctrlKey || event.metaKey || event.altKey ||
        event.target !== document.getElementById('screen')) {
      return;
    }
    const name = controlKeys[event.code];
    if (name === undefined) {
      return;
    }
    if (event.repeat && down) {
      event.preventDefault();
      event.stopImmediatePropagation();
      return;
    }
    if (game._zemvo_replay_key(window.pcMakeCodes[name], down ? 1 : 0)) {
      event.preventDefault();
      event.stopImmediatePropagation(); // the page's own handler, which feeds the game, never sees it
    }
  }
  window.addEventListener('keydown', (event) => onKey(event, true), true);
  window.addEventListener('keyup', (event) => onKey(event, false), true);

  function view() {
    const game = module();
    return game ? JSON.parse(game.UTF8ToString(game._zemvo_replay_view())) : null;
  }

  function makeBar() {
    const canvas = document.getElementById('screen');
    bar = document.createElement('div');
    bar.id = 'replay-bar';
    bar.style.cssText = 'margin: 6px 0 0; font: 14px monospace; color: #aaa; position: relative;';
    const track = document.createElement('div');
    track.id = 'replay-track';
    track.title = 'Click to go there';
    track.style.cssText = 'height: 8px; background: #383838; cursor: pointer;';
    fill = document.createElement('div');
    fill.style.cssText = 'height: 100%; width: 0; background: #55ffff;';
    track.appendChild(fill);
    words = document.createElement('p');
    words.id = 'replay-words';
    words.style.cssText = 'margin: 4px 0 0; white-space: nowrap; overflow: hidden;';
    bar.appendChild(track);
    bar.appendChild(words);
    canvas.insertAdjacentElement('afterend', bar);
    track.addEventListener('click', (event) => {
      const box = track.getBoundingClientRect();
      const game = module();
      if (game && box.width > 0) {
        game._zemvo_replay_seek((event.clientX - box.left) / box.width);
      }
      canvas.focus({ preventScroll: true });
    });
    // The module's calls answer once the game runs; the bar tells a failure before that.
    window.zemvo.ready.then(() => {
      ready = true;
    });
    window.requestAnimationFrame(update);
  }

  let shown = '';
  function update() {
    // A replay that failed says so on its bar, in the game's words, instead of a timeline
    // that would stand at "seeking" for ever.
    const failure = window.zemvo.failure();
    const now = failure ? null : view();
    if (failure) {
      bar.classList.add('error');
      if (failure !== shown) {
        words.textContent = failure;
        words.style.whiteSpace = 'normal';
        shown = failure;
      }
    } else if (now) {
      bar.style.width = document.getElementById('screen').style.width;
      const text = now.words;
      const width = (now.fraction * 100).toFixed(2) + '%';
      if (text !== shown) {
        words.textContent = text;
        shown = text;
      }
      if (fill.style.width !== width) {
        fill.style.width = width;
      }
    }
    window.requestAnimationFrame(update);
  }

  // A recording from a file or a drop: the page starts again with it, as a new session.
  function play(text, name) {
    try {
      window.sessionStorage.setItem(storedKey, text);
      window.sessionStorage.setItem(storedNameKey, name);
    } catch (e) {
      document.getElementById('status').textContent = 'zemvo: the recording is too large to open';
      return;
    }
    const next = new URLSearchParams(params);
    next.delete('replay');
    next.set('replay_file', '1');
    window.location.search = next.toString();
  }
  function playFile(file) {
    if (file) {
      file.text().then((text) => play(text, file.name));
    }
  }
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    playFile(event.dataTransfer && event.dataTransfer.files[0]);
  });
  const picker = document.createElement('input');
  picker.type = 'file';
  picker.accept = '.txt,text/plain';
  picker.id = 'replay-file';
  picker.hidden = true;
  picker.addEventListener('change', () => playFile(picker.files[0]));
  const open = document.createElement('button');
  open.type = 'button';
  open.id = 'open-replay';
  open.textContent = 'Watch a recording';
  open.addEventListener('click', () => picker.click());
  window.addEventListener('DOMContentLoaded', () => {
    document.body.appendChild(picker);
    // Beside the page's buttons, on a phone too, and among the choices after a session.
    const buttons = document.getElementById('buttons');
    if (buttons) {
      buttons.appendChild(open);
    }
    const ended = document.getElementById('ended');
    if (ended) {
      const again = open.cloneNode(true);
      again.id = 'ended-open-replay';
      again.addEventListener('click', () => picker.click());
      ended.appendChild(again);
    }
  });

  // The recording an address names. A fetch the browser refuses gives only "Failed to
  // fetch": the page says what that means for the address at hand.
  function fetchRecording(url) {
    let where;
    try {
      where = new URL(url, window.location.href);
    } catch (e) {
      return Promise.reject(new Error(`zemvo: ?replay: "${url}" is no address`));
    }
    if (where.protocol !== 'http:' && where.protocol !== 'https:') {
      return Promise.reject(new Error(`zemvo: ?replay: "${url}" is no web address ` +
                                      '(http or https)'));
    }
    const elsewhere = where.origin !== window.location.origin;
    // Another site's cookies never go with it.
    return fetch(where.href, { credentials: elsewhere ? 'omit' : 'same-origin' })
      .then((response) => {
        if (!response.ok) {
          throw new Error(`zemvo: ?replay: cannot fetch "${url}" (${response.status})`);
        }
        return response.text();
      }, () => {
        throw new Error(elsewhere
          ? `zemvo: ?replay: "${url}" is on another site (${where.host}), which does not let ` +
            'this page read it (it sends no Access-Control-Allow-Origin), or cannot be reached'
          : `zemvo: ?replay: cannot fetch "${url}": the server cannot be reached`);
      });
  }

  window.zemvoReplay = {
    // Before the game starts: the recording to replay, if the address names one, is handed to
    // the module; resolves when the game may be loaded.
    prepare(Module) {
      let source = null;
      let name = '';
      if (params.has('replay')) {
        const url = params.get('replay');
        name = url;
        source = fetchRecording(url);
      } else if (params.has('replay_file')) {
        let text = null;
        try {
          text = window.sessionStorage.getItem(storedKey);
          name = window.sessionStorage.getItem(storedNameKey) || '';
        } catch (e) {
          text = null;
        }
        source = text === null ? Promise.reject(new Error('zemvo: the recording is gone; open it again'))
                               : Promise.resolve(text);
      }
      if (!source) {
        return Promise.resolve();
      }
      return source.then((text) => {
        Module.zemvoReplayText = text;
        Module.zemvoReplayName = name;
        Module.arguments.push('--replay', 'page');
        active = true;
        makeBar();
      }, (error) => {
        const status = document.getElementById('status');
        status.textContent = String(error.message || error).startsWith('zemvo:')
          ? error.message : 'zemvo: ?replay: ' + error;
        status.classList.add('error');
        throw error;
      });
    },
    view,
  };
})();
