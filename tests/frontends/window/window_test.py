#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The window front end on a real (virtual) X display.

    window_test.py CASE --zemvo BINARY --font PSF --data FOLDER

CASE is one of: play, signals, name_entry, replay_sound, stall, bad_input, record_full,
picture, picture_card, quit_chord, exit_time, quiet_sound, status_title, bindings. Exits 0 on
success, 77 when Xvfb or xdotool is missing, 1 on a failure (with what was seen).
"""

import argparse
import json
import os
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import Failure, check  # noqa: E402

MAKE_RIGHT, BREAK_RIGHT = 0x4D, 0xCD
TYPEMATIC_DELAY_UNITS = 500000 // 25     # 500 ms at 25 us a unit
TYPEMATIC_PERIOD_UNITS = 91743 // 25    # 10.9 a second
GREEN, BLACK = 2, 0


def frame_cells_check(page):
    """The frame's corners and sides, green on black, at their cells."""
    corners = {(1, 0): 0xC9, (1, 39): 0xBB, (24, 0): 0xC8, (24, 39): 0xBC}
    for (row, column), code in corners.items():
        check(page.chars[row][column] == code,
              f"cell {row},{column} holds {page.chars[row][column]:#x}, not the corner {code:#x}")
    for column in range(1, 39):
        for row in (1, 24):
            check(page.chars[row][column] == 0xCD,
                  f"top or bottom frame: cell {row},{column} holds {page.chars[row][column]:#x}")
    for row in range(2, 24):
        for column in (0, 39):
            check(page.chars[row][column] == 0xBA,
                  f"side frame: cell {row},{column} holds {page.chars[row][column]:#x}")
    for row, column in list(corners) + [(12, 0), (12, 39), (24, 20)]:
        check((page.fg[row][column], page.bg[row][column]) == (GREEN, BLACK),
              f"frame cell {row},{column} is colour {page.fg[row][column]} on "
              f"{page.bg[row][column]}, not green on black")


STRIP_COLOURS = [(0x10, 0x10, 0x10), (0x38, 0x38, 0x38), (0x55, 0xFF, 0xFF)]


def window_shows_page(zemvo, args):
    """The window itself, made 1600 x 900: the page as a 4:3 picture of the window's height
    (1200 x 900) in the middle, black bars beside it, each glyph pixel in its cell's colours
    at the middle of its 3.75 x 2.25 screen pixels."""
    zemvo.resize(1600, 900)
    # The resize reaches the window, and a frame is drawn at the new size.
    xsession.eventually("the page drawn in the window at 1600 x 900",
                        lambda: page_in_window(zemvo), timeout=10)


def page_in_window(zemvo):
    page = zemvo.page()
    image = zemvo.pixels()
    check((image.width, image.height) == (1600, 900), f"the window is {image.width} x "
                                                      f"{image.height} after the resize")
    above_strip = strip_top(image)
    left, top, width, height = fitted(1600, above_strip, "fit")
    for y in range(0, above_strip, 3):
        for x in list(range(0, left, 7)) + list(range(left + width, 1600, 7)):
            check(image.rgb(x, y) == (0, 0, 0), f"the bar at {x},{y} is not black")
    for x in range(0, 1600, 5):
        for y in list(range(0, top)) + list(range(top + height, above_strip)):
            check(image.rgb(x, y) == (0, 0, 0), f"the bar at {x},{y} is not black")
    glyphs = page.glyphs
    wrong = []
    for row in range(25):
        for column in range(40):
            if 7 <= row <= 17 and column <= 25:
                continue  # the logo and its bars change colour meanwhile
            glyph = glyphs[page.chars[row][column]]
            for gy in range(16):
                for gx in range(8):
                    ink = glyph[gy] & (0x80 >> gx)
                    want = xsession.PALETTE[page.fg[row][column] if ink else page.bg[row][column]]
                    x = left + int((column * 8 + gx + 0.5) * width / 320)
                    y = top + int((row * 16 + gy + 0.5) * height / 400)
                    got = image.rgb(x, y)
                    if max(abs(a - b) for a, b in zip(got, want)) > 8:
                        wrong.append((row, column, gx, gy, got, want))
    check(not wrong, f"{len(wrong)} glyph pixels of the window differ from the page, "
                     f"the first: {wrong[:3]}")


def fitted(window_width, window_height, scale):
    """The picture's left, top, width and height in a window of this size: the largest 4:3
    rectangle (--scale fit), or a whole multiple of the page's 400 lines (--scale integer,
    while one fits), centred."""
    def four_thirds(h):
        return (h * 4 + 1) // 3
    height = 0
    if scale == "integer":
        factor = window_height // 400
        while factor > 0 and four_thirds(factor * 400) > window_width:
            factor -= 1
        height = factor * 400
    if height == 0:
        height = min(window_height, window_width * 3 // 4)
        while four_thirds(height) > window_width:
            height -= 1
    width = min(window_width, four_thirds(height))
    return (window_width - width) // 2, (window_height - height) // 2, width, height


def strip_top(image):
    """The first line of the strip along the window's bottom (its background, 10h grey, at
    the left edge; a replay's timeline, across its top), or the window's height where there
    is none: the picture has the rest."""
    y = image.height
    while y > 0 and image.rgb(0, y - 1) in STRIP_COLOURS:
        y -= 1
    return y


def lit_extent(image):
    """The smallest rectangle holding every pixel of the window above the strip that is not
    black, as left, top, right and bottom (inclusive)."""
    xs, ys = [], []
    for y in range(strip_top(image)):
        at = y * image.stride
        line = image.data[at:at + image.width * 4]
        lit = [x for x in range(image.width) if line[x * 4:x * 4 + 3] != b"\0\0\0"]
        if lit:
            xs += [lit[0], lit[-1]]
            ys.append(y)
    check(xs, "the window is all black")
    return min(xs), min(ys), max(xs), max(ys)


def page_extent(page):
    """The same of the page's own 320 x 400 pixels, from its screenshot."""
    xs, ys = [], []
    for y, line in enumerate(page.rows):
        lit = [x for x in range(320) if line[x * 4:x * 4 + 3] != b"\0\0\0"]
        if lit:
            xs += [lit[0], lit[-1]]
            ys.append(y)
    return min(xs), min(ys), max(xs), max(ys)


def check_picture_at(zemvo, scale, window_width, window_height, what):
    """The window's lit pixels are where the page's lit pixels land in the picture that
    `scale` gives this window, within 2 pixels, and the window is that size."""
    image = zemvo.pixels()
    check((image.width, image.height) == (window_width, window_height),
          f"{what}: the window is {image.width} x {image.height}, not {window_width} x "
          f"{window_height}")
    page = zemvo.page()
    left, top, width, height = fitted(window_width, strip_top(image), scale)
    p_left, p_top, p_right, p_bottom = page_extent(page)
    want = (left + p_left * width // 320, top + p_top * height // 400,
            left + ((p_right + 1) * width + 319) // 320 - 1,
            top + ((p_bottom + 1) * height + 399) // 400 - 1)
    got = lit_extent(image)
    check(all(abs(g - w) <= 2 for g, w in zip(got, want)),
          f"{what}: the lit pixels span {got} (left, top, right, bottom), not {want}: the "
          f"picture {width} x {height} at {left},{top}")


PICTURE_SIZES = {
    "fit": [(800, 600), (1000, 750), (1366, 768), (640, 480), (400, 900), (320, 240),
            (1600, 900)],
    "integer": [(800, 600), (1366, 768), (1700, 1000), (400, 900)],
}


def picture_fills(args, renderer):
    """The picture in windows of many sizes under a window manager, for --scale fit and
    integer, and fullscreen (F11) on the whole height of the 1920 x 1080 screen."""
    for scale, sizes in PICTURE_SIZES.items():
        with xsession.Display(window_manager=True) as display:
            env = {"SDL_RENDER_DRIVER": renderer}
            if renderer == "opengl":
                # Mesa's OpenGL leaks a little at exit, which is none of the window's doing.
                env["LSAN_OPTIONS"] = "detect_leaks=0"
            zemvo = xsession.Zemvo(display, args.zemvo, args.font, env=env,
                                   args=["--mute", "--scale", scale, "--scores",
                                         os.path.join(xsession.scratch("zemvo-picture-"),
                                                      "scores")])
            try:
                zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
                for width, height in sizes:
                    zemvo.resize(width, height)
                    # The resize reaches the window, and a frame is drawn at its size.
                    what = f"{renderer}, --scale {scale}, {width} x {height}"
                    xsession.eventually(what, lambda: check_picture_at(
                        zemvo, scale, width, height, what))
                zemvo.key("F11")
                what = f"{renderer}, --scale {scale}, fullscreen"
                xsession.eventually(what, lambda: check_picture_at(zemvo, scale, 1920, 1080,
                                                                   what))
            finally:
                zemvo.kill()


def case_picture(args):
    picture_fills(args, "software")  # the window's own pixels, drawn by the processor


def case_picture_card(args):
    picture_fills(args, "opengl")  # a graphics card (Mesa's, drawn in software here)


def compare_with_replay(args, recording, pages):
    """Each screenshot shows, cell for cell, the page of a headless replay at its clock."""
    glyphs, _ = xsession.load_psf1(args.font)
    for page in pages:
        dump = json.loads(xsession.headless_dump(args.zemvo, recording, page.clock))
        check(dump["clock"] == page.clock,
              f"the replay has no clock {page.clock} (it stopped at {dump['clock']})")
        want = xsession.dump_looks(dump, glyphs)
        got = page.looks()
        wrong = [(r, c) for r in range(25) for c in range(40) if want[r][c] != got[r][c]]
        check(not wrong, f"{page.path} (clock {page.clock}) differs from the machine's page at "
                         f"cells {wrong[:10]}; screenshot:\n{page.dump()}")


def case_play(args):
    folder = xsession.scratch("zemvo-play-")
    recording = os.path.join(folder, "session.txt")
    live_dump = os.path.join(folder, "live.json")
    scores = os.path.join(folder, "scores")
    with xsession.Display() as display:
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                               args=["--scores", scores, "--record", recording, "--mute",
                                     "--dump", live_dump])
        try:
            pages = []
            title = zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
            pages.append(title)
            frame_cells_check(title)
            check(title.aspect is None,
                  f"the screenshot's pixel aspect is {title.aspect!r}, not square (none told)")

            window_shows_page(zemvo, args)

            # The title takes no key for its first 3000 looks (1.2 s); Space until it goes.
            deadline = time.monotonic() + 30
            while True:
                zemvo.key("space")
                page = zemvo.page()
                if "Number of Players" in page.text(12):
                    break
                check(time.monotonic() < deadline, "Space never left the title")
                time.sleep(0.3)
            pages.append(page)
            zemvo.key("1")
            pages.append(zemvo.wait_for("Ready", lambda p: p.text(12, 17, 21) == "Ready"))
            zemvo.key("space")
            start = zemvo.wait_for("the life", lambda p: p.text(12, 17, 21) != "Ready")
            pages.append(start)
            frame_cells_check(start)

            # Held: the player runs right, the typematic repeats. Held on the wall clock with no
            # screenshot meanwhile (its F12 would be another key down); the checks below
            # measure the hold in the recording's own units.
            zemvo.key_down("Right")
            time.sleep(1.3)
            zemvo.key_up("Right")
            pages.append(zemvo.page())

            closed_at = time.monotonic()
            zemvo.close_window()
            status = zemvo.wait(10)
            took = time.monotonic() - closed_at
        finally:
            zemvo.kill()
    check(status == 0, f"zemvo ended with {status}: {zemvo.stderr()}")
    check(took < 2, f"closing the window took {took:.2f} s")

    entries, block = xsession.read_recording(recording)
    check(block == "none", f"the recording's block line says {block!r}, not none (no record yet)")
    bytes_only = [b for _, b in entries]
    one = bytes_only.index(0x02) if 0x02 in bytes_only else len(bytes_only)
    check(one >= 2 and bytes_only[:one] == [0x39, 0xB9] * (one // 2) and
          bytes_only[one:one + 4] == [0x02, 0x82, 0x39, 0xB9],
          f"the recording starts {[hex(b) for b in bytes_only[:one + 4]]}, not Space (as often "
          "as it took), 1, Space")
    check(0x58 not in bytes_only and 0xD8 not in bytes_only, "F12 reached the game")
    presses = [clock for clock, b in entries if b == MAKE_RIGHT]
    releases = [clock for clock, b in entries if b == BREAK_RIGHT]
    check(len(releases) == 1, f"the Right arrow came up {len(releases)} times (desktop repeats?)")
    check(presses and presses[0] < releases[0], "no press of the Right arrow before its release")
    held_units = releases[0] - presses[0]
    # Our typematic: the first repeat after 500 ms, then every 91.7 ms. The clock stamps a
    # byte at the end of the wait it came in (a tick is up to 2000 units), and xdotool and
    # the scheduler add some jitter, so each spacing gets 2500 units either way.
    repeats = presses[1:]
    check(repeats, "the held arrow never repeated")
    first = repeats[0] - presses[0]
    check(abs(first - TYPEMATIC_DELAY_UNITS) <= 2500,
          f"the first repeat came {first} units after the press, not {TYPEMATIC_DELAY_UNITS}")
    gaps = [b - a for a, b in zip(repeats, repeats[1:])]
    check(all(abs(g - TYPEMATIC_PERIOD_UNITS) <= 2500 for g in gaps),
          f"repeats spaced {gaps} units, not about {TYPEMATIC_PERIOD_UNITS}")
    expected = 1 + (held_units - TYPEMATIC_DELAY_UNITS) // TYPEMATIC_PERIOD_UNITS
    check(abs(len(repeats) - expected) <= 2,
          f"{len(repeats)} repeats in {held_units} units held, not about {expected}")

    # The arrow reached the handler and the player ran right.
    moved = json.loads(xsession.headless_dump(args.zemvo, recording, releases[0]))
    position = moved["world"]["player_pos"]
    check(position // 80 == 12 and (position % 80) // 2 > 20,
          f"after the held arrow the player is at row {position // 80}, column "
          f"{(position % 80) // 2}, not right of the start")

    compare_with_replay(args, recording, pages)

    # The recording replayed headless ends in exactly the live session's state.
    with open(live_dump, "rb") as f:
        live = f.read()
    clock = json.loads(live)["clock"]
    replayed = xsession.headless_dump(args.zemvo, recording, clock)
    check(replayed == live, f"the headless replay to clock {clock} differs from the live state")
    checked = recording_checks(args, recording, "window")
    print(f"play: {len(pages)} screenshots match the machine's page, {len(repeats)} repeats, "
          f"replay identical at clock {clock}, {checked}")


def recording_checks(args, recording, front_end):
    """The live session's recording is of format 1 and passes zemvo --check."""
    with open(recording) as f:
        lines = f.read().splitlines()
    check(lines[0] == "# zemvo recording format 1", f"the recording begins {lines[0]!r}")
    check(f"# front-end {front_end}" in lines, f"the recording's header: {lines[:7]}")
    check(any(line.startswith("# end ") for line in lines), "the recording has no end line")
    result = subprocess.run([args.zemvo, "--check", recording], capture_output=True,
                            timeout=120)
    out = result.stdout.decode(errors="replace")
    check(result.returncode == 0,
          f"zemvo --check said {result.returncode}: {result.stderr.decode(errors='replace')}")
    return out.splitlines()[-1]


def case_looks(args):
    """The window in the green palette with the CRT look and calm flashing, drawn by the
    processor and by a card (Mesa's): the picture in the phosphor's hue only, with the
    scanlines' gap after each page line; and the session's recording, replayed headless
    without any of it, ends in the live session's very state."""
    for renderer in ("software", "opengl"):
        looks_with(args, renderer)


def looks_with(args, renderer):
    folder = xsession.scratch("zemvo-looks-")
    recording = os.path.join(folder, "session.txt")
    live_dump = os.path.join(folder, "live.json")
    env = {"SDL_RENDER_DRIVER": renderer}
    if renderer == "opengl":
        env["LSAN_OPTIONS"] = "detect_leaks=0"  # Mesa's own leaks at exit
    with xsession.Display() as display:
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder, env=env,
                               args=["--mute", "--palette", "green", "--crt", "--calm-flashing",
                                     "--scores", os.path.join(folder, "scores"),
                                     "--record", recording, "--dump", live_dump])
        try:
            # Two picture lines to a page line: 800 of them above the strip's one line.
            zemvo.resize(1067, 826)
            # The title drawn, past the 3000 looks (48000 units) that take no key. The page
            # is green, which the screenshots' reader does not know: the game's clock tells.
            clock = zemvo.wait_clock("the title to take keys", 60000)
            beams, gaps = xsession.eventually(f"{renderer}: the title drawn green with "
                                              "scanlines", lambda: scanlines(zemvo, renderer))

            # A game begun and played a little; the keys go to the game as they always do,
            # each half a second of the game's time after the last.
            for key in ("space", "1", "space"):
                zemvo.key(key)
                clock = zemvo.wait_clock(f"half a second after {key}", clock + 20000)
            # Held for a second and a half of the game's time.
            zemvo.key_down("Right")
            zemvo.key_down("space")
            zemvo.wait_clock("a second and a half of play", clock + 60000)
            zemvo.key_up("space")
            zemvo.key_up("Right")
            zemvo.clock()  # the releases are taken before the screenshot's key
            zemvo.close_window()
            status = zemvo.wait(10)
        finally:
            zemvo.kill()
    check(status == 0, f"{renderer}: zemvo ended with {status}: {zemvo.stderr()}")
    with open(live_dump, "rb") as f:
        live = f.read()
    clock = json.loads(live)["clock"]
    replayed = xsession.headless_dump(args.zemvo, recording, clock)
    check(replayed == live, f"{renderer}: the headless replay to clock {clock} differs from "
                            "the live state")
    print(f"looks ({renderer}): the picture green with scanlines ({beams} and {gaps}), replay "
          f"identical at clock {clock}")


def scanlines(zemvo, renderer):
    """The window's lit pixels green only, every other line of the picture darker."""
    image = zemvo.pixels()
    left, top, right, bottom = lit_extent(image)
    rows = []
    for y in range(top, bottom + 1):
        greens = 0
        for x in range(left, right + 1, 3):
            r, g, b = image.rgb(x, y)
            check(g >= r and g >= b, f"{renderer}: pixel {x},{y} is {(r, g, b)}, not green")
            greens += g
        rows.append(greens)
    # Two picture lines to a page line here: the beam's and the gap's.
    beams = sum(rows[0::2])
    gaps = sum(rows[1::2])
    check(min(beams, gaps) < 0.95 * max(beams, gaps),
          f"{renderer}: no scanlines: the lines alternate {beams} and {gaps}")
    return beams, gaps


def case_signals(args):
    with xsession.Display() as display:
        for number in (signal.SIGINT, signal.SIGTERM):
            zemvo = xsession.Zemvo(display, args.zemvo, args.font, args=["--mute"],
                                   env={"XDG_DATA_HOME": xsession.scratch("zemvo-data-")})
            try:
                zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
                sent = time.monotonic()
                zemvo.signal(number)
                status = zemvo.wait(10)
                took = time.monotonic() - sent
            finally:
                zemvo.kill()
            check(status == 0, f"after {signal.Signals(number).name} zemvo ended with {status}")
            check(took < 1, f"{signal.Signals(number).name} took {took:.2f} s to end the run")
            print(f"signals: {signal.Signals(number).name} ended the run in {took * 1000:.0f} ms")


def name_slots_apart(zemvo, page):
    """The window draws the four underscores of the name prompt (row 12, columns 30 to 33)
    a page pixel short at both ends, so they read as four slots; the page (the screenshot)
    keeps the game's underscores."""
    # The prompt's frame reaches the window a frame or two after the page has it.
    xsession.eventually("the name prompt's slots drawn apart in the window",
                        lambda: slots_apart(zemvo, page), timeout=10)


def slots_apart(zemvo, page):
    slots = [(12, column) for column in range(30, 34)]
    for row, column in slots:
        check(page.chars[row][column] == 0x5F,
              f"cell {row},{column} holds {page.chars[row][column]:#x}, not the underscore")
    image = zemvo.pixels()
    # The name prompt brings up the strip along the bottom border (status_strip.cpp's
    # strip_height): the picture takes what is above it.
    strip = (16 + 10) * max(1, image.height // 700)
    left, top, width, height = fitted(image.width, image.height - strip, "fit")
    glyph = page.glyphs[0x5F]
    stroke = [y for y in range(16) if glyph[y] & 0x80 and glyph[y] & 0x01]
    check(stroke, "the font's underscore does not run from side to side")
    for row, column in slots:
        ink = xsession.PALETTE[page.fg[row][column]]
        paper = xsession.PALETTE[page.bg[row][column]]
        for y in stroke:
            at_y = top + int((row * 16 + y + 0.5) * height / 400)
            for gx, want in ((0, paper), (3, ink), (4, ink), (7, paper)):
                at_x = left + int((column * 8 + gx + 0.5) * width / 320)
                got = image.rgb(at_x, at_y)
                check(got == want, f"slot {column}: pixel {gx} of the stroke's line {y} is "
                                   f"{got}, not {want}")


def case_name_entry(args):
    folder = xsession.scratch("zemvo-name-")
    scores = os.path.join(folder, "scores")
    game = os.path.join(args.data, "to_name_entry.txt")
    with xsession.Display() as display:
        # Fifty times the usual pace: the game's 12.5 million units in about 6 s.
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                               args=["--replay", game, "--scores", scores, "--unit-us", "0.5",
                                     "--mute"])
        try:
            page = zemvo.wait_for("the name prompt", lambda p: "New High" in p.text(12),
                                  timeout=60)
            name_slots_apart(zemvo, page)
            zemvo.signal(signal.SIGTERM)
            status = zemvo.wait(10)
        finally:
            zemvo.kill()
    check(status == 0, f"zemvo ended with {status}")
    check(not os.path.exists(scores), "the record was written though no name was confirmed")
    print("name_entry: the slots drawn apart; ended at the name prompt, nothing saved")


def case_replay_check(args):
    """A recording replayed in the window is held to its checks: one altered, the replay stops
    there, says which line and clock, and ends with status 1."""
    folder = xsession.scratch("zemvo-check-")
    game = os.path.join(args.data, "to_name_entry.txt")
    recording = os.path.join(folder, "game.rec")
    subprocess.run([args.zemvo, "--headless", "--input", game, "--until", "5000000",
                    "--record", recording], check=True, timeout=120)
    with open(recording) as f:
        lines = f.read().splitlines()
    at = [i for i, line in enumerate(lines) if line.startswith("# check ")][2]
    clock = int(lines[at].split()[2])
    lines[at] = lines[at][:-1] + ("1" if lines[at][-1] == "0" else "0")
    with open(recording, "w") as f:
        f.write("\n".join(lines) + "\n")
    with xsession.Display() as display:
        # At 0.5 us a unit the third check, at about 3.1 million units, comes in 1.6 s.
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                               args=["--replay", recording, "--unit-us", "0.5", "--mute"],
                               env={"XDG_DATA_HOME": os.path.join(folder, "data")})
        try:
            status = zemvo.wait(60)
        finally:
            zemvo.kill()
    said = zemvo.stderr()
    told = f"zemvo: {recording}:{at + 1}: the replay parts from the recording at clock {clock}"
    check(status == 1, f"zemvo ended with {status}: {said}")
    check(told in said, f"zemvo said {said!r}, not {told!r}")
    print(f"replay_check: stopped at the altered check, clock {clock}, status 1")


def case_record_full(args):
    """A recording that cannot be written: said once, at once, the game going on, status 1."""
    with xsession.Display() as display:
        zemvo = xsession.Zemvo(display, args.zemvo, args.font,
                               args=["--mute", "--record", "/dev/full"],
                               env={"XDG_DATA_HOME": xsession.scratch("zemvo-data-")})
        try:
            zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
            said_at_start = zemvo.stderr()
            zemvo.key("a")  # the game goes on: the key leaves the title
            zemvo.wait_for("the players prompt", lambda p: "Number of Players" in p.text(12))
            zemvo.signal(signal.SIGTERM)
            status = zemvo.wait(10)
            said = zemvo.stderr()
        finally:
            zemvo.kill()
    check("zemvo: --record: cannot write \"/dev/full\"" in said_at_start,
          f"not told at the start: {said_at_start!r}")
    check(said.count("--record") == 1, f"told more than once: {said!r}")
    check(status == 1, f"zemvo ended with {status}, not 1")
    print("record_full: an unwritable recording told once, at once, status 1")


def case_stall(args):
    """The process stopped for 1.5 s: the clock drops the lag instead of racing after it."""
    folder = xsession.scratch("zemvo-stall-")
    stats_path = os.path.join(folder, "stats.json")
    with xsession.Display() as display:
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder, args=["--mute"],
                               env={"ZEMVO_WINDOW_STATS": stats_path,
                                    "XDG_DATA_HOME": os.path.join(folder, "data")})
        try:
            title = zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
            zemvo.signal(signal.SIGSTOP)
            time.sleep(1.5)  # the stop itself, which the clock is to drop
            zemvo.signal(signal.SIGCONT)
            zemvo.wait_clock("the game to run on after the stop", title.clock + 20000)
            zemvo.close_window()
            status = zemvo.wait(10)
        finally:
            zemvo.kill()
    check(status == 0, f"zemvo ended with {status}")
    with open(stats_path) as f:
        stats = json.load(f)
    behind = stats["wall_s"] - stats["clock_s"]
    check(stats["lag_drops"] >= 1, "the stop was not seen as a lag")
    check(1.3 <= behind <= 1.7, f"the clock is {behind:.3f} s behind the wall clock, not the "
                                "1.5 s of the stop: it raced to catch up, or lost more")
    print(f"stall: {stats['lag_drops']} lag dropped, the clock {behind:.3f} s behind the wall")


def case_bad_input(args):
    """A bad --font or --replay file: one message naming it, status 2, and no window."""
    folder = xsession.scratch("zemvo-bad-")
    not_a_font = os.path.join(folder, "font.psf")
    with open(not_a_font, "w") as f:
        f.write("not a font\n")
    bad_replay = os.path.join(folder, "game.txt")
    with open(bad_replay, "w") as f:
        f.write("70000 tap A\n80000 zz\n")
    cases = [
        (["--font", os.path.join(folder, "missing.psf")], "missing.psf: cannot open"),
        (["--font", not_a_font], "font.psf: not a PSF1 or PSF2 console font"),
        (["--replay", bad_replay], "game.txt:2:"),
    ]
    env = dict(os.environ)
    env.pop("DISPLAY", None)  # refused before any window is wanted
    for options, says in cases:
        result = xsession.subprocess.run([args.zemvo, "--window", *options], env=env,
                                         capture_output=True, text=True, timeout=30)
        check(result.returncode == 2, f"{options}: status {result.returncode}, not 2")
        lines = result.stderr.strip().splitlines()
        check(len(lines) == 1 and says in lines[0], f"{options}: said {result.stderr!r}")
    # No display to open a window on: a runtime failure told in one line, never the game
    # played unseen on SDL's offscreen driver; chosen automatically, the terminal (here there
    # is none either). A driver the user names is still taken at its word.
    nobody = next(n for n in range(99, 200) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
    no_server = {"DISPLAY": f":{nobody}", "XDG_RUNTIME_DIR": folder}
    runs = [
        (["--window"], {"SDL_VIDEODRIVER": "zemvo-no-such-driver"}, 1, "cannot open a window"),
        (["--window"], no_server, 1, f"cannot open a window: no display answers at DISPLAY=:{nobody}"),
        ([], no_server, 1, "no display and no terminal to play on"),
    ]
    for options, variables, status, says in runs:
        run_env = {k: v for k, v in env.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        run_env.update(variables)
        run_env["LSAN_OPTIONS"] = xsession.lsan_options(run_env)  # SDL's D-Bus, on a failed start
        result = xsession.subprocess.run([args.zemvo, *options, "--mute"], env=run_env,
                                         stdin=xsession.subprocess.DEVNULL,
                                         capture_output=True, text=True, timeout=30)
        lines = result.stderr.strip().splitlines()
        check(result.returncode == status and len(lines) == 1 and says in lines[0],
              f"{options} with {variables}: status {result.returncode}, said {result.stderr!r}")
    print("bad_input: bad files refused with status 2, no display with status 1")


def case_quit_chord(args):
    """Ctrl+Q and Ctrl+C in the window end the session as closing it does; the Q and the C
    never reach the game (Q would turn the arrow), and nothing is saved."""
    for chord, letter_make in (("ctrl+q", 0x10), ("ctrl+c", 0x2E)):
        folder = xsession.scratch("zemvo-chord-")
        recording = os.path.join(folder, "session.txt")
        with xsession.Display() as display:
            zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                                   args=["--mute", "--record", recording],
                                   env={"XDG_DATA_HOME": os.path.join(folder, "data")})
            try:
                zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
                # The window may be gone before xdotool lets go of Ctrl: its error is no fault.
                zemvo._xdotool("key", "--window", zemvo.window, chord, check=False)
                status = zemvo.wait(10)
            finally:
                zemvo.kill()
        check(status == 0, f"after {chord} zemvo ended with {status}: {zemvo.stderr()}")
        check(not os.path.exists(os.path.join(folder, "data", "zemvo", "scores")),
              f"{chord}: the record was written")
        delivered = [b for _, b in xsession.read_recording(recording)[0]]
        check(letter_make not in delivered and letter_make | 0x80 not in delivered,
              f"{chord}: the letter reached the game: {[hex(b) for b in delivered]}")
        print(f"quit_chord: {chord} ended the session, delivered {[hex(b) for b in delivered]}")


def case_exit_time(args):
    """From the close (or SIGTERM) to the end of the process, with a sound device open and
    closed (SDL's disk driver): well within a second, five times each."""
    folder = xsession.scratch("zemvo-exit-")
    figures = {}
    with xsession.Display() as display:
        for how in ("close", "SIGTERM"):
            for _ in range(5):
                zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                                       env={"SDL_AUDIODRIVER": "disk",
                                            "SDL_DISKAUDIOFILE": os.devnull,
                                            "XDG_DATA_HOME": os.path.join(folder, "data")})
                try:
                    zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
                    asked = time.monotonic()
                    if how == "close":
                        zemvo.close_window()
                    else:
                        zemvo.signal(signal.SIGTERM)
                    status = zemvo.wait(10)
                    took = time.monotonic() - asked
                finally:
                    zemvo.kill()
                check(status == 0, f"after the {how} zemvo ended with {status}: {zemvo.stderr()}")
                check(took < 1, f"the process lived {took:.2f} s after the {how}")
                figures.setdefault(how, []).append(took * 1000)
    print("exit_time: " + ", ".join(f"{how} median {sorted(ms)[len(ms) // 2]:.0f} ms "
                                    f"(of {', '.join(f'{m:.0f}' for m in ms)})"
                                    for how, ms in figures.items()))


def graphics_device_usable():
    """Whether this program could reach a graphics card (as zemvo decides it)."""
    paths = ["/dev/nvidiactl"] + [os.path.join("/dev/dri", name)
                                  for name in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri")
                                               else [])
                                  if name.startswith(("renderD", "card"))]
    return any(os.access(path, os.R_OK | os.W_OK) for path in paths)


def case_no_emulated_card(args):
    """The renderer as zemvo chooses it under Xvfb: the window drawn by the processor, and
    none of Mesa's card emulation left in the process -- not loaded at all where no graphics
    device can be opened, and its threads gone where one can."""
    folder = xsession.scratch("zemvo-card-")
    with xsession.Display() as display:
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                               env={"SDL_RENDER_DRIVER": "",
                                    "XDG_DATA_HOME": os.path.join(folder, "data")})
        try:
            zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
            pid = zemvo.process.pid
            threads = []
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/comm") as f:
                    threads.append(f.read().strip())
            with open(f"/proc/{pid}/maps") as f:
                mapped = {line.split()[-1] for line in f if "/" in line}
            zemvo.close_window()
            status = zemvo.wait(10)
        finally:
            zemvo.kill()
    check(status == 0, f"zemvo ended with {status}: {zemvo.stderr()}")
    emulators = [t for t in threads if t.startswith("llvmpipe")]
    check(not emulators, f"{len(emulators)} threads of the emulated card are left: {threads}")
    if not graphics_device_usable():
        loaded = sorted(m for m in mapped if "swrast" in m or "libLLVM" in m or "libGL" in m)
        check(not loaded, f"no graphics device here, yet OpenGL was loaded: {loaded}")
    print(f"no_emulated_card: {len(threads)} threads, {len(mapped)} files mapped")


def case_quiet_sound(args):
    """No sound device (ALSA finds no configuration): the one line of the game, none of the
    sound library's own."""
    folder = xsession.scratch("zemvo-quiet-")
    with xsession.Display() as display:
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                               env={"SDL_AUDIODRIVER": "alsa",
                                    "ALSA_CONFIG_PATH": os.path.join(folder, "no-such-file"),
                                    "XDG_DATA_HOME": os.path.join(folder, "data")})
        try:
            zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
            said = [line for line in zemvo.stderr().splitlines()
                    if "screenshot saved to" not in line]
            zemvo.close_window()
            status = zemvo.wait(10)
        finally:
            zemvo.kill()
    check(status == 0, f"zemvo ended with {status}")
    check(len(said) == 1 and said[0].startswith("zemvo: no sound (") and
          said[0].endswith("); playing silently"), f"standard error holds {said!r}")
    print(f"quiet_sound: {said[0]}")


HINT_AT_NAME = ("type four characters; Backspace deletes; any key but Enter, Shift or Ctrl "
                "confirms")


def case_status_title(args):
    """The title bar tells what the page does not: the pause, auto-fire, mute, and at the
    name prompt the keys it takes."""
    folder = xsession.scratch("zemvo-title-")
    with xsession.Display() as display:
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder, args=["--mute"],
                               env={"XDG_DATA_HOME": os.path.join(folder, "data")})
        try:
            zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
            check(zemvo.title() == "Zemvo \u2014 muted", f"at the title: {zemvo.title()!r}")
            deadline = time.monotonic() + 30
            while "Number of Players" not in zemvo.page().text(12):
                check(time.monotonic() < deadline, "Space never left the title")
                zemvo.key("space")
                time.sleep(0.3)
            zemvo.key("1")
            zemvo.wait_for("Ready", lambda p: p.text(12, 17, 21) == "Ready")
            zemvo.key("space")
            zemvo.wait_for("the life", lambda p: p.text(12, 17, 21) != "Ready")
            steps = [("F10", "Zemvo \u2014 paused \u00b7 muted"), ("z", "Zemvo \u2014 muted"),
                     ("F1", "Zemvo \u2014 auto-fire \u00b7 muted"),
                     ("F1", "Zemvo \u2014 muted")]
            for key, want in steps:
                zemvo.key(key)
                deadline = time.monotonic() + 5
                while zemvo.title() != want and time.monotonic() < deadline:
                    time.sleep(0.05)
                check(zemvo.title() == want, f"after {key}: {zemvo.title()!r}, not {want!r}")
            zemvo.close_window()
            zemvo.wait(10)
        finally:
            zemvo.kill()

        game = os.path.join(args.data, "to_name_entry.txt")
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                               args=["--replay", game, "--unit-us", "0.5", "--mute",
                                     "--scores", os.path.join(folder, "scores")])
        try:
            zemvo.wait_for("the name prompt", lambda p: "New High" in p.text(12), timeout=60)
            title = zemvo.title()
            zemvo.close_window()
            zemvo.wait(10)
        finally:
            zemvo.kill()
    check(title.endswith(HINT_AT_NAME), f"at the name prompt the title is {title!r}")
    print(f"status_title: {title}")


def leave_title(zemvo, key):
    """The title takes no key for its first looks: the key until it goes. At the title a
    bound key is itself, and any key goes on."""
    deadline = time.monotonic() + 30
    while "Number of Players" not in zemvo.page().text(12):
        check(time.monotonic() < deadline, f"{key} never left the title")
        zemvo.key(key)
        time.sleep(0.3)


def case_bindings(args):
    """Key bindings from a config file (the WASD set, fire also on K, auto-fire also on G):
    in play D is the Right
    arrow, so the recording holds the game's own bytes and replays headless, with no settings,
    to the live run's dump; at the name prompt the bound letters type themselves. Ctrl+M turns
    the sound on and off, the title bar telling which, and reaches the game not at all."""
    folder = xsession.scratch("zemvo-bindings-")
    config = os.path.join(folder, "zemvo.conf")
    with open(config, "w") as f:
        f.write("# the left hand\nkeys = wasd\nbind-fire = Space, K\nmute = true\n"
                "bind-auto-fire = F1, G\n")
    scores = os.path.join(folder, "scores")
    recording = os.path.join(folder, "session.txt")
    live_dump = os.path.join(folder, "live.json")
    with xsession.Display() as display:
        # As to_name_entry.txt plays it, but typed: fire held all game long, a key at each
        # "Ready", at fifty times the usual pace.
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                               args=["--config", config, "--scores", scores, "--unit-us", "0.5"])
        try:
            leave_title(zemvo, "a")
            zemvo.key("1")
            zemvo.wait_for("Ready", lambda p: p.text(12, 17, 21) == "Ready")
            zemvo.key("z")
            zemvo.wait_for("the life", lambda p: p.text(12, 17, 21) != "Ready")
            # Auto-fire on G: no held key fills the key queue with spaces, and the shots
            # score. At fifty times the pace a busy machine's key may come late: each life is
            # asked once, "Ready" answered with Z, and a game that ended before the name
            # started again.
            seen_auto_fire = False
            asked = False
            deadline = time.monotonic() + 120
            while True:
                page = zemvo.page()
                if "New High" in page.text(12):
                    break
                check(time.monotonic() < deadline, "the game never came to the name prompt")
                seen_auto_fire = seen_auto_fire or "auto-fire" in zemvo.title()
                if page.text(12, 17, 21) == "Ready":
                    zemvo.key("z")
                    asked = False
                elif "Number of Players" in page.text(12):
                    zemvo.key("1")
                elif "Press any key to begin" in page.text(21):
                    zemvo.key("a")
                elif not seen_auto_fire and not asked:
                    zemvo.key("g")
                    asked = True
                time.sleep(0.1)
            check(seen_auto_fire, f"G did not turn auto-fire on: {zemvo.title()!r}")
            zemvo.key("w", "a", "s", "d")
            zemvo.wait_for("the name typed", lambda p: p.text(12, 30, 33).lower() == "wasd")
            zemvo.key("e")  # bound to turning, and at the prompt any key that confirms
            zemvo.wait_for("the title after the name",
                           lambda p: "Press any key to begin" in p.text(21), timeout=30)
            zemvo.close_window()
            status = zemvo.wait(10)
        finally:
            zemvo.kill()
        check(status == 0, f"zemvo ended with {status}: {zemvo.stderr()}")
        listed = xsession.subprocess.run([args.zemvo, "--scores-list", "--scores", scores],
                                capture_output=True, text=True, timeout=30).stdout
        check("wasd" in listed.lower(), f"the name typed with bound letters is not in the record:\n"
                                f"{listed}")

        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                               args=["--config", config, "--scores", scores, "--record",
                                     recording, "--dump", live_dump])
        try:
            zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
            check(zemvo.title() == "Zemvo \u2014 muted", f"muted by the file: {zemvo.title()!r}")
            for want in ("Zemvo", "Zemvo \u2014 muted"):
                zemvo.key("ctrl+m")
                deadline = time.monotonic() + 5
                while zemvo.title() != want and time.monotonic() < deadline:
                    time.sleep(0.05)
                check(zemvo.title() == want, f"after Ctrl+M: {zemvo.title()!r}, not {want!r}")
            leave_title(zemvo, "a")
            zemvo.key("1")
            zemvo.wait_for("Ready", lambda p: p.text(12, 17, 21) == "Ready")
            zemvo.key("k")
            zemvo.wait_for("the life", lambda p: p.text(12, 17, 21) != "Ready")
            # D held for 0.6 s of the game's time, long enough to repeat.
            zemvo.key_down("d")
            zemvo.wait_clock("D held", zemvo.clock() + 24000)
            zemvo.key_up("d")
            zemvo.key("k", "e")
            zemvo.clock()  # the keys are taken before the screenshot's
            zemvo.close_window()
            status = zemvo.wait(10)
        finally:
            zemvo.kill()
    check(status == 0, f"zemvo ended with {status}: {zemvo.stderr()}")
    entries, _ = xsession.read_recording(recording)
    played = [b for _, b in entries]
    # After the players' 1 and the K that answered "Ready" as itself, the life's keys.
    check(0x25 in played[played.index(0x02):], "K at Ready did not reach the game as itself")
    start = played.index(0x25, played.index(0x02)) + 2
    life = played[start:]
    for name, make in (("D", 0x20), ("K", 0x25), ("E", 0x12), ("M", 0x32)):
        check(make not in life and make | 0x80 not in life,
              f"{name} reached the game as itself in play: {[hex(b) for b in life]}")
    for name, make in (("Right", MAKE_RIGHT), ("Space", 0x39), ("W", 0x11)):
        check(make in life and make | 0x80 in life,
              f"no {name} in the life's bytes: {[hex(b) for b in life]}")
    check(0x1E in played[:start], "A at the title did not reach the game as itself")
    last_clock = entries[-1][0]
    with open(live_dump, "rb") as f:
        live = f.read()
    replayed = xsession.headless_dump(args.zemvo, recording, json.loads(live)["clock"])
    check(replayed == live, "the recording made with bindings replays headless to another dump")
    print(f"bindings: name typed as itself, {len(life)} bytes of play as the game's keys, "
          f"replayed to the same dump (last key at clock {last_clock})")


def sound_runs(samples):
    """[(first, end)] of the stretches that are not silent."""
    runs = []
    for i, value in enumerate(samples):
        if value == 0:
            continue
        if runs and runs[-1][1] == i:
            runs[-1][1] = i + 1
        else:
            runs.append([i, i + 1])
    return runs


def read_samples(path, skip=0):
    with open(path, "rb") as f:
        data = f.read()[skip:]
    return struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 2 * 2])


def case_replay_sound(args):
    """A recording played back in the window at 100 us a unit, keys typed into it that are
    none of the replay's controls ignored; the speaker heard through SDL's disk driver, beep
    for beep the headless machine's WAV, resting between the bursts (the raw square, which
    the WAV is; the soft speaker's spectrum is the speaker audio's own test)."""
    folder = xsession.scratch("zemvo-sound-")
    game = os.path.join(args.data, "first_heart.txt")
    raw = os.path.join(folder, "speaker.raw")
    live_dump = os.path.join(folder, "live.json")
    unit_us = 100
    with xsession.Display() as display:
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                               args=["--replay", game, "--unit-us", str(unit_us),
                                     "--speaker", "raw", "--dump", live_dump],
                               env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw,
                                    "ZEMVO_WINDOW_STATS": os.path.join(folder, "stats.json"),
                                    "XDG_DATA_HOME": os.path.join(folder, "data")})
        try:
            # Keys of every kind while the recording plays (its first key comes at clock
            # 70000, 7 s in): none may reach the game.
            zemvo.wait_clock("the replay to run", 1, timeout=30)
            zemvo.key("a", "2", "F1")
            zemvo.key_down("w")
            zemvo.wait_clock("W held for a second", zemvo.clock() + 10000)
            zemvo.key_up("w")
            zemvo.key("Return", "q")
            # The first heart's beeps start at clock 90013 (9 s at 100 us); two seconds of them,
            # before the recording's last key (at 140000), where the replay would rest.
            zemvo.wait_clock("the first life", 112000, timeout=60)
            zemvo.close_window()
            status = zemvo.wait(10)
        finally:
            zemvo.kill()
    check(status == 0, f"zemvo ended with {status}: {zemvo.stderr()}")

    with open(live_dump, "rb") as f:
        live = f.read()
    clock = json.loads(live)["clock"]
    replayed = xsession.headless_dump(args.zemvo, game, clock)
    check(replayed == live, "the replay in the window took keys: its state differs from the "
                            f"headless replay at clock {clock}")

    # What the headless machine writes for the same game, at the same unit length.
    wav = os.path.join(folder, "reference.wav")
    xsession.subprocess.run([args.zemvo, "--headless", "--input", game, "--until", str(clock),
                             "--unit-us", str(unit_us), "--wav", wav, "--dump", os.devnull],
                            check=True, timeout=120)
    reference = read_samples(wav, skip=44)
    heard = read_samples(raw)
    want_runs = sound_runs(reference)
    got_runs = sound_runs(heard)
    check(len(want_runs) >= 3, f"the reference has only {len(want_runs)} stretches of sound")
    # The sound of the last 100 ms before the close may not have reached the card. (The close
    # cut short the wait it came in, so the stop's clock is ahead of the wall clock: count
    # from the last wait that ran to its end.)
    with open(os.path.join(folder, "stats.json")) as f:
        waited_to = json.load(f)["last_clock"]
    heard_until = waited_to * unit_us * 48000 // 1000000 - 48000 // 10
    complete = [r for r in want_runs if r[1] < heard_until]
    check(len(got_runs) >= len(complete),
          f"{len(got_runs)} stretches of sound heard, {len(complete)} expected")
    with open(os.path.join(folder, "stats.json")) as f:
        audio = json.load(f).get("audio")
    check(audio is not None, "no speaker: the disk driver did not open")
    # Between the bursts of beeps the audio thread rested, and woke in time for each first
    # sample: the stretches below would otherwise be cut at their start.
    check(audio["rests"] >= 1, f"the speaker never rested in the silences: {audio}")
    for index, ((a, b), (c, d)) in enumerate(zip(complete, got_runs)):
        check(heard[c:d] == reference[a:b],
              f"stretch {index}: {d - c} samples heard, {b - a} in the reference, or they "
              f"differ; the speaker's figures: {audio}")
    # Each beep: 250 units of 100 us, 1200 samples; the wave restarts at each one.
    beep_samples = 250 * unit_us * 48000 // 1000000
    first, end = got_runs[0]
    check((end - first) % beep_samples == 0,
          f"the first stretch lasts {end - first} samples, not whole beeps of {beep_samples}")
    beep = heard[first:first + beep_samples]
    flips = [i for i in range(1, len(beep)) if (beep[i] > 0) != (beep[i - 1] > 0)]
    tone_hz = 48000 / (2 * (flips[-1] - flips[0]) / (len(flips) - 1))
    check(abs(tone_hz - 238.64) <= 238.64 * 0.005, f"the tone is {tone_hz:.2f} Hz")
    print(f"replay_sound: {len(complete)} stretches heard sample for sample, tone "
          f"{tone_hz:.2f} Hz, beeps of {beep_samples} samples")


def case_pictures(args):
    """F12's picture goes where the desktop keeps pictures, in a zemvo folder made for it:
    the folder $XDG_PICTURES_DIR names, else user-dirs.dirs's, else ~/Pictures; never the
    current folder. It is the 4:3 screen in square pixels."""
    folder = xsession.scratch("zemvo-pictures-")
    home = os.path.join(folder, "home")
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
        f.write('# written by xdg-user-dirs-update\nXDG_PICTURES_DIR="$HOME/Bilder"\n')
    bare_home = os.path.join(folder, "bare")
    os.makedirs(bare_home)
    named = os.path.join(folder, "named")
    cases = [
        ("$XDG_PICTURES_DIR", {"XDG_PICTURES_DIR": named, "HOME": home}, named),
        ("user-dirs.dirs", {"XDG_PICTURES_DIR": "", "XDG_CONFIG_HOME": "", "HOME": home},
         os.path.join(home, "Bilder")),
        ("~/Pictures", {"XDG_PICTURES_DIR": "", "XDG_CONFIG_HOME": "", "HOME": bare_home},
         os.path.join(bare_home, "Pictures")),
    ]
    with xsession.Display() as display:
        for what, env, pictures in cases:
            run_folder = xsession.scratch("zemvo-pictures-run-")
            zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=run_folder, env=env,
                                   args=["--mute", "--scores", os.path.join(folder, "scores")])
            try:
                path, _ = zemvo.screenshot()
            finally:
                zemvo.kill()
            want = os.path.join(pictures, "zemvo")
            check(os.path.dirname(path) == want, f"{what}: saved to {path}, not in {want}")
            check(os.path.isfile(path), f"{what}: {path} is not there")
            width, height, chunks = xsession.png_header(path)
            check((width, height) == (1600, 1200) and b"pHYs" not in chunks,
                  f"{what}: {width} x {height} pixels (aspect {chunks.get(b'pHYs')!r}), not "
                  "1600 x 1200 square pixels")
            stray = [name for name in os.listdir(run_folder) if name.endswith(".png")]
            check(not stray, f"{what}: pictures in the current folder: {stray}")
    print("pictures: F12 saved in each pictures folder, 1600 x 1200")


def case_window_size(args):
    """On a 1366 x 768 desktop the window opens at the largest 4:3 size in about 85% of the
    screen's height, and then at the size the player last gave it, kept in a state file under
    $XDG_STATE_HOME (not in the config file)."""
    folder = xsession.scratch("zemvo-size-")
    config = os.path.join(folder, "zemvo.conf")
    with open(config, "w") as f:
        f.write("mute = true\n")
    state = os.path.join(folder, "state", "zemvo", "window-size")
    arguments = ["--config", config, "--scores", os.path.join(folder, "scores")]
    with xsession.Display(window_manager=True, screen="1366x768") as display:
        sizes = []
        for give in [(700, 525), None]:
            zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder, args=arguments)
            try:
                zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
                image = zemvo.pixels()
                sizes.append((image.width, image.height))
                if give:
                    zemvo.resize(*give)
                    deadline = time.monotonic() + 10
                    while (zemvo.pixels().width, zemvo.pixels().height) != give:
                        check(time.monotonic() < deadline, f"the window never became {give}")
                        time.sleep(0.05)
                zemvo.close_window()
                check(zemvo.wait(10) == 0, f"zemvo failed: {zemvo.stderr()}")
            finally:
                zemvo.kill()
    width, height = sizes[0]
    check(abs(height - 768 * 0.85) <= 20 and abs(width * 3 - height * 4) <= 3,
          f"the first window is {width} x {height}, not 4:3 in about 85% of 768 lines")
    check(sizes[1] == (700, 525), f"the next window is {sizes[1]}, not the 700 x 525 given")
    with open(state) as f:
        kept = f.read()
    check(kept == "700 525\n", f"the state file holds {kept!r}")
    with open(config) as f:
        check(f.read() == "mute = true\n", "the config file was written to")
    print(f"window_size: first {width} x {height}, then the 700 x 525 given, kept in {state}")


def case_hold_free(args):
    """--hold-free: one tap of Right moves the player on as a held arrow would (its make,
    then our typematic's repeats), a second tap stops it with the one break code; the pause
    lets a latch go. The recording, replayed headless, ends in the live session's state."""
    folder = xsession.scratch("zemvo-hold-free-")
    recording = os.path.join(folder, "session.txt")
    live_dump = os.path.join(folder, "live.json")
    with xsession.Display() as display:
        zemvo = xsession.Zemvo(display, args.zemvo, args.font, folder=folder,
                               args=["--hold-free", "--mute", "--record", recording,
                                     "--dump", live_dump,
                                     "--scores", os.path.join(folder, "scores")])
        try:
            zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
            deadline = time.monotonic() + 30
            while "Number of Players" not in zemvo.page().text(12):
                check(time.monotonic() < deadline, "Space never left the title")
                zemvo.key("space")
                time.sleep(0.3)
            zemvo.key("1")
            zemvo.wait_for("Ready", lambda p: p.text(12, 17, 21) == "Ready")
            zemvo.key("space")
            start = zemvo.wait_for("the life", lambda p: p.text(12, 17, 21) != "Ready")
            zemvo.key("Right")  # a tap: down and up at once
            zemvo.wait_for("the player moving on by itself",
                           lambda p: p.clock - start.clock > 2 * TYPEMATIC_DELAY_UNITS)
            zemvo.key("Right")  # the second tap stops it
            stopped = zemvo.page()
            zemvo.key("Up")     # a new latch, which the pause lets go
            zemvo.key("F10")
            time.sleep(0.5)
            zemvo.key("z")      # the pause ends
            time.sleep(0.3)
            zemvo.close_window()
            status = zemvo.wait(10)
        finally:
            zemvo.kill()
    check(status == 0, f"zemvo ended with {status}: {zemvo.stderr()}")
    entries, _ = xsession.read_recording(recording)
    rights = [(clock, b) for clock, b in entries if b in (MAKE_RIGHT, BREAK_RIGHT)]
    makes = [clock for clock, b in rights if b == MAKE_RIGHT]
    breaks = [clock for clock, b in rights if b == BREAK_RIGHT]
    check(len(breaks) == 1 and rights[-1][1] == BREAK_RIGHT and len(makes) >= 3,
          f"Right gave {len(makes)} makes and {len(breaks)} breaks, not a make, repeats and "
          "one break at the second tap")
    first = makes[1] - makes[0]
    check(abs(first - TYPEMATIC_DELAY_UNITS) <= 2500,
          f"the latch's first repeat came {first} units on, not {TYPEMATIC_DELAY_UNITS}")
    check(breaks[0] <= stopped.clock + 4000,
          f"the second tap's break came at {breaks[0]}, after the page of {stopped.clock}")
    ups = [b for _, b in entries if b in (0x48, 0xC8)]
    check(ups and ups[-1] == 0xC8, f"the Up latch was not let go at the pause: {ups}")
    with open(live_dump, "rb") as f:
        live = f.read()
    clock = json.loads(live)["clock"]
    replayed = xsession.headless_dump(args.zemvo, recording, clock)
    check(replayed == live, f"the headless replay to clock {clock} differs from the live state")
    print(f"hold_free: one tap gave {len(makes)} makes of Right, the second its break; "
          f"replay identical at clock {clock}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["play", "signals", "name_entry", "replay_sound", "stall",
                                         "bindings",
                                         "bad_input", "record_full", "picture", "replay_check",
                                         "picture_card", "quit_chord", "exit_time",
                                         "quiet_sound", "status_title", "looks",
                                         "pictures", "window_size", "hold_free",
                                         "no_emulated_card"])
    parser.add_argument("--zemvo", required=True)
    parser.add_argument("--font", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    args.zemvo = os.path.abspath(args.zemvo)
    args.data = os.path.abspath(args.data)
    args.font = os.path.abspath(args.font)
    if args.case != "bad_input":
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
