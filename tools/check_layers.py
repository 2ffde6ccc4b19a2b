#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Checks who includes whom under src/, by the one table docs/architecture.md draws.

Every folder of src/ is a room of the table below, and a file may include a file of another
room only where the table allows it, in angle brackets or in quotes alike. The PC
(src/machine/), the renderer, the replays and the front ends may use of the game only its page
and its key queue. The options' machinery (src/options/), which both programs read their
tables with, includes nothing of the project. A platform library's headers stay in the rooms
that talk to it.

    tools/check_layers.py              checks src/; one line per broken rule, "FILE:LINE: what"
    tools/check_layers.py --self-test  one violating line per rule must fail the check, and
                                       docs/architecture.md must draw the table below

Exits 1 if anything is wrong.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
ARCHITECTURE = ROOT / "docs" / "architecture.md"

GAME = ("screen", "keyboard", "play", "flow", "scores")
# What of the game a room below it may see: the page the display shows and the queue the key
# services read.
PAGE = "page"
PAGE_FILES = {"screen/playfield.hpp", "screen/glyphs.hpp", "keyboard/key_queue.hpp"}

# Room -> the rooms it may include, besides its own. "page" is PAGE_FILES alone; "game" is
# each of GAME. A room nested in another (frontends/window) is a room of its own.
ALLOWED = {
    "game": ("game", "machine"),
    "machine": (PAGE,),
    "render": ("machine", PAGE),
    "recording": ("game", "machine"),
    "capture": ("game", "machine", "render"),
    "capture/video": ("capture", "machine", "render", PAGE),
    "frontends/shared": ("machine", PAGE),
    "frontends/headless": ("machine", "recording", "capture"),
    "frontends/sdl_audio": ("machine",),
    "frontends/window": ("frontends/shared", "frontends/sdl_audio", "machine", "render",
                         "recording", "capture", "replay", PAGE),
    "frontends/terminal": ("frontends/shared", "frontends/sdl_audio", "machine", "render",
                           "recording", "replay", PAGE),
    "frontends/web": ("frontends/shared", "machine", "render", "recording", "replay", PAGE),
    "replay": ("frontends/shared", "machine", PAGE),
    "options": (),
    "server": ("options", "recording", "machine", "render"),
    "server/client": ("server", "machine"),
    "app": ("game", "machine", "options", "render", "recording", "capture", "capture/video", "replay",
            "frontends/shared", "frontends/headless", "frontends/sdl_audio", "frontends/window",
            "frontends/terminal", "frontends/web", "server/client"),
}

# A platform library's headers (include name patterns) and the rooms (or files) allowed them.
PLATFORM = (
    ("SDL", r"(SDL2/)?SDL[_.]", ("frontends/window", "frontends/sdl_audio")),
    ("FFmpeg", r"lib(avcodec|avformat|avutil|avfilter|avdevice|swscale|swresample)/",
     ("capture/video",)),
    ("termios", r"(termios\.h|sys/ioctl\.h|pty\.h)$", ("frontends/terminal",)),
    ("sockets", r"(sys/socket\.h|sys/un\.h|netinet/|arpa/inet\.h|netdb\.h)",
     ("replay",)),
    ("Emscripten", r"emscripten(\.h$|/)", ("frontends/web", "app/web_main.cpp")),
    ("Boost.Beast", r"boost/(beast|asio)", ("server", "server/client")),
    ("libpq", r"(pqxx/|libpq-fe\.h|postgresql/)", ("server",)),
    ("sqlite", r"sqlite3\.h$", ("server",)),
)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
TOP_ROOMS = {name.split("/")[0] for name in ALLOWED if name != "game"} | set(GAME)


def room_of(path):
    """The room of a path under src/ ("frontends/window/window.cpp"), or None."""
    parts = path.split("/")
    if parts[0] in GAME:
        return "game"
    if len(parts) > 2 and "/".join(parts[:2]) in ALLOWED:
        return "/".join(parts[:2])
    return parts[0] if parts[0] in ALLOWED else None


def may_include(here_room, name):
    target = room_of(name)
    if target == here_room:
        return True
    allowed = ALLOWED[here_room]
    if target == "game" and "game" not in allowed:
        return PAGE in allowed and name in PAGE_FILES
    return target in allowed


def line_problem(here, name):
    """What is wrong with `#include NAME` in the file `here` (under src/), or None."""
    here_room = room_of(here)
    if here_room is None:
        return f"{here.split('/')[0]}/ is no room of the table in tools/check_layers.py"
    if name.startswith(("../", "./")):
        return f"{name}: includes name their file from src/, so the check sees its room"
    if name.split("/")[0] in TOP_ROOMS and "/" in name:
        if not may_include(here_room, name):
            target = room_of(name) or name.split("/")[0]
            what = "the game beyond its page and key queue" if target == "game" else target
            return f"{here_room} may not include {name} ({what})"
        return None
    for library, pattern, owners in PLATFORM:
        if re.match(pattern, name):
            if here_room not in owners and here not in owners:
                return f"<{name}> ({library}) outside {', '.join(owners)}"
    return None


def problems_in(here, text):
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            problem = line_problem(here, match.group(2))
            if problem:
                yield f"src/{here}:{number}: {problem}"


def problems(src=SRC):
    for path in sorted(src.rglob("*")):
        if path.suffix in (".cpp", ".hpp", ".h") and "zlib_absent" not in path.parts:
            yield from problems_in(path.relative_to(src).as_posix(),
                                   path.read_text(errors="replace"))


# One line for each rule the check keeps, in the file it would break it in.
VIOLATIONS = (
    ("play/life.cpp", '#include "frontends/window/window.hpp"'),
    ("flow/turns.cpp", "#include <app/session.hpp>"),
    ("machine/pc/machine.cpp", '#include "frontends/terminal/terminal.hpp"'),
    ("machine/pc/machine.cpp", '#include "screen/world.hpp"'),
    ("machine/stores/file_store.cpp", '#include "render/font.hpp"'),
    ("render/font.cpp", '#include "capture/png_writer.hpp"'),
    ("recording/state_hash.cpp", '#include "frontends/window/window.hpp"'),
    ("recording/recording_check.cpp", '#include "server/verify.hpp"'),
    ("recording/input_file.cpp", '#include "app/options.hpp"'),
    ("capture/dump.cpp", '#include "frontends/shared/live_status.hpp"'),
    ("capture/video/video_encoder.cpp", '#include "recording/input_file.hpp"'),
    ("frontends/shared/key_bindings.cpp", '#include "frontends/window/keymap.hpp"'),
    ("frontends/headless/headless_front_end.hpp", '#include "render/font.hpp"'),
    ("frontends/sdl_audio/speaker_audio.cpp", '#include "render/font.hpp"'),
    ("frontends/window/window.cpp", '#include "frontends/terminal/tty.hpp"'),
    ("frontends/window/window.cpp", '#include "screen/world.hpp"'),
    ("frontends/terminal/renderer.cpp", "#include <app/session.hpp>"),
    ("frontends/web/web_front_end.cpp", '#include "capture/dump.hpp"'),
    ("replay/replay_engine.cpp", '#include "frontends/window/window.hpp"'),
    ("server/service.cpp", '#include "frontends/window/window.hpp"'),
    ("server/verify.cpp", '#include "app/session.hpp"'),
    ("server/client/submit.cpp", '#include "recording/input_file.hpp"'),
    ("newroom/thing.cpp", '#include "machine/pc/machine.hpp"'),
    ("options/config_file.cpp", '#include "app/options.hpp"'),
    ("options/help_text.cpp", "#include <machine/pc/machine.hpp>"),
    ("machine/pc/beep.cpp", '#include "../../frontends/window/window.hpp"'),
    ("play/life.cpp", "#include <SDL_video.h>"),
    ("app/main.cpp", "#include <SDL2/SDL.h>"),
    ("app/main.cpp", "#include <libavutil/frame.h>"),
    ("frontends/window/window.cpp", "#include <libavcodec/avcodec.h>"),
    ("screen/world.cpp", "#include <sys/ioctl.h>"),
    ("app/live.cpp", "#include <termios.h>"),
    ("frontends/window/window.cpp", "#include <sys/socket.h>"),
    ("app/main.cpp", "#include <emscripten.h>"),
    ("recording/recording_check.cpp", "#include <boost/beast/http.hpp>"),
    ("app/main.cpp", "#include <pqxx/pqxx>"),
    ("capture/dump.cpp", "#include <sqlite3.h>"),
)

# Lines the table allows, so that the self-test also fails a check that refuses everything.
ALLOWED_LINES = (
    ("machine/pc/machine.hpp", '#include "screen/playfield.hpp"'),
    ("frontends/window/window.cpp", "#include <SDL.h>"),
    ("frontends/web/web_front_end.cpp", "#include <emscripten.h>"),
    ("app/web_main.cpp", "#include <emscripten/emscripten.h>"),
    ("server/client/submit.cpp", '#include "server/api.hpp"'),
    ("server/server_options.cpp", '#include "options/option_table.hpp"'),
    ("recording/state_hash.cpp", '#include "screen/world.hpp"'),
    ("app/main.cpp", "#include <vector>"),
)


def architecture_table():
    """The table of docs/architecture.md between its markers: room -> allowed rooms."""
    text = ARCHITECTURE.read_text()
    begin, end = "<!-- layers: begin -->", "<!-- layers: end -->"
    if begin not in text or end not in text:
        return None
    table = {}
    for row in text.split(begin, 1)[1].split(end, 1)[0].splitlines():
        cells = [cell.strip().strip("`") for cell in row.strip().strip("|").split("|")]
        if len(cells) != 2 or cells[0] in ("Room", "") or set(cells[0]) <= {"-", ":"}:
            continue
        table[cells[0]] = tuple(sorted(c.strip().strip("`") for c in cells[1].split(",")
                                       if c.strip() and c.strip() != "—"))
    return table


def self_test():
    failures = []
    for here, line in VIOLATIONS:
        if not list(problems_in(here, line)):
            failures.append(f"passed, but must fail: {line} in src/{here}")
    for here, line in ALLOWED_LINES:
        found = list(problems_in(here, line))
        if found:
            failures.append(f"failed, but must pass: {line} in src/{here}: {found[0]}")
    drawn = architecture_table()
    ours = {room: tuple(sorted(allowed)) for room, allowed in ALLOWED.items()}
    if drawn is None:
        failures.append(f"{ARCHITECTURE}: no table between <!-- layers: begin/end --> markers")
    elif drawn != ours:
        for room in sorted(set(drawn) | set(ours)):
            if drawn.get(room) != ours.get(room):
                failures.append(f"{ARCHITECTURE}: the room {room} may include "
                                f"{', '.join(drawn.get(room, ('(no row)',)))}; this check says "
                                f"{', '.join(ours.get(room, ('(no row)',)))}")
    for failure in failures:
        print(failure)
    if not failures:
        print(f"self-test: {len(VIOLATIONS)} violations refused, {len(ALLOWED_LINES)} allowed "
              "lines passed, the architecture's table matches")
    return 1 if failures else 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if arguments:
        print("usage: tools/check_layers.py [--self-test]", file=sys.stderr)
        return 2
    found = list(problems())
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
