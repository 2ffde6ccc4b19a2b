#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Checks who includes whom under src/, as docs/architecture.md draws it.

- The stand-in for the PC and its front ends (src/machine/) use nothing of the game but the
  page (screen/playfield.hpp, screen/glyphs.hpp) and the key queue (keyboard/key_queue.hpp).
- Nothing outside src/app/ includes src/app/, but the score server (src/server/), a second
  program that replays games through the same session builder.
- The options' machinery (src/options/) is a room of its own that both programs read their
  option tables with: it includes nothing of the project but itself.
- A platform library's headers stay in the folders that talk to it: SDL in window/ and
  sdl_audio/, termios in terminal/, Emscripten in web/ and the browser's entry point, FFmpeg
  in video/.

Prints one line per broken rule, "FILE:LINE: what", and exits 1 if there is any.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
# Every folder of src/ but options/, by the name an include starts with.
PROJECT_FOLDERS = {"app", "server", "machine", "screen", "keyboard", "play", "flow", "scores"}
GAME = ("screen/", "keyboard/", "play/", "flow/", "scores/")
PAGE_AND_QUEUE = {"screen/playfield.hpp", "screen/glyphs.hpp", "keyboard/key_queue.hpp"}
PLATFORM_HEADERS = {
    "SDL.h": ("machine/window/", "machine/sdl_audio/"),
    "termios.h": ("machine/terminal/",),
    "emscripten.h": ("machine/web/", "app/web_main.cpp"),
    "avcodec.h": ("machine/video/",),
    "avformat.h": ("machine/video/",),
    "swscale.h": ("machine/video/",),
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def problems():
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h"):
            continue
        here = path.relative_to(SRC).as_posix()
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted, name = match.group(1) == '"', match.group(2)
            where = f"src/{here}:{number}"
            if quoted and here.startswith("machine/") and name.startswith(GAME):
                if name not in PAGE_AND_QUEUE:
                    yield f"{where}: the machine includes {name} of the game"
            if here.startswith("options/") and name.split("/")[0] in PROJECT_FOLDERS:
                yield f"{where}: the options' machinery includes {name}; it knows no program"
            if quoted and name.startswith("app/") and not here.startswith(("app/", "server/")):
                yield f"{where}: {name} is included outside src/app/"
            owners = PLATFORM_HEADERS.get(pathlib.PurePosixPath(name).name)
            if not quoted and owners and not here.startswith(owners):
                yield f"{where}: <{name}> outside {', '.join(owners)}"


def main():
    found = list(problems())
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
