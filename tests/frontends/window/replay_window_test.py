#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The window's strip along its bottom border, on a virtual X display (Xvfb, xdotool).

  replay_window_test.py CASE --zemvo BINARY --font PSF1 --data TESTS_DATA

CASE is one of:
  replay_controls  a --replay paused, stepped, sought by keys and by a click on the timeline,
                   sped up; each picture shows the page a headless run has at its clock, and the
                   game at the end is the recording's, however the controls were used;
  status_strip     in play, the strip comes up with the pause and auto-fire and goes with them.
The strip's words are read back from the window's pixels with the font's glyphs.
"""
import argparse
import json
import os
import sys
import time

import xsession
from xsession import Failure, check

HINT_AT_NAME = ("type four characters; Backspace deletes; any key but Enter, Shift or Ctrl "
                "confirms")
HINT_AT_TITLE = "any key but Enter, Shift or Ctrl goes on"
STRIP_BACKGROUND = (0x10, 0x10, 0x10)
STRIP_TEXT = (0xAA, 0xAA, 0xAA)
TIMELINE_FILLED = (0x55, 0xFF, 0xFF)
TIMELINE_TRACK = (0x38, 0x38, 0x38)
# The strip's parts at a glyph scale of 1 (windows up to 1399 pixels high): 10 pixels and
# 16 a line of words high, the timeline's bar 2 pixels down, the words 8 down and 4 in.


def strip(zemvo, glyphs):
    """(words, filled fraction of the timeline) of the strip, or None when there is none.
    The strip is the rows of its background at the window's bottom left; its words are read
    line by line (a line of 16 pixels under the 8 of the margins and the timeline's bar),
    the lines joined by a space, as they were broken."""
    image = zemvo.pixels()
    top = image.height
    # (A replay's timeline runs across the strip's top, from the left edge.)
    while top > 0 and image.rgb(0, top - 1) in (STRIP_BACKGROUND, TIMELINE_TRACK,
                                                TIMELINE_FILLED):
        top -= 1
    if top == image.height:
        return None
    by_bitmap = {}
    for code, glyph in enumerate(glyphs):
        by_bitmap.setdefault(bytes(glyph), code)
    lines = []
    for line in range(max(1, (image.height - top - 10) // 16)):
        words = ""
        for cell in range((image.width - 8) // 8):
            rows = []
            for y in range(16):
                bits = 0
                for x in range(8):
                    if image.rgb(4 + cell * 8 + x, top + 8 + line * 16 + y) == STRIP_TEXT:
                        bits |= 0x80 >> x
                rows.append(bits)
            code = by_bitmap.get(bytes(rows), ord("?"))
            words += "\u00b7" if code == 0xFA else chr(code) if 32 <= code < 127 else " "
        lines.append(words.rstrip())
    filled = sum(1 for x in range(image.width) if image.rgb(x, top + 3) == TIMELINE_FILLED)
    return " ".join(line for line in lines if line), filled / image.width


def wait_strip(zemvo, glyphs, what, test, timeout=10):
    deadline = time.monotonic() + timeout
    seen = None
    while time.monotonic() < deadline:
        seen = strip(zemvo, glyphs)
        if test(seen):
            return seen
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}; the strip: {seen!r}")


def same_as_headless(args, game, page):
    """The window's page is, cell for cell, the page of a headless run at its clock."""
    glyphs, _ = xsession.load_psf1(args.font)
    dump = json.loads(xsession.headless_dump(args.zemvo, game, page.clock))
    check(dump["clock"] == page.clock,
          f"the headless run has no advance at clock {page.clock} (it stopped at {dump['clock']})")
    want = xsession.dump_looks(dump, glyphs)
    got = page.looks()
    wrong = [(r, c) for r in range(25) for c in range(40) if want[r][c] != got[r][c]]
    check(not wrong, f"at clock {page.clock} the window's page differs from the headless run's "
                     f"at cells {wrong[:10]}:\n{page.dump()}")


def wait_clock(zemvo, what, test, timeout=20):
    return zemvo.wait_for(what, lambda p: test(p.clock), timeout=timeout)


def case_replay_controls(args):
    game = os.path.join(args.data, "games", "two_games.txt")
    end = 21774000
    folder = xsession.scratch("zemvo-replay-")
    live_dump = os.path.join(folder, "live.json")
    glyphs, _ = xsession.load_psf1(args.font)
    with xsession.Display() as display:
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                               args=["--replay", game, "--mute", "--dump", live_dump,
                                     "--scores", os.path.join(folder, "scores")])
        try:
            words, _ = wait_strip(zemvo, glyphs, "the timeline",
                                  lambda s: s and s[0].startswith("playing 1x"))
            # Held on the title, which the recording leaves a third of a second after it is
            # drawn (clock 65536 to 80074), whatever a busy machine makes of that: paused, back
            # at the start, and a step at a time up to it.
            zemvo.key("space")
            wait_strip(zemvo, glyphs, "the pause", lambda s: s and s[0].startswith("paused"))
            zemvo.key("Home")
            wait_clock(zemvo, "the start", lambda c: c <= 65536)
            deadline = time.monotonic() + 30
            while "Press any key to begin" not in zemvo.page().text(21):
                check(time.monotonic() < deadline, "steps from the start never came to the title")
                zemvo.key("period")
            words, _ = wait_strip(zemvo, glyphs, "the timeline at the start",
                                  lambda s: s and s[0].startswith("paused 1x 0:0"))
            check(words.endswith(" / 9:04 score 0 \u00b7 muted"), f"the strip says {words!r}")
            first = zemvo.page()
            time.sleep(1)  # a second in which nothing may move
            second = zemvo.page()
            check(second.clock == first.clock and second.looks() == first.looks(),
                  f"paused, the game went on from clock {first.clock} to {second.clock}")

            zemvo.key("period")
            stepped = wait_clock(zemvo, "a step", lambda c: c > second.clock)
            # On the title the next wait is the logo's next change of colours, 256 looks on.
            check(stepped.clock - second.clock <= 45000,
                  f"a step went from clock {second.clock} to {stepped.clock}")
            time.sleep(0.5)  # half a second in which nothing may move
            check(zemvo.page().clock == stepped.clock, "after a step the game did not stay")
            same_as_headless(args, game, stepped)

            # Ten seconds on and back, by the arrows: the very states of a headless run.
            zemvo.key("Right")
            ahead = wait_clock(zemvo, "10 s on", lambda c: c >= stepped.clock + 400000)
            same_as_headless(args, game, ahead)
            zemvo.key("Left")
            back = wait_clock(zemvo, "10 s back", lambda c: c < ahead.clock)
            check(back.clock >= stepped.clock and back.clock < stepped.clock + 45000,
                  f"10 s back from {ahead.clock} went to {back.clock}, not to {stepped.clock}")
            same_as_headless(args, game, back)

            # A click halfway along the timeline.
            image = zemvo.pixels()
            zemvo._xdotool("mousemove", "--window", zemvo.window, str(image.width // 2),
                           str(image.height - 4), "click", "1")
            middle = wait_clock(zemvo, "the middle",
                                lambda c: abs(c - end // 2) <= end // image.width + 2500)
            same_as_headless(args, game, middle)
            _, filled = strip(zemvo, glyphs)
            check(abs(filled - 0.5) < 0.01, f"the timeline is {filled:.3f} filled, not half")

            # 4x: the game's clock runs four times the wall clock.
            zemvo.key("Up", "Up", "space")
            wait_strip(zemvo, glyphs, "4x", lambda s: s and s[0].startswith("playing 4x"))
            start = zemvo.page()
            started = time.monotonic()
            time.sleep(2)  # the wall clock's two seconds that the rate is measured over
            later = zemvo.page()
            rate = (later.clock - start.clock) / 40000 / (time.monotonic() - started)
            check(3 <= rate <= 4.5, f"at 4x the game ran {rate:.2f} times the wall clock")

            # Paused again, D goes to where the next death begins: the state of a headless run.
            zemvo.key("space")
            wait_strip(zemvo, glyphs, "the pause", lambda s: s and s[0].startswith("paused 4x"))
            before = zemvo.page()
            zemvo.key("d")
            wait_clock(zemvo, "the next death", lambda c: c > before.clock)
            # The jump is over once two pictures in a row stand at one clock (it is paused).
            last = [None]

            def settled(page):
                still, last[0] = page.clock == last[0], page.clock
                return still
            death = zemvo.wait_for("the jump to the next death to settle", settled)
            same_as_headless(args, game, death)
            dump = json.loads(xsession.headless_dump(args.zemvo, game, death.clock))
            check(dump["world"]["player_dead"] == 1, f"at clock {death.clock} no death has begun")

            # Keys that are no controls never reach a replay's game either.
            zemvo.key("a", "1", "F1", "q", "Return")
            zemvo.close_window()
            status = zemvo.wait(10)
        finally:
            zemvo.kill()
    check(status == 0, f"zemvo ended with {status}: {zemvo.stderr()}")
    with open(live_dump, "rb") as f:
        live = f.read()
    clock = json.loads(live)["clock"]
    check(xsession.headless_dump(args.zemvo, game, clock) == live,
          f"the replay's game at its end (clock {clock}) is not the recording's")
    print(f"replay_controls: paused, stepped to {stepped.clock}, 10 s on and back, the middle "
          f"at {middle.clock}, 4x ran at {rate:.2f}x, a death at {death.clock}; the game's end at {clock} the recording's")


def case_status_strip(args):
    glyphs, _ = xsession.load_psf1(args.font)
    with xsession.Display() as display:
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, args=["--mute"],
                               env={"XDG_DATA_HOME": xsession.scratch("zemvo-data-")})
        try:
            zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
            # The title's hint, and muted alone, read whole from the window's pixels at its
            # first size and at the smallest, where the words take two lines.
            for size in [None, (320, 240), (533, 400)]:
                if size:
                    zemvo.resize(*size)
                wait_strip(zemvo, glyphs, f"the title's hint at {size or 'the first size'}",
                           lambda s: s and s[0] == "muted \u00b7 " + HINT_AT_TITLE)
            zemvo.key("a")
            zemvo.wait_for("the players prompt", lambda p: "Number of Players" in p.text(12))
            zemvo.key("1")
            zemvo.wait_for("Ready", lambda p: p.text(12, 17, 21) == "Ready")
            zemvo.key("space")
            zemvo.wait_for("the life", lambda p: p.text(12, 17, 21) != "Ready")
            steps = [("F10", "paused \u00b7 muted"), ("z", "muted"),
                     ("F1", "auto-fire \u00b7 muted"), ("F1", "muted")]
            for key, want in steps:
                zemvo.key(key)
                seen = wait_strip(zemvo, glyphs, f"the strip after {key}",
                                  lambda s, want=want: (s and s[0]) == want)
                page = zemvo.page()
                check(page.text(24) and "paused" not in page.text(24), "the page was written on")
            zemvo.close_window()
            zemvo.wait(10)
        finally:
            zemvo.kill()

        # At the name prompt the strip tells the keys it takes. A live game brings it there (a
        # replay's keys are its controls, and its strip tells no prompt's): a table of zeros
        # takes any score, and at a delay unit of 1 us a life without a shot ends within
        # moments. Each prompt is answered as it comes, until the name's.
        folder = xsession.scratch("zemvo-strip-")
        scores = os.path.join(folder, "scores")
        with open(scores, "wb") as f:
            f.write(bytes(512))
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                               args=["--unit-us", "1", "--mute", "--scores", scores])
        try:
            deadline = time.monotonic() + 60
            while True:
                page = zemvo.page()
                if "New High" in page.text(12):
                    break
                check(time.monotonic() < deadline, "the game never came to the name prompt")
                if page.text(12, 17, 21) == "Ready" or "Press any key to begin" in page.text(21):
                    zemvo.key("z")
                elif "Number of Players" in page.text(12):
                    zemvo.key("1")
                time.sleep(0.1)  # a look at the page a tenth of a second
            # Whole in the smallest window and the old default one, where it was cut.
            for size in [None, (320, 240), (533, 400)]:
                if size:
                    zemvo.resize(*size)
                words, _ = wait_strip(zemvo, glyphs,
                                      f"the name prompt's keys at {size or 'the first size'}",
                                      lambda s: s and s[0].endswith(HINT_AT_NAME))
            zemvo.close_window()
            zemvo.wait(10)
        finally:
            zemvo.kill()
    print(f"status_strip: the pause and auto-fire come and go in the strip; at the name: {words}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["replay_controls", "status_strip"])
    parser.add_argument("--zemvo", required=True)
    parser.add_argument("--font", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    args.zemvo = os.path.abspath(args.zemvo)
    args.data = os.path.abspath(args.data)
    args.font = os.path.abspath(args.font)
    xsession.need_tools()
    try:
        globals()["case_" + args.case](args)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        print(f"(the run's files: {' '.join(xsession.FOLDERS)})", file=sys.stderr)
        return 1
    xsession.remove_scratch()
    return 0


if __name__ == "__main__":
    sys.exit(main())
