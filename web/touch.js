// SPDX-License-Identifier: GPL-2.0-or-later
// Touch controls: a d-pad, fire, the two turns, auto-fire and pause, and at the game's waits
// the answers they take (a tap on the screen, "1" or "2", a row of letters for the name).
// Every control sends the make and break codes of the PC key it stands for, so the game and
// its recording cannot tell a touch from a keyboard. They show when the page is touched and
// hide again once a key or a game controller is used.
'use strict';

(function () {
  const zemvo = window.zemvo;
  const canvas = document.getElementById('screen');
  const panel = document.getElementById('touch');
  const dpad = document.getElementById('dpad');
  const playButtons = document.getElementById('touch-play');
  const players = document.getElementById('touch-players');
  const letters = document.getElementById('touch-letters');
  const nameOk = document.getElementById('touch-ok');

  const make = (name) => zemvo.makeCode(name);
  let shown = false;
  let prompt = 'title';
  let paused = false;

  // ---- Showing and hiding. In landscape the controls take both sides of the screen, in
  // portrait the bottom; the screen is fitted into what they leave, measured from the
  // controls showing now, so they never cover it.
  const margin_px = 8;
  function place() {
    if (!shown) {
      zemvo.reserve(0, 0);
      return;
    }
    const landscape = window.innerWidth > window.innerHeight;
    panel.classList.toggle('landscape', landscape);
    panel.classList.toggle('portrait', !landscape);
    let side = 0;
    let top = window.innerHeight;
    const groups = landscape ? '#dpad, #touch-play, #touch-players, #letters-a, #letters-b'
                             : '#dpad, #touch-play, #touch-players, #touch-letters';
    for (const group of panel.querySelectorAll(groups)) {
      const box = group.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) {
        continue; // hidden
      }
      const onLeft = box.left + box.right < window.innerWidth;
      side = Math.max(side, onLeft ? box.right : window.innerWidth - box.left);
      top = Math.min(top, box.top);
    }
    const side_px = landscape ? Math.ceil(side) + margin_px : 0;
    const bottom_px = landscape ? 0 : Math.ceil(window.innerHeight - top) + margin_px;
    // The band behind the controls hides the page that scrolls under them.
    panel.style.setProperty('--touch-side', side_px + 'px');
    panel.style.setProperty('--touch-bottom', bottom_px + 'px');
    zemvo.reserve(side_px, bottom_px);
  }
  function show(value) {
    if (shown === value) {
      return;
    }
    if (!value) {
      releaseAll();
    }
    shown = value;
    panel.hidden = !value;
    document.body.classList.toggle('touching', value);
    place();
    if (value) {
      // The page may have been scrolled before (or by the browser at its load): the whole
      // screen comes into view with the controls around it.
      window.scrollTo(0, 0);
    }
    zemvo.touchChanged();
  }
  window.addEventListener('resize', place);
  window.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'touch') {
      show(true);
    }
  }, { capture: true });
  window.addEventListener('keydown', (event) => {
    // A key the page itself types (the name row does not) means a keyboard is there.
    if (event.isTrusted) {
      show(false);
    }
  }, { capture: true });
  window.addEventListener('zemvo-controller', () => show(false));

  // ---- Keys held by touches: each control counts the touches holding it, so two fingers
  // on one button, or a finger sliding between two arrows, press and release it once.
  const holders = new Map(); // make code -> how many touches hold it
  function hold(code) {
    const count = holders.get(code) || 0;
    holders.set(code, count + 1);
    if (count === 0) {
      zemvo.key(code, true);
    }
  }
  function letGo(code) {
    const count = holders.get(code) || 0;
    if (count <= 1) {
      holders.delete(code);
      if (count === 1) {
        zemvo.key(code, false);
      }
    } else {
      holders.set(code, count - 1);
    }
  }
  function releaseAll() {
    for (const code of holders.keys()) {
      zemvo.key(code, false);
    }
    holders.clear();
    for (const pointer of dpadPointers.values()) {
      pointer.clear();
    }
    dpadPointers.clear();
  }
  function tap(code) {
    zemvo.key(code, true);
    zemvo.key(code, false);
  }

  // ---- The d-pad: a three by three grid; the edges are the four arrows, the corners two
  // arrows at once (a diagonal), the middle none. A touch that slides changes what it holds.
  const dpadPointers = new Map(); // pointer id -> Set of held make codes
  function dpadCodes(event) {
    const box = dpad.getBoundingClientRect();
    const column = Math.floor(3 * (event.clientX - box.left) / box.width);
    const row = Math.floor(3 * (event.clientY - box.top) / box.height);
    const codes = new Set();
    if (column < 0 || column > 2 || row < 0 || row > 2) {
      return codes; // slid off the pad: nothing held
    }
    if (row === 0) codes.add(make('Up'));
    if (row === 2) codes.add(make('Down'));
    if (column === 0) codes.add(make('Left'));
    if (column === 2) codes.add(make('Right'));
    return codes;
  }
  function dpadMove(event) {
    const before = dpadPointers.get(event.pointerId);
    if (!before) {
      return;
    }
    event.preventDefault();
    const after = dpadCodes(event);
    for (const code of before) {
      if (!after.has(code)) {
        letGo(code);
      }
    }
    for (const code of after) {
      if (!before.has(code)) {
        hold(code);
      }
    }
    dpadPointers.set(event.pointerId, after);
    dpad.dataset.held = [...after].join(' ');
  }
  function dpadEnd(event) {
    const before = dpadPointers.get(event.pointerId);
    if (!before) {
      return;
    }
    for (const code of before) {
      letGo(code);
    }
    dpadPointers.delete(event.pointerId);
    dpad.dataset.held = '';
  }
  dpad.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    dpadPointers.set(event.pointerId, new Set());
    dpadMove(event);
  });
  dpad.addEventListener('pointermove', dpadMove);
  dpad.addEventListener('pointerup', dpadEnd);
  dpad.addEventListener('pointercancel', dpadEnd);
  // The arrows inside the pad are buttons for keyboards and screen readers: Enter or Space
  // on one taps its key.
  for (const arrow of dpad.querySelectorAll('button[data-key]')) {
    arrow.addEventListener('click', (event) => {
      if (event.detail === 0) {
        tap(make(arrow.dataset.key));
      }
    });
  }

  // ---- Buttons that hold their key while touched (fire, the turns) or tap it.
  function holdingButton(button) {
    const code = make(button.dataset.key);
    const touches = new Set();
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      touches.add(event.pointerId);
      hold(code);
      button.classList.add('held');
    });
    const end = (event) => {
      if (touches.delete(event.pointerId)) {
        letGo(code);
        button.classList.toggle('held', touches.size > 0);
      }
    };
    button.addEventListener('pointerup', end);
    button.addEventListener('pointercancel', end);
    button.addEventListener('click', (event) => {
      if (event.detail === 0) {
        tap(code); // from the keyboard, through the button's own Enter or Space
      }
    });
  }
  for (const button of playButtons.querySelectorAll('button[data-key]')) {
    holdingButton(button);
  }
  // Keys that answer a wait: a press and a release at once.
  function tapButton(button, name) {
    button.addEventListener('click', () => tap(make(name)));
  }
  for (const button of players.querySelectorAll('button[data-key]')) {
    tapButton(button, button.dataset.key);
  }

  // ---- A tap on the screen answers the title, "Ready" and the pause with Space, a key
  // that gives a key word (Enter would be read as a name's confirmation elsewhere).
  canvas.addEventListener('pointerup', (event) => {
    if (event.pointerType === 'touch' && (prompt === 'title' || prompt === 'ready' || paused)) {
      tap(make('Space'));
    }
  });

  // ---- The name: four characters from the row of letters, Backspace, then OK, which
  // confirms with Space once four are typed (before that Space would be a character).
  // The game's keyboard gives capitals whatever the shift keys do, so the row has no shift.
  let typed = 0;
  function showName() {
    nameOk.disabled = typed < 4;
  }
  // A to M on one side, N to Z and the keys of the name on the other (in landscape; in
  // portrait they run on in one block along the bottom).
  const halves = [document.getElementById('letters-a'), document.getElementById('letters-b')];
  const firstOfB = halves[1].firstChild;
  for (const letter of 'ABCDEFGHIJKLMNOPQRSTUVWXYZ') {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.letter = letter;
    button.textContent = letter;
    button.setAttribute('aria-label', 'letter ' + letter);
    button.addEventListener('click', () => {
      if (typed >= 4) {
        return;
      }
      tap(make(letter));
      typed += 1;
      showName();
    });
    if (letter < 'N') {
      halves[0].appendChild(button);
    } else {
      halves[1].insertBefore(button, firstOfB);
    }
  }
  document.getElementById('touch-backspace').addEventListener('click', () => {
    tap(make('Backspace'));
    typed = Math.max(0, typed - 1);
    showName();
  });
  nameOk.addEventListener('click', () => {
    if (typed >= 4) {
      tap(make('Space'));
      typed = 0;
      showName();
    }
  });

  // ---- What shows at each wait.
  window.addEventListener('zemvo-status', (event) => {
    const before = prompt;
    prompt = event.detail.prompt;
    paused = event.detail.paused;
    if (prompt === 'name' && before !== 'name') {
      typed = 0;
      showName();
    }
    panel.dataset.prompt = prompt;
    players.hidden = prompt !== 'players';
    letters.hidden = prompt !== 'name';
    playButtons.hidden = prompt === 'players' || prompt === 'name';
    dpad.hidden = playButtons.hidden;
    place();
  });
  window.addEventListener('zemvo-ended', () => show(false));
  showName();
})();
