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
  zemvo_page_speaker: function (machine_s, sounding, tone_hz) {
    if (Module.zemvoSpeaker) {
      Module.zemvoSpeaker(machine_s, sounding !== 0, tone_hz);
    }
  },
});
