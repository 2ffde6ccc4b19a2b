// SPDX-License-Identifier: GPL-2.0-or-later
// The page's looks and sound, as the window has them: the palette, blinking, calm flashing
// and the CRT look (handed to the game as its options, which draws them; the scanlines of
// the CRT look are laid over the canvas here), and the speaker's volume and model (the soft
// cone: a band-limited, gently low-passed tone instead of the raw square).
//
// The settings come from the address (?palette=green&crt&volume=40&speaker=raw) or else
// from the page's storage (zemvo.settings.<key>, the keys being the options' names), so a
// settings panel sets them with zemvoLook.set(key, value) and reloads.
'use strict';

(function () {
  const params = new URLSearchParams(window.location.search);
  const storagePrefix = 'zemvo.settings.';
  const flags = ['calm-flashing', 'crt'];

  function stored(key) {
    try {
      return window.localStorage.getItem(storagePrefix + key);
    } catch (e) {
      return null;
    }
  }
  // The address's value (a flag given bare is on), else the storage's; null when neither.
  function given(key) {
    const names = [key, key.replace(/-/g, '_')];
    for (const name of names) {
      if (params.has(name)) {
        const value = params.get(name);
        return flags.includes(key) && value === '' ? '1' : value;
      }
    }
    return stored(key);
  }

  // As given; the game checks each when it takes its options, and a bad one stops it with
  // the game's own message on the page.
  const settings = { palette: 'pc', blink: 'blink', 'calm-flashing': false, crt: false,
                     volume: 100, speaker: 'soft' };
  const chosen = [];
  for (const key of Object.keys(settings)) {
    const value = given(key);
    if (value === null) {
      continue;
    }
    chosen.push(key);
    if (flags.includes(key)) {
      settings[key] = value === '1' || value === 'true' || value === 'on';
    } else if (key === 'volume') {
      settings[key] = /^\d+$/.test(value) ? Number(value) : value;
    } else {
      settings[key] = value;
    }
  }

  // The options the game starts with: the looks it draws itself, and the sound's, which it
  // checks as the native game does.
  function gameArguments() {
    const args = [];
    for (const key of chosen) {
      if (flags.includes(key)) {
        if (settings[key]) {
          args.push('--' + key);
        }
      } else {
        args.push('--' + key, String(settings[key]));
      }
    }
    return args;
  }

  // ---- The speaker. The square wave's level at full volume, as the page always played it.
  const fullGain = 0.08;
  function gain() {
    return typeof settings.volume === 'number' ? fullGain * settings.volume / 100 : fullGain;
  }
  // The cone's tone: the square's odd harmonics (4 / pi n) up to 4.6 kHz, each through a
  // first-order low pass at 2.5 kHz, the last ones tapered so that the cut does not ring --
  // the window's speaker model, as a periodic wave the browser plays band-limited.
  const highest_hz = 4600;
  const corner_hz = 2500;
  const waves = new Map();
  function softWave(audio, tone_hz) {
    const key = Math.round(tone_hz * 100);
    if (waves.has(key)) {
      return waves.get(key);
    }
    const last = Math.max(1, Math.floor(highest_hz / tone_hz));
    const real = new Float32Array(last + 1);
    const imag = new Float32Array(last + 1);
    for (let n = 1; n <= last; n += 2) {
      const f = n * tone_hz;
      const lowPass = 1 / Math.sqrt(1 + (f / corner_hz) * (f / corner_hz));
      const x = Math.PI * n / (last + 1);
      imag[n] = 4 / (Math.PI * n) * lowPass * (Math.sin(x) / x);
    }
    const wave = audio.createPeriodicWave(real, imag);
    waves.set(key, wave);
    return wave;
  }
  // An oscillator for one beep, not yet started.
  function tone(audio, tone_hz) {
    const oscillator = audio.createOscillator();
    if (settings.speaker === 'raw') {
      oscillator.type = 'square';
    } else {
      oscillator.setPeriodicWave(softWave(audio, tone_hz));
    }
    oscillator.frequency.value = tone_hz;
    return oscillator;
  }

  // ---- The CRT's scanlines, over the canvas: a dark gap at the end of each of the page's
  // 400 lines, before the next, as deep as the window draws them, fading out where the
  // picture has fewer than two screen pixels to a page line.
  let overlay = null;
  function placeCrt(canvas, fit) {
    if (!settings.crt || !fit) {
      return;
    }
    if (!overlay) {
      overlay = document.createElement('div');
      overlay.id = 'scanlines';
      overlay.setAttribute('aria-hidden', 'true');
      canvas.insertAdjacentElement('afterend', overlay);
    }
    const dpr = window.devicePixelRatio || 1;
    const line_px = fit.height / canvas.height; // CSS pixels per page line
    const depth = 0.6 * Math.min(Math.max(line_px * dpr - 1.5, 0), 1);
    const box = canvas.getBoundingClientRect();
    const parent = canvas.offsetParent ? canvas.offsetParent.getBoundingClientRect()
      : { left: 0, top: 0 };
    overlay.style.left = (box.left - parent.left) + 'px';
    overlay.style.top = (box.top - parent.top) + 'px';
    overlay.style.width = box.width + 'px';
    overlay.style.height = box.height + 'px';
    overlay.style.backgroundSize = `100% ${line_px}px`;
    overlay.style.backgroundImage = `linear-gradient(rgba(0,0,0,0) 0%, ` +
      `rgba(0,0,0,0) 45%, rgba(0,0,0,${depth}) 100%)`;
  }

  function set(key, value) {
    try {
      window.localStorage.setItem(storagePrefix + key, String(value));
    } catch (e) {
      // no storage: the setting lasts for this page only
    }
  }

  window.zemvoLook = {
    settings: () => Object.assign({}, settings),
    gameArguments,
    gain,
    tone,
    placeCrt,
    set,
  };
})();
