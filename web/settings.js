// SPDX-License-Identifier: GPL-2.0-or-later
// The settings panel: the keys of the game's actions and the delay unit, kept in this
// browser's storage in the config file's own syntax (zemvo.conf), checked by the game's own
// reader, so a setting is refused here in the words the program uses. The keys apply at once;
// the delay unit when the page is loaded again. Ctrl+, opens it from the game. Also the mute
// chord, Ctrl+M.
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

  // The stored settings as the game's options, for the module's command line.
  function args() {
    const list = [];
    for (const [key, value] of lines(stored())) {
      list.push('--' + key, value);
    }
    return list;
  }
  window.zemvoSettings = { arguments: args, storageKey: storageKey };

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

  // Ctrl+, opens the panel from the game: every other key goes to the game, Tab too.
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
    form.append(fieldset);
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

    // Keys typed into the panel, or on its button, are theirs, never the game's.
    for (const type of ['keydown', 'keyup']) {
      open.addEventListener(type, (event) => event.stopPropagation());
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
      for (const [name] of actions) {
        inputs[name].value = '';
      }
      for (const [key, value] of lines(settingsText)) {
        if (key === 'keys') {
          preset.value = value;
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
      preset.focus();
    }
    function hide() {
      panel.hidden = true;
      open.setAttribute('aria-expanded', 'false');
      const screen = document.getElementById('screen');
      (screen || open).focus();
    }
    open.addEventListener('click', () => (panel.hidden ? show() : hide()));
    openPanel = show;
    close.addEventListener('click', hide);
    preset.addEventListener('change', () => showInForce(text()));
    defaults.addEventListener('click', () => {
      fill('');
      message.textContent = 'The PC\u2019s keys; Save keeps them.';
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
        message.textContent = 'Saved: the keys play at once, the delay unit from the next load.';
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
