// SPDX-License-Identifier: GPL-2.0-or-later
// Game controllers through the Gamepad API, with the window's layout: the d-pad or the left
// stick moves, A fires, the shoulders turn, Y is auto-fire, Back pauses, Start and B answer
// "1" and "2". Each button sends the make and break of its PC key, as a keyboard would.
'use strict';

(function () {
  const zemvo = window.zemvo;
  // Standard-mapping button index -> PC key name.
  const buttonKeys = {
    12: 'Up', 13: 'Down', 14: 'Left', 15: 'Right',
    0: 'Space', 4: 'Q', 5: 'W', 3: 'F1', 8: 'F10', 9: '1', 1: '2',
  };
  // The stick holds a direction from half its travel and lets go below a quarter, so a
  // thumb resting near the middle does not flicker between held and free.
  const pressAt = 0.5;
  const releaseBelow = 0.25;
  const held = new Map(); // "pad:what" -> make code held
  const stick = new Map(); // "pad:axis" -> -1, 0 or 1

  function set(key, code, down) {
    if (down && !held.has(key)) {
      held.set(key, code);
      zemvo.key(code, true);
      window.dispatchEvent(new CustomEvent('zemvo-controller'));
    } else if (!down && held.has(key)) {
      held.delete(key);
      zemvo.key(code, false);
    }
  }

  function axis(pad, index, value, negative, positive) {
    const key = `${pad.index}:a${index}`;
    let direction = stick.get(key) || 0;
    const magnitude = Math.abs(value);
    const sign = value < 0 ? -1 : 1;
    if (magnitude >= pressAt) {
      direction = sign;
    } else if (magnitude < releaseBelow || sign !== direction) {
      direction = 0;
    }
    stick.set(key, direction);
    set(`${key}-`, zemvo.makeCode(negative), direction === -1);
    set(`${key}+`, zemvo.makeCode(positive), direction === 1);
  }

  function poll() {
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    for (const pad of pads) {
      if (!pad || !pad.connected) {
        continue;
      }
      for (const [index, name] of Object.entries(buttonKeys)) {
        const button = pad.buttons[index];
        set(`${pad.index}:b${index}`, zemvo.makeCode(name), Boolean(button && button.pressed));
      }
      if (pad.axes.length >= 2) {
        axis(pad, 0, pad.axes[0], 'Left', 'Right');
        axis(pad, 1, pad.axes[1], 'Up', 'Down');
      }
    }
    window.requestAnimationFrame(poll);
  }
  // A controller unplugged with a button down lets it go.
  window.addEventListener('gamepaddisconnected', (event) => {
    for (const [key, code] of [...held]) {
      if (key.startsWith(`${event.gamepad.index}:`)) {
        held.delete(key);
        zemvo.key(code, false);
      }
    }
  });
  window.requestAnimationFrame(poll);
})();
