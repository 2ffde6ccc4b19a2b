// SPDX-License-Identifier: GPL-2.0-or-later
// The page's side of the web front end's imports (see page_calls.hpp).
mergeInto(LibraryManager.library, {
  zemvo_page_storage_read: function (text, capacity) {
    var stored = null;
    try {
      stored = window.localStorage.getItem('zemvo.scores');
    } catch (e) {
      return -1; // storage switched off: the built-in table stands
    }
    // Only hex digits are copied, so no other text can pass for a record.
    if (stored === null || stored.length >= capacity || !/^[0-9a-fA-F]*$/.test(stored)) {
      return -1;
    }
    writeAsciiToMemory(stored, text);
    return stored.length;
  },
  zemvo_page_storage_write: function (text) {
    try {
      window.localStorage.setItem('zemvo.scores', UTF8ToString(text));
      return 1;
    } catch (e) {
      return 0; // full or refused: the old record stands
    }
  },
  zemvo_page_replay_text__deps: ['malloc'],
  zemvo_page_replay_text: function () {
    var text = Module.zemvoReplayText || '';
    var size = lengthBytesUTF8(text) + 1;
    var copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
  },
  zemvo_page_replay_name__deps: ['malloc'],
  zemvo_page_replay_name: function () {
    var text = Module.zemvoReplayName || '';
    var size = lengthBytesUTF8(text) + 1;
    var copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
  },
  // The game's wait: the page runs (draws, takes keys) until `ms` have passed or a key
  // arrives (zemvo_page_wake), whichever is first. A hidden page holds the game where it is
  // until it is shown again: nothing runs on a timer behind the player's back, and the front
  // end's clock drops the time held.
  zemvo_page_sleep__deps: ['$Asyncify'],
  zemvo_page_sleep: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      // Counted here, where the game unwinds: the call itself is made again on the way back.
      Module.zemvoYields = (Module.zemvoYields || 0) + 1; // for web/measure.mjs
      var done = false;
      var timer = null;
      function wake() {
        if (done) {
          return;
        }
        done = true;
        if (timer !== null) {
          clearTimeout(timer);
        }
        document.removeEventListener('visibilitychange', shown);
        Module.zemvoWake = null;
        wakeUp();
      }
      function shown() {
        if (!document.hidden) {
          wake();
        }
      }
      Module.zemvoWake = wake;
      if (document.hidden) {
        document.addEventListener('visibilitychange', shown);
      } else {
        timer = setTimeout(wake, ms);
      }
    });
  },
  // Called from the game's own key calls, so the wait ends once they have returned: the game
  // must not resume inside another call into it.
  zemvo_page_wake: function () {
    var wake = Module.zemvoWake;
    if (wake) {
      Promise.resolve().then(wake);
    }
  },
  zemvo_page_speaker: function (machine_s, sounding, tone_hz) {
    if (Module.zemvoSpeaker) {
      Module.zemvoSpeaker(machine_s, sounding !== 0, tone_hz);
    }
  },
});
