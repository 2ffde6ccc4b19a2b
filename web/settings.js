// SPDX-License-Identifier: GPL-2.0-or-later
// The settings panel: the keys and controller buttons of the game's actions, the palette,
// blinking, calm flashing, the CRT look, the speaker's volume and model, and the delay unit,
// kept in this browser's storage in the config file's own syntax (zemvo.conf). The game
// reads that text as its config file when it starts (the address's options going over it,
// as a command line does) and checks the panel's with the same reader, so a setting is
// refused here in the words the program uses. The keys and buttons apply at once; the rest
// when the page is loaded again. Ctrl+, opens it from the game. Also the mute chord, Ctrl+M.
'use strict';

(function () {
  const storageKey = 'zemvo.settings';
  const actions = [
    ['up', 'Move up'], ['down', 'Move down'], ['left', 'Move left'], ['right', 'Move right'],
    ['fire', 'Fire'], ['turn-counter-clockwise', 'Turn counter-clockwise'],
    ['turn-clockwise', 'Turn clockwise'], ['auto-fire', 'Auto-fire on or off'],
    ['pause', 'Pause'],
  ];
  const presets = [['pc', 'The PC\u2019s keys'], ['wasd', 'W A S D'], ['keypad', 'Numeric keypad']];
  // The choices of the looks and the sound, the first of each being the game's default.
  const choices = [
    ['palette', 'Colours', [['pc', 'The PC\u2019s 16 colours'], ['colour-blind', 'Colour-blind safe'],
                           ['high-contrast', 'High contrast'], ['green', 'Green phosphor'],
                           ['amber', 'Amber phosphor']]],
    ['blink', 'Blinking characters', [['blink', 'Blink'], ['bright', 'Bright background']]],
    ['speaker', 'Speaker', [['soft', 'A small cone (soft)'], ['raw', 'The exact square wave']]],
  ];
  const flags = [['calm-flashing', 'Calm flashing (no cell flashes more than three times a second)'],
                 ['crt', 'CRT look (scanlines and a soft glow)'],
                 ['hold-free', 'Move without holding keys (a press of a direction moves on, ' +
                               'the next press stops)']];

  function stored() {
    try {
      return window.localStorage.getItem(storageKey) || '';
    } catch (e) {
      return '';
    }
  }

  // "key = value" lines, as the config file has them (comments and blank lines left out).
  function lines(text) {
    const found = [];
    for (const line of text.split('\n')) {
      const content = line.trim();
      const equals = content.indexOf('=');
      if (content === '' || content.startsWith('#') || equals < 0) {
        continue;
      }
      found.push([content.slice(0, equals).trim(), content.slice(equals + 1).trim()]);
    }
    return found;
  }

  // The game reads stored() as its config file when it starts; lines() is for the page's
  // own parts (look.js), which read the same text.
  window.zemvoSettings = { stored: stored, lines: () => lines(stored()), storageKey: storageKey };

  // ---- The mute chord: the game has no use for Ctrl with M, so the chord is the page's and
  // its M never reaches the game.
  let muteKeyHeld = false;
  function chord(event, down) {
    if (event.code !== 'KeyM' || !(muteKeyHeld || (down && event.ctrlKey))) {
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    muteKeyHeld = down;
    if (down && !event.repeat && window.zemvo && window.zemvo.setMuted) {
      window.zemvo.setMuted(!window.zemvo.muted());
    }
  }
  window.addEventListener('keydown', (event) => chord(event, true), true);
  window.addEventListener('keyup', (event) => chord(event, false), true);

  // Ctrl+, opens the panel from the game.
  let openPanel = null;
  let panelKeyHeld = false;
  function panelChord(event, down) {
    if (event.code !== 'Comma' || !(panelKeyHeld || (down && event.ctrlKey))) {
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    panelKeyHeld = down;
    if (down && !event.repeat && openPanel) {
      openPanel();
    }
  }
  window.addEventListener('keydown', (event) => panelChord(event, true), true);
  window.addEventListener('keyup', (event) => panelChord(event, false), true);

  // ---- The panel.
  function element(tag, attributes, children) {
    const made = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      made.setAttribute(name, value);
    }
    for (const child of children || []) {
      made.append(child);
    }
    return made;
  }

  function build() {
    const side = document.getElementById('side');
    const buttons = document.getElementById('buttons');
    if (!side || !buttons) {
      return;
    }
    const open = element('button', { id: 'settings-open', type: 'button',
                                     'aria-controls': 'settings', 'aria-expanded': 'false' },
                         ['Settings']);
    buttons.append(open);

    const form = element('form', { id: 'settings-form' });
    const preset = element('select', { id: 'settings-keys', name: 'keys' });
    for (const [name, words] of presets) {
      preset.append(element('option', { value: name }, [words]));
    }
    form.append(element('p', {}, [element('label', { for: 'settings-keys' }, ['Keys ']), preset]));
    const fieldset = element('fieldset', {}, [element('legend', {}, [
      'Each action\u2019s keys (names as input files give them, comma-separated; empty: ' +
      'as the set has them)'])]);
    const inputs = {};
    for (const [name, words] of actions) {
      const id = 'settings-bind-' + name;
      inputs[name] = element('input', { id: id, name: 'bind-' + name, type: 'text',
                                        autocomplete: 'off', spellcheck: 'false' });
      fieldset.append(element('p', {}, [element('label', { for: id }, [words + ' ']),
                                        inputs[name]]));
    }
    fieldset.append(element('p', { class: 'note' }, [
      'A controller\u2019s buttons: pad:A, pad:B, pad:X, pad:Y, pad:Back, pad:Start, ' +
      'pad:LeftShoulder, pad:RightShoulder, pad:LeftStick, pad:RightStick, pad:DPadUp, ' +
      'pad:DPadDown, pad:DPadLeft, pad:DPadRight.']));
    form.append(fieldset);
    const looks = element('fieldset', {}, [element('legend', {}, [
      'Looks and sound (from the next load of the page)'])]);
    const selects = {};
    for (const [key, words, options] of choices) {
      const id = 'settings-' + key;
      selects[key] = element('select', { id: id, name: key });
      for (const [value, label] of options) {
        selects[key].append(element('option', { value: value }, [label]));
      }
      looks.append(element('p', {}, [element('label', { for: id }, [words + ' ']), selects[key]]));
    }
    const boxes = {};
    for (const [key, words] of flags) {
      const id = 'settings-' + key;
      boxes[key] = element('input', { id: id, name: key, type: 'checkbox' });
      looks.append(element('p', {}, [boxes[key], ' ', element('label', { for: id }, [words])]));
    }
    const volume = element('input', { id: 'settings-volume', name: 'volume', type: 'text',
                                      inputmode: 'numeric', placeholder: '100',
                                      autocomplete: 'off' });
    looks.append(element('p', {}, [
      element('label', { for: 'settings-volume' }, ['Volume, 0 to 100 ']), volume]));
    form.append(looks);
    const unit = element('input', { id: 'settings-unit-us', name: 'unit-us', type: 'text',
                                    inputmode: 'decimal', placeholder: '25', autocomplete: 'off' });
    form.append(element('p', {}, [
      element('label', { for: 'settings-unit-us' },
              ['Delay unit in microseconds (from the next load of the page) ']), unit]));
    const message = element('p', { id: 'settings-message', role: 'status' });
    form.append(message);
    const save = element('button', { type: 'submit', id: 'settings-save' }, ['Save']);
    const defaults = element('button', { type: 'button', id: 'settings-defaults' }, ['Defaults']);
    const close = element('button', { type: 'button', id: 'settings-close' }, ['Close']);
    form.append(element('p', {}, [save, ' ', defaults, ' ', close]));
    const panel = element('section', { id: 'settings', 'aria-labelledby': 'settings-title' },
                          [element('h2', { id: 'settings-title' }, ['Settings']), form]);
    panel.hidden = true;
    side.append(panel);

    // Keys typed into the panel are its own (the game takes keys only on its screen); Esc
    // closes it.
    for (const type of ['keydown', 'keyup']) {
      panel.addEventListener(type, (event) => {
        if (type === 'keydown' && event.key === 'Escape') {
          hide();
        }
        event.stopPropagation();
      });
    }

    function text() {
      let made = 'keys = ' + preset.value + '\n';
      for (const [name] of actions) {
        if (inputs[name].value.trim() !== '') {
          made += 'bind-' + name + ' = ' + inputs[name].value.trim() + '\n';
        }
      }
      // The looks only where they differ from the game's defaults, so a text holds what the
      // player chose.
      for (const [key, , options] of choices) {
        if (selects[key].value !== options[0][0]) {
          made += key + ' = ' + selects[key].value + '\n';
        }
      }
      for (const [key] of flags) {
        if (boxes[key].checked) {
          made += key + ' = true\n';
        }
      }
      if (volume.value.trim() !== '') {
        made += 'volume = ' + volume.value.trim() + '\n';
      }
      if (unit.value.trim() !== '') {
        made += 'unit-us = ' + unit.value.trim() + '\n';
      }
      return made;
    }

    // The game's reader on the text: the settings in force, or the message refusing them.
    function check(settingsText, apply) {
      if (!window.Module || !window.Module._zemvo_settings) {
        return null;
      }
      const size = Module.lengthBytesUTF8(settingsText) + 1;
      const pointer = Module._malloc(size);
      Module.stringToUTF8(settingsText, pointer, size);
      const answer = Module.UTF8ToString(Module._zemvo_settings(pointer, apply ? 1 : 0));
      Module._free(pointer);
      return answer;
    }

    // Each empty field shows what its action plays now, from the settings in force.
    function showInForce(settingsText) {
      const answer = check(settingsText, false);
      if (answer === null || answer.startsWith('zemvo:')) {
        return;
      }
      for (const [key, value] of lines(answer)) {
        if (key.startsWith('bind-') && inputs[key.slice(5)]) {
          inputs[key.slice(5)].placeholder = value;
        }
      }
    }

    function fill(settingsText) {
      preset.value = 'pc';
      unit.value = '';
      volume.value = '';
      for (const [name] of actions) {
        inputs[name].value = '';
      }
      for (const [key, , options] of choices) {
        selects[key].value = options[0][0];
      }
      for (const [key] of flags) {
        boxes[key].checked = false;
      }
      for (const [key, value] of lines(settingsText)) {
        if (key === 'keys') {
          preset.value = value;
        } else if (selects[key]) {
          selects[key].value = value;
        } else if (boxes[key]) {
          boxes[key].checked = value === 'true';
        } else if (key === 'volume') {
          volume.value = value;
        } else if (key === 'unit-us') {
          unit.value = value;
        } else if (key.startsWith('bind-') && inputs[key.slice(5)]) {
          inputs[key.slice(5)].value = value;
        }
      }
      showInForce(text());
    }

    function show() {
      // What the game holds comes up now: the panel takes the keys, their releases too.
      if (window.Module && window.Module._zemvo_release_keys) {
        Module._zemvo_release_keys();
      }
      panel.hidden = false;
      open.setAttribute('aria-expanded', 'true');
      message.textContent = '';
      fill(stored());
      preset.focus({ preventScroll: true });
      // On a phone the panel opens far below the screen: it comes into view, above the
      // touch controls' band (the page keeps room for them at its bottom).
      panel.scrollIntoView({ block: 'start' });
    }
    function hide() {
      panel.hidden = true;
      open.setAttribute('aria-expanded', 'false');
      const screen = document.getElementById('screen');
      (screen || open).focus({ preventScroll: true });
    }
    open.addEventListener('click', () => (panel.hidden ? show() : hide()));
    openPanel = show;
    close.addEventListener('click', hide);
    preset.addEventListener('change', () => showInForce(text()));
    defaults.addEventListener('click', () => {
      fill('');
      message.textContent = 'The game\u2019s defaults; Save keeps them.';
    });
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const made = text();
      const answer = check(made, true);
      if (answer === null) {
        message.textContent = 'The game has not started yet: try again in a moment.';
        return;
      }
      if (answer.startsWith('zemvo:')) {
        message.textContent = answer;
        message.classList.add('error');
        return;
      }
      message.classList.remove('error');
      try {
        window.localStorage.setItem(storageKey, made);
        message.textContent = 'Saved: the keys and buttons play at once, the looks, the sound ' +
                              'and the delay unit from the next load.';
      } catch (e) {
        message.textContent = 'Taken for this page; the browser keeps no storage for it.';
      }
      showInForce(made);
    });
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', build);
  } else {
    build();
  }
})();
