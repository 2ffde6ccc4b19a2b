// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the game: the canvas, the keyboard, the speaker, the buttons, and a small
// interface (window.zemvo) for scripts and tests.
'use strict';

(function () {
  const canvas = document.getElementById('screen');
  const status = document.getElementById('status');
  const muteButton = document.getElementById('mute');
  const downloadButton = document.getElementById('download');
  const live = document.getElementById('live');
  const ended = document.getElementById('ended');
  const side = document.getElementById('side');
  const game = document.getElementById('game');
  const params = new URLSearchParams(window.location.search);

  // KeyboardEvent.code to the PC key in the same place, by the name the game's table gives
  // it; scan_codes.js, made from that table, gives each name's set-1 make code. The separate
  // arrow and editing keys are their keypad twins, as the game reads them.
  const pcKeyNames = {
    Escape: 'Esc', Digit1: '1', Digit2: '2', Digit3: '3', Digit4: '4', Digit5: '5', Digit6: '6',
    Digit7: '7', Digit8: '8', Digit9: '9', Digit0: '0', Minus: 'Minus', Equal: 'Equals',
    Backspace: 'Backspace', Tab: 'Tab', KeyQ: 'Q', KeyW: 'W', KeyE: 'E', KeyR: 'R', KeyT: 'T',
    KeyY: 'Y', KeyU: 'U', KeyI: 'I', KeyO: 'O', KeyP: 'P', BracketLeft: 'LeftBracket',
    BracketRight: 'RightBracket', Enter: 'Enter', NumpadEnter: 'Enter', ControlLeft: 'Ctrl',
    ControlRight: 'Ctrl', KeyA: 'A', KeyS: 'S', KeyD: 'D', KeyF: 'F', KeyG: 'G', KeyH: 'H',
    KeyJ: 'J', KeyK: 'K', KeyL: 'L', Semicolon: 'Semicolon', Quote: 'Apostrophe',
    Backquote: 'Grave', ShiftLeft: 'LeftShift', Backslash: 'Backslash', KeyZ: 'Z', KeyX: 'X',
    KeyC: 'C', KeyV: 'V', KeyB: 'B', KeyN: 'N', KeyM: 'M', Comma: 'Comma', Period: 'Period',
    Slash: 'Slash', NumpadDivide: 'Slash', ShiftRight: 'RightShift', NumpadMultiply: 'KeypadStar',
    AltLeft: 'Alt', AltRight: 'Alt', Space: 'Space', CapsLock: 'CapsLock', F1: 'F1', F2: 'F2',
    F3: 'F3', F4: 'F4', F5: 'F5', F6: 'F6', F7: 'F7', F8: 'F8', F9: 'F9', F10: 'F10',
    NumLock: 'NumLock', ScrollLock: 'ScrollLock', Numpad7: 'Home', Home: 'Home', Numpad8: 'Up',
    ArrowUp: 'Up', Numpad9: 'PageUp', PageUp: 'PageUp', NumpadSubtract: 'KeypadMinus',
    Numpad4: 'Left', ArrowLeft: 'Left', Numpad5: 'Keypad5', Numpad6: 'Right', ArrowRight: 'Right',
    NumpadAdd: 'KeypadPlus', Numpad1: 'End', End: 'End', Numpad2: 'Down', ArrowDown: 'Down',
    Numpad3: 'PageDown', PageDown: 'PageDown', Numpad0: 'Insert', Insert: 'Insert',
    NumpadDecimal: 'Delete', Delete: 'Delete',
  };
  const makeCodes = {};
  for (const [code, name] of Object.entries(pcKeyNames)) {
    makeCodes[code] = window.pcMakeCodes[name];
  }

  let ready = false;
  let failed = false;
  let over = false; // the session has ended: keys go nowhere, the page offers what is next

  function showStatus(text, isError) {
    status.textContent = text;
    status.classList.toggle('error', Boolean(isError));
  }

  // ---- Sound: each gate change of the speaker at its machine time on the audio clock, at
  // the volume and in the speaker model of look.js.
  const look = window.zemvoLook;
  const toneGain = look.gain();
  // How far ahead of the audio clock a gate change is placed: the game runs a few
  // milliseconds ahead of the wall clock, and the audio needs its changes in the future.
  const audioLead_s = 0.03;
  let muted = false;
  try {
    muted = params.has('mute') || window.localStorage.getItem('zemvo.muted') === '1';
  } catch (e) {
    muted = params.has('mute');
  }
  let audio = null;
  let output = null;
  let offset_s = null; // audio time minus machine time
  let tone = null;
  let toneStart_s = 0;

  function startAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) {
      return;
    }
    if (!audio) {
      audio = new Context();
      output = audio.createGain();
      output.gain.value = muted ? 0 : toneGain;
      output.connect(audio.destination);
    }
    if (audio.state === 'suspended') {
      audio.resume();
    }
  }

  function speaker(machine_s, sounding, tone_hz) {
    if (!audio || audio.state !== 'running') {
      tone = null;
      return;
    }
    const now_s = audio.currentTime;
    if (sounding) {
      let at_s = offset_s === null ? -1 : machine_s + offset_s;
      // Too late, or far ahead after the game dropped a lag: start the mapping afresh.
      if (at_s < now_s + 0.002 || at_s > now_s + 0.25) {
        offset_s = now_s + audioLead_s - machine_s;
        at_s = machine_s + offset_s;
      }
      if (tone) {
        tone.stop(at_s);
      }
      tone = look.tone(audio, tone_hz);
      tone.connect(output);
      tone.start(at_s);
      toneStart_s = at_s;
      const ending = tone;
      ending.onended = () => ending.disconnect();
    } else if (tone) {
      // The same mapping as the opening, so the beep keeps its length.
      tone.stop(Math.max(machine_s + offset_s, toneStart_s));
      tone = null;
    }
  }

  function setMuted(value) {
    muted = value;
    muteButton.setAttribute('aria-pressed', muted ? 'true' : 'false');
    muteButton.textContent = muted ? 'Sound off' : 'Mute';
    if (output) {
      output.gain.value = muted ? 0 : toneGain;
    }
    if (ready) {
      Module._zemvo_set_muted(muted ? 1 : 0);
    }
    try {
      window.localStorage.setItem('zemvo.muted', muted ? '1' : '0');
    } catch (e) {
      // no storage: the choice lasts for this page only
    }
  }

  // ---- Keyboard.
  // Ctrl+Q leaves: the game has no use for Ctrl with Q, so the chord is the page's, and its
  // Q never reaches the game (the Ctrl before it does, which the game passes over).
  let quitKeyHeld = false;
  function onKey(event, down) {
    if (event.code === 'KeyQ' && (quitKeyHeld || (down && event.ctrlKey))) {
      event.preventDefault();
      quitKeyHeld = down;
      if (down && !event.repeat) {
        quit();
      }
      return;
    }
    const make = makeCodes[event.code];
    if (make === undefined) {
      return;
    }
    // Browser shortcuts (Ctrl+R, Ctrl+W, ...) keep working; the game still sees the keys.
    if (!event.ctrlKey && !event.metaKey) {
      event.preventDefault();
    }
    if (down) {
      startAudio(); // browsers allow sound only after a gesture
      if (event.repeat) {
        return; // the game's own typematic repeats, at the PC's rate
      }
    }
    if (ready && !over) {
      Module._zemvo_key(make, down ? 1 : 0);
    }
  }
  // A key from another control of the page (the touch controls): the same make and break a
  // keyboard sends, so a recording cannot tell them apart.
  function sendKey(make, down) {
    if (down) {
      startAudio();
    }
    if (ready && !over) {
      Module._zemvo_key(make, down ? 1 : 0);
    }
  }
  function quit() {
    if (ready && !over) {
      Module._zemvo_quit(); // the game stops at its next step; the frame loop sees it
    }
  }
  // The game takes keys only while its screen has the focus, so that the page's controls
  // take theirs (Enter and Space on a button press it). Tab and Shift+Tab are the page's:
  // they leave the screen for its controls, and no longer reach the game (at the title and
  // the name entry any other key does what Tab did there).
  canvas.addEventListener('keydown', (event) => {
    if (event.code !== 'Tab') {
      onKey(event, true);
    }
  });
  canvas.addEventListener('keyup', (event) => {
    if (event.code !== 'Tab') {
      onKey(event, false);
    }
  });
  function releaseKeys() {
    if (ready) {
      Module._zemvo_release_keys();
    }
  }
  // Focus leaving the screen in play (a Tab, a click elsewhere) lets go of every key held,
  // as the page losing the window's focus does: their releases go to the control now.
  canvas.addEventListener('blur', releaseKeys);
  // Back to the game: the button, or Esc on any control but the settings' own fields
  // (which close the panel on it, and give the screen the focus too).
  function toGame() {
    canvas.focus({ preventScroll: true });
  }
  document.getElementById('to-game').addEventListener('click', toGame);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && event.target !== canvas && !event.defaultPrevented) {
      toGame();
    }
  });
  // Phones allow sound only from a touch's end or a click: resume the audio there too.
  window.addEventListener('pointerdown', startAudio);
  window.addEventListener('touchend', startAudio);
  window.addEventListener('blur', releaseKeys);
  document.addEventListener('visibilitychange', releaseKeys);

  // ---- The screen, as the window shows it: a PC monitor showed the text mode as a 4:3
  // picture, so the page's pixels were wider than tall. The canvas holds the page at its own
  // pixels and the browser enlarges it to the largest 4:3 box that fits. That box is cut
  // down to a whole multiple of the page's lines when that costs at most a twentieth of its
  // height, so every line of the glyphs is as tall as the next. At twice the page's size
  // and more the enlarging is pixelated: every pixel of the page stays a sharp block, the
  // blocks of the factors that are not whole differing by one screen pixel at most. Below
  // that the picture is smoothed: nearest pixels would double every other column and line,
  // or drop some, and the glyphs would come out lumpy.
  const wholeLinesKeep = 0.95;
  function fitScreen(room_w, room_h, page_w, page_h, dpr) {
    // In the screen's own pixels, so the whole multiples are whole on the screen.
    const across = Math.max(room_w, 40) * dpr;
    let high = Math.min(Math.max(room_h, 30) * dpr, across * 3 / 4);
    const lines = Math.floor(high / page_h);
    if (lines >= 1 && lines * page_h >= wholeLinesKeep * high) {
      high = lines * page_h;
    }
    high = Math.floor(high);
    const wide = Math.min(Math.floor(across), Math.round(high * 4 / 3));
    return { width: wide / dpr, height: high / dpr, down: high / page_h,
             pixelated: high >= 2 * page_h && wide >= 2 * page_w };
  }

  const screenContext = canvas.getContext('2d');
  let picture = null; // ImageData for the page
  let fit = null;

  // The side panel goes beside the screen when that keeps the screen about as large as it
  // is with the panel below it (below the fold); otherwise it goes below.
  const besideKeeps = 0.95;
  // Room the touch controls take at the sides and the bottom of the viewport while shown.
  let reserved = { side: 0, bottom: 0 };
  const panelGap = 28;
  const pagePadding = 16;
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    let under = status.offsetHeight + live.offsetHeight +
                  parseFloat(getComputedStyle(status).marginTop) +
                  parseFloat(getComputedStyle(live).marginTop);
    const replayBar = document.getElementById('replay-bar'); // replay.js's timeline
    if (replayBar) {
      under += replayBar.offsetHeight + parseFloat(getComputedStyle(replayBar).marginTop);
    }
    // The scroll bar the stacked page may get takes its width: fit again once it is there.
    for (let attempt = 0; attempt < 2; ++attempt) {
      const view_w = document.documentElement.clientWidth;
      const view_h = document.documentElement.clientHeight;
      const room_h = view_h - 2 * pagePadding - under - reserved.bottom;
      const room_w = view_w - 2 * pagePadding - 2 * reserved.side;
      const below = fitScreen(room_w, room_h, canvas.width, canvas.height, dpr);
      const beside = fitScreen(room_w - side.offsetWidth - panelGap, room_h, canvas.width,
                               canvas.height, dpr);
      // With the touch controls shown the panel always goes below, past the fold.
      const stacked = reserved.side + reserved.bottom > 0 ||
                      beside.height < besideKeeps * below.height;
      fit = stacked ? below : beside;
      fit.stacked = stacked;
      game.classList.toggle('stacked', stacked);
      canvas.classList.toggle('smooth', !fit.pixelated);
      canvas.style.width = fit.width + 'px';
      canvas.style.height = fit.height + 'px';
      if (document.documentElement.clientWidth === view_w) {
        break;
      }
    }
    // Centring can leave the canvas half a pixel off the grid, which would smear every
    // line of it: shift it onto whole pixels.
    canvas.style.left = '0px';
    canvas.style.top = '0px';
    const box = canvas.getBoundingClientRect();
    canvas.style.left = (Math.round(box.left * dpr) / dpr - box.left) + 'px';
    canvas.style.top = (Math.round(box.top * dpr) / dpr - box.top) + 'px';
    look.placeCrt(canvas, fit);
  }
  window.addEventListener('resize', layout);

  function drawFrame(now_ms) {
    if (ready && !failed) {
      const pointer = Module._zemvo_frame(now_ms);
      if (pointer) {
        const width = Module._zemvo_frame_width();
        const height = Module._zemvo_frame_height();
        if (!picture || picture.width !== width || picture.height !== height) {
          canvas.width = width;
          canvas.height = height;
          picture = screenContext.createImageData(width, height);
          layout();
        }
        // Only the rows of the changed cells are copied, only their box is drawn.
        const top = Module._zemvo_frame_changed(1);
        const rows = Module._zemvo_frame_changed(3);
        const start = top * width * 4;
        const end = start + rows * width * 4;
        picture.data.set(Module.HEAPU8.subarray(pointer + start, pointer + end), start);
        screenContext.putImageData(picture, 0, 0, Module._zemvo_frame_changed(0), top,
                                   Module._zemvo_frame_changed(2), rows);
        drawFrame.count = (drawFrame.count || 0) + 1;
        if (!drawFrame.first) {
          drawFrame.first = performance.now();
        }
      }
    }
    if (ready && !over) {
      takeStatus();
    }
    nextFrame();
  }

  // Animation frames only while the picture changes: a still picture (a pause, the title
  // between two colour steps of its logo) asks the browser for none, and is looked at again
  // by a timer at the display's pace, which costs the browser far less than a frame.
  const stillLookMs = 16;
  function nextFrame() {
    if (!ready || failed || Module._zemvo_frame_differs(performance.now())) {
      window.requestAnimationFrame(drawFrame);
      return;
    }
    if (!over) {
      takeStatus();
    }
    window.setTimeout(nextFrame, stillLookMs);
  }

  // ---- The line under the screen: what the page does not show (a pause, auto-fire, the
  // sound, the saves) and what the prompt the game waits at takes. The game's status is
  // asked for whole only when its count of changes moved.
  let statusChanges = -1;
  let liveStatus = null;
  function takeStatus() {
    if (Module._zemvo_stopped()) {
      end();
      return;
    }
    const changes = Module._zemvo_status_changes();
    if (changes === statusChanges) {
      return;
    }
    statusChanges = changes;
    liveStatus = JSON.parse(Module.UTF8ToString(Module._zemvo_status()));
    window.dispatchEvent(new CustomEvent('zemvo-status', { detail: liveStatus }));
    showLive();
  }

  // ---- Words for the device in hand: on a touch screen the waits are answered by taps, and
  // the hints say so (from before the first touch, which brings the controls up); with a
  // keyboard they are the game's own, as the window's title bar gives them.
  const coarse = window.matchMedia('(pointer: coarse)');
  let keyboardSeen = false;
  const touchHints = {
    title: 'tap the screen to begin',
    ready: 'tap the screen to start the life',
    players: 'tap 1 or 2 for the players',
    name: 'tap four letters; \u232B deletes; OK confirms',
  };
  function touchWords() {
    return document.body.classList.contains('touching') || (coarse.matches && !keyboardSeen);
  }
  function showLive() {
    if (!liveStatus || over) {
      return;
    }
    let hint = liveStatus.hint;
    if (touchWords()) {
      hint = liveStatus.paused && liveStatus.prompt === 'none' ? 'tap the screen to go on'
                                                               : touchHints[liveStatus.prompt] || '';
    }
    live.textContent = [liveStatus.words, hint].filter(Boolean).join(' \u2014 ');
  }
  // The table of keys would fill a phone's screen: it is folded there, a tap away.
  const keysBox = document.getElementById('keys-box');
  function foldKeys() {
    if (keysBox && touchWords()) {
      keysBox.open = false;
    }
  }
  foldKeys();
  window.addEventListener('keydown', (event) => {
    if (event.isTrusted && !keyboardSeen) {
      keyboardSeen = true;
      showLive();
    }
  }, { capture: true });

  function end() {
    over = true;
    live.textContent = ''; // no hint for keys that go nowhere now
    ended.hidden = false;
    window.dispatchEvent(new CustomEvent('zemvo-ended'));
    document.getElementById('again').focus({ preventScroll: true });
  }

  // ---- Buttons.
  // A click with the pointer gives the game the keys back; a key on the button (Enter or
  // Space) leaves the focus where the player is walking the page's controls.
  function backAfterClick(event) {
    if (event.detail !== 0) {
      canvas.focus({ preventScroll: true });
    }
  }
  muteButton.addEventListener('click', (event) => {
    setMuted(!muted);
    backAfterClick(event);
  });
  function download() {
    if (!ready) {
      return;
    }
    // The recording so far, ended where the session stands: a whole recording to check.
    const blob = new Blob([wholeRecording()], { type: 'text/plain' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'zemvo-session.txt';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }
  downloadButton.addEventListener('click', (event) => {
    download();
    backAfterClick(event);
  });
  document.getElementById('ended-download').addEventListener('click', download);
  // A new session from the title, as starting the game again would give.
  document.getElementById('again').addEventListener('click', () => window.location.reload());
  setMuted(muted);

  // ---- For scripts and tests.
  function recording() {
    return Module.UTF8ToString(Module._zemvo_recording());
  }
  // The recording so far, ended where the session stands: a whole recording, as a
  // download or a score server takes it.
  function wholeRecording() {
    return recording() + Module.UTF8ToString(Module._zemvo_recording_end());
  }
  let resolveReady;
  window.zemvo = {
    ready: new Promise((resolve) => { resolveReady = resolve; }),
    // The 2000 bytes of the text page: character, then attribute, cell by cell.
    pageBytes: () => Array.from(Module.HEAPU8.subarray(Module._zemvo_page_bytes(),
                                                        Module._zemvo_page_bytes() + 2000)),
    clock: () => Module._zemvo_clock(),
    stopAt: (clock) => Module._zemvo_stop_at(clock),
    stopped: () => Module._zemvo_stopped() !== 0,
    // What the line under the screen was made from (see zemvo_status), null before the game.
    status: () => liveStatus,
    recording: recording,
    wholeRecording: wholeRecording,
    // The sound, as the mute button and the mute chord (settings.js) turn it.
    setMuted: setMuted,
    muted: () => muted,
    // A headless run of an input file's text to `until`: { status, output }, the output
    // being the dump (as zemvo --headless --dump -) or the message.
    headless: (text, until) => {
      // Called straight, not through ccall: the game sleeps meanwhile, and ccall would take
      // this for a call that sleeps too.
      const size = Module.lengthBytesUTF8(text) + 1;
      const input = Module._malloc(size);
      Module.stringToUTF8(text, input, size);
      const result = Module._zemvo_headless(input, until);
      Module._free(input);
      return { status: result, output: Module.UTF8ToString(Module._zemvo_headless_output()) };
    },
    // When the first frame was drawn, in ms since the page's navigation began.
    firstFrameMs: () => drawFrame.first || null,
    // How many frames have been drawn (a frame is drawn only when the picture changed).
    framesDrawn: () => drawFrame.count || 0,
    // For the page's other controls: a key's make and break (see sendKey), the set-1 make
    // code of a PC key by its name, the sound's start, the room they take.
    key: sendKey,
    makeCode: (name) => window.pcMakeCodes[name],
    startAudio: startAudio,
    audioState: () => (audio ? audio.state : 'none'),
    reserve: (side_px, bottom_px) => {
      reserved = { side: side_px, bottom: bottom_px };
      game.style.paddingLeft = game.style.paddingRight = (pagePadding + side_px) + 'px';
      game.style.paddingBottom = (pagePadding + bottom_px) + 'px';
      layout();
    },
    // The score, the lives and whether a game is on, for the announcements; null before
    // the game.
    progress: () => (ready ? JSON.parse(Module.UTF8ToString(Module._zemvo_progress())) : null),
    // A copy of the 512-byte record the game holds, or null before the game.
    recordBlock: () => {
      const at = ready ? Module._zemvo_record_block() : 0;
      return at ? Module.HEAPU8.slice(at, at + 512) : null;
    },
    // The touch controls came up or went: the hints follow.
    touchChanged: () => {
      foldKeys();
      showLive();
    },
    // The game's own message when the run failed ("zemvo: ..."), else null.
    failure: () => (failed ? status.textContent : null),
    // How the picture is fitted: { width, height (CSS pixels), down (its height in page
    // heights), pixelated, stacked (the side panel below) }.
    fit: () => fit,
  };

  // ---- The module.
  // The address's looks (look.js), over the stored settings the game reads itself.
  const args = look.gameArguments();
  if (params.has('unit_us')) {
    args.push('--unit-us', params.get('unit_us'));
  }
  window.Module = {
    arguments: args,
    canvas: canvas,
    print: (text) => console.log(text),
    // The game's own messages ("zemvo: ...") end the run; the runtime's notes (a server
    // that sends the module with another type, say) only go to the console.
    printErr: (text) => {
      if (!text.startsWith('zemvo:')) {
        console.warn(text);
        return;
      }
      console.error(text);
      showStatus(text, true);
      failed = true;
    },
    // The game has started and sleeps in its first wait: the page's calls reach it now.
    postRun: [() => {
      if (failed || !Module._zemvo_page_bytes()) {
        return;
      }
      ready = true;
      showStatus('', false); // the line under it tells what the title takes
      Module._zemvo_set_muted(muted ? 1 : 0);
      canvas.focus({ preventScroll: true });
      resolveReady();
    }],
    onAbort: (what) => {
      failed = true;
      showStatus('The game stopped: ' + what, true);
    },
    zemvoSpeaker: speaker,
  };
  layout();
  window.requestAnimationFrame(drawFrame);
  const script = document.createElement('script');
  script.src = 'zemvo.js';
  script.onerror = () => showStatus('zemvo.js could not be loaded.', true);
  // replay.js may first fetch a recording to replay (?replay=URL).
  const before = window.zemvoReplay ? window.zemvoReplay.prepare(window.Module) : Promise.resolve();
  before.then(() => {
    layout();
    document.body.appendChild(script);
  }, () => {});
})();
