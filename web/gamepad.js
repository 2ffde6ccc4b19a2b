// SPDX-License-Identifier: GPL-2.0-or-later
// Game controllers through the Gamepad API, played as the window plays them: each button of
// the standard layout goes to the game's bindings (pad:A and the rest in the settings), whose
// default is the window's layout: the d-pad moves, A fires, the shoulders turn, Y is
// auto-fire, Back pauses, Start and B answer "1" and "2". The left stick is the arrows.
'use strict';

(function () {
  const zemvo = window.zemvo;
  // The standard layout's buttons (16 is the guide); the game knows which PC key each plays.
  const buttonCount = 17;
  // The stick holds a direction from half its travel and lets go below a quarter, so a
  // thumb resting near the middle does not flicker between held and free.
  const pressAt = 0.5;
  const releaseBelow = 0.25;
  const held = new Set(); // "pad:b<index>" and "pad:s<direction>" held down
  const stick = new Map(); // "pad:axis" -> -1, 0 or 1

  let ready = false;
  let over = false;
  zemvo.ready.then(() => { ready = true; });
  window.addEventListener('zemvo-ended', () => { over = true; });

  // `send(pad, what, down)` is the game's entry for the input: its button or its stick.
  function set(pad, what, down, send) {
    const key = `${pad}:${what}`;
    if (down === held.has(key)) {
      return;
    }
    if (down) {
      held.add(key);
      zemvo.startAudio();
      window.dispatchEvent(new CustomEvent('zemvo-controller'));
    } else {
      held.delete(key);
    }
    if (ready && !over) {
      send(down ? 1 : 0);
    }
  }
  const button = (pad, index, down) => set(pad, `b${index}`, down,
    (d) => window.Module._zemvo_pad_button(pad, index, d));
  // Directions as the game numbers them: 0 up, 1 down, 2 left, 3 right.
  const direction = (pad, which, down) => set(pad, `s${which}`, down,
    (d) => window.Module._zemvo_pad_stick(pad, which, d));

  function axis(pad, index, value, negative, positive) {
    const key = `${pad.index}:a${index}`;
    let toward = stick.get(key) || 0;
    const magnitude = Math.abs(value);
    const sign = value < 0 ? -1 : 1;
    if (magnitude >= pressAt) {
      toward = sign;
    } else if (magnitude < releaseBelow || sign !== toward) {
      toward = 0;
    }
    stick.set(key, toward);
    direction(pad.index, negative, toward === -1);
    direction(pad.index, positive, toward === 1);
  }

  // A controller is looked at every picture while one is there; with none, twice a second
  // is enough to find one plugged in, and costs nothing like sixty wake-ups a second.
  const lookForOne_ms = 500;
  function poll() {
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    let any = false;
    for (const pad of pads) {
      if (!pad || !pad.connected) {
        continue;
      }
      any = true;
      for (let index = 0; index < Math.min(buttonCount, pad.buttons.length); ++index) {
        button(pad.index, index, Boolean(pad.buttons[index] && pad.buttons[index].pressed));
      }
      if (pad.axes.length >= 2) {
        axis(pad, 0, pad.axes[0], 2, 3);
        axis(pad, 1, pad.axes[1], 0, 1);
      }
    }
    if (any || held.size > 0) {
      window.requestAnimationFrame(poll);
    } else {
      setTimeout(poll, lookForOne_ms);
    }
  }
  // A controller unplugged with a button down lets it go.
  window.addEventListener('gamepaddisconnected', (event) => {
    const pad = event.gamepad.index;
    for (const key of [...held]) {
      if (key.startsWith(`${pad}:`)) {
        const what = key.slice(key.indexOf(':') + 1);
        const number = Number(what.slice(1));
        if (what[0] === 'b') {
          button(pad, number, false);
        } else {
          direction(pad, number, false);
        }
      }
    }
  });
  window.requestAnimationFrame(poll);
})();
