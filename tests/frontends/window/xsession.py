# SPDX-License-Identifier: GPL-2.0-or-later
"""A private X display (Xvfb) with zemvo's window on it, driven by xdotool.

The page is read back from the window's own F12 screenshots: each cell's 8 x 16 pixels are
matched against the console font's glyphs, which gives every cell's character and colours.
"""

import ctypes
import ctypes.util
import gzip
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time

SKIP = 77  # ctest's SKIP_RETURN_CODE


class Failure(Exception):
    pass


# Folders of a run, removed when it passes (kept, and named, when it fails).
FOLDERS = []


def scratch(prefix):
    folder = tempfile.mkdtemp(prefix=prefix)
    FOLDERS.append(folder)
    return folder


def remove_scratch():
    for folder in FOLDERS:
        shutil.rmtree(folder, ignore_errors=True)


def need_tools():
    """Exits with SKIP when Xvfb or xdotool is missing (CI installs both)."""
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed (tools/install-deps installs it)")
            raise SystemExit(SKIP)


# ---- PNG, as the window writes it: 8-bit RGBA, not interlaced.

def page_pixels(path, page_width, page_height):
    """F12's picture (the 4:3 screen in square pixels, three lines a page line) brought back
    to the page's own pixels: FFmpeg takes the nearest pixel, the middle of each page
    pixel's block, which the sharp scaler never blends: RGBA bytes, one string a line."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf",
                          f"scale={page_width}:{page_height}:flags=neighbor", "-f", "rawvideo",
                          "-pix_fmt", "rgba", "-"], capture_output=True, check=True).stdout
    stride = page_width * 4
    return [raw[y * stride:(y + 1) * stride] for y in range(page_height)]


def png_header(path):
    """Width, height and the chunks of a PNG file, its pixels not decoded."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path}: not a PNG")
    at = 8
    chunks = {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks[kind] = data[at + 8:at + 8 + length]
        at += 12 + length
    width, height = struct.unpack(">II", chunks[b"IHDR"][:8])
    return width, height, chunks


# ---- The font and the page.

PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]


def load_psf1(path):
    """The 256 glyphs of a PSF1 font in code page 437 order: 16 row bytes each."""
    with gzip.open(path) as f:
        data = f.read()
    if data[:2] != b"\x36\x04":
        raise Failure(f"{path}: not PSF1")
    height = data[3]
    return [data[4 + c * height:4 + (c + 1) * height] for c in range(256)], height


def cell_looks(glyphs, char, fg, bg):
    """How a cell looks, whatever the codes behind it: a blank of its background colour, a
    solid block of its foreground colour, or a glyph's pixels in two colours."""
    bitmap = glyphs[char]
    if fg == bg or not any(bitmap):
        return ("blank", bg)
    if all(b == 0xFF for b in bitmap):
        return ("solid", fg)
    return (bitmap, fg, bg)


def dump_looks(dump, glyphs):
    """Each cell of a zemvo --dump page as it looks; blinking is not shown."""
    page = bytes.fromhex(dump["page"])
    return [[cell_looks(glyphs, page[(r * 40 + c) * 2], page[(r * 40 + c) * 2 + 1] & 0x0F,
                        (page[(r * 40 + c) * 2 + 1] >> 4) & 0x07)
             for c in range(40)] for r in range(25)]


class Page:
    """A screenshot read back into cells: chars[row][column], colours as palette indexes."""

    def __init__(self, path, font_path):
        glyphs, height = load_psf1(font_path)
        self.glyphs = glyphs
        width, image_height, chunks = png_header(path)
        # The 4:3 screen in square pixels: three lines a page line.
        want = ((4 * 3 * 25 * height + 1) // 3, 3 * 25 * height)
        if (width, image_height) != want:
            raise Failure(f"{path}: {width} x {image_height} pixels, not {want[0]} x {want[1]}")
        rows = page_pixels(path, 320, 25 * height)
        self.aspect = chunks.get(b"pHYs")
        self.rows = rows  # RGBA bytes, one string of them per page line
        self.cursor = None
        by_bitmap = {}
        for code, glyph in enumerate(glyphs):
            by_bitmap.setdefault(glyph, code)
        self.chars = [[None] * 40 for _ in range(25)]
        self.fg = [[None] * 40 for _ in range(25)]
        self.bg = [[None] * 40 for _ in range(25)]
        for row in range(25):
            for column in range(40):
                pixels = []
                for y in range(height):
                    line = rows[row * height + y]
                    pixels.append([tuple(line[(column * 8 + x) * 4:(column * 8 + x) * 4 + 3])
                                   for x in range(8)])
                colours = {p for line in pixels for p in line}
                if not colours <= set(PALETTE):
                    raise Failure(f"cell {row},{column}: colours outside the palette: {colours}")
                black = PALETTE[0]
                if len(colours) == 1:
                    # One colour: a blank on black, or a solid block (the game's backgrounds
                    # are all black).
                    (only,) = colours
                    found = (0x20, black, black) if only == black else (0xDB, only, black)
                else:
                    candidates = []
                    for ink in colours:
                        bitmap = bytes(sum(0x80 >> x for x in range(8) if line[x] == ink)
                                       for line in pixels)
                        paper = colours - {ink}
                        if bitmap in by_bitmap and len(paper) == 1:
                            candidates.append((by_bitmap[bitmap], ink, paper.pop()))
                    if not candidates:
                        # The cursor: an underline in the ink over the glyph's last quarter.
                        top = height * 6 // 8
                        for ink in colours:
                            bitmap = bytes(sum(0x80 >> x for x in range(8) if line[x] == ink)
                                           for line in pixels[:top])
                            under = all(p == ink for line in pixels[top:] for p in line)
                            paper = colours - {ink}
                            codes = [code for code, g in enumerate(glyphs) if g[:top] == bitmap]
                            if under and codes and len(paper) == 1:
                                candidates.append((codes[0], ink, paper.pop()))
                                self.cursor = (row, column)
                    if not candidates:
                        raise Failure(f"cell {row},{column}: no glyph of the font matches")
                    # A glyph and its inverse both match: the one on black is meant.
                    candidates.sort(key=lambda c: c[2] != black)
                    found = candidates[0]
                code, ink, paper = found
                if code == 0x00 or code == 0xFF:
                    code = 0x20  # the blank glyphs look alike
                self.chars[row][column] = code
                self.fg[row][column] = PALETTE.index(ink)
                self.bg[row][column] = PALETTE.index(paper)

    def looks(self):
        """Each cell as it looks (see cell_looks)."""
        return [[cell_looks(self.glyphs, self.chars[r][c], self.fg[r][c], self.bg[r][c])
                 for c in range(40)] for r in range(25)]

    def text(self, row, first=0, last=39):
        return "".join(chr(c) if 0x20 <= c < 0x7F else "?" for c in self.chars[row][first:last + 1])

    def find(self, codes):
        """(row, column) of every cell holding one of the codes."""
        return [(r, c) for r in range(25) for c in range(40) if self.chars[r][c] in codes]

    def dump(self):
        return "\n".join(self.text(r) for r in range(25))


# ---- The display and the program.

class Display:
    def __init__(self, window_manager=False, screen="1920x1080"):
        """window_manager: openbox runs on the display, so that resizing and fullscreen
        behave as on a desktop (exits with SKIP where it is missing); screen: its size."""
        need_tools()
        if window_manager and shutil.which("openbox") is None:
            print("skipped: openbox is not installed (tools/install-deps installs it)")
            raise SystemExit(SKIP)
        self.window_manager = None
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            self.close()
            raise Failure("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        if window_manager:
            self.window_manager = subprocess.Popen(
                ["openbox", "--sm-disable"], env=self.env(),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._wait_for_window_manager()

    def _wait_for_window_manager(self, timeout=20):
        """Until the window manager has taken the screen (it names itself on the root window,
        _NET_SUPPORTING_WM_CHECK): a window opened before would be placed by nobody."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.window_manager.poll() is not None:
                raise Failure(f"openbox ended at once ({self.window_manager.returncode})")
            result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                    env=self.env(), capture_output=True, text=True, timeout=30)
            if "window id" in result.stdout:
                return
            time.sleep(0.05)
        raise Failure(f"timed out after {timeout} s waiting for openbox to take the screen")

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def close(self):
        if self.window_manager is not None and self.window_manager.poll() is None:
            self.window_manager.terminate()
            self.window_manager.wait(10)
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def lsan_options(env):
    """The sanitizer build's leak check, with the desktop libraries' own leaks let pass
    quietly (standard error is part of what some cases check)."""
    suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
    return ":".join(filter(None, [env.get("LSAN_OPTIONS"), f"suppressions={suppressions}",
                                  "print_suppressions=0"]))


class Zemvo:
    """zemvo --window on the display, in a folder of its own (screenshots land there)."""

    def __init__(self, display, zemvo, font, args=(), env=None, folder=None):
        self.display = display
        self.font = font
        self.folder = folder or scratch("zemvo-window-")
        self.stderr_path = os.path.join(self.folder, "stderr.txt")
        full_env = display.env()
        full_env.setdefault("SDL_AUDIODRIVER", "dummy")
        # SDL's software renderer, which zemvo takes under Xvfb anyway once it finds OpenGL
        # drawn by the processor; asking for it at once keeps Mesa, which leaks a little at
        # exit, out of the sanitizer build's leak check.
        full_env.setdefault("SDL_RENDER_DRIVER", "software")
        # F12's pictures in the folder's zemvo/, not the desktop's own pictures.
        full_env["XDG_PICTURES_DIR"] = self.folder
        # The window's remembered size is the run's own: each run opens at its first size.
        full_env["XDG_STATE_HOME"] = os.path.join(self.folder, "state")
        full_env["LSAN_OPTIONS"] = lsan_options(full_env)
        full_env.update(env or {})
        self.started = time.monotonic()
        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([zemvo, "--window", *args], cwd=self.folder,
                                            env=full_env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=err)
        self.window = self._find_window()
        self.shots = 0

    def _xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.display.env(), capture_output=True,
                                text=True, timeout=30)
        if check and result.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def _find_window(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failure(f"zemvo ended at once ({self.process.returncode}): {self.stderr()}")
            # By its class (the title changes with the state of the session, and xdotool
            # cannot match a title that is not Latin-1), and shown: not the hidden window
            # that tries the graphics card first.
            out = self._xdotool("search", "--onlyvisible", "--classname", "^zemvo$",
                                check=False).split()
            if out:
                window = out[0]
                self._xdotool("windowfocus", "--sync", window, check=False)
                return window
            time.sleep(0.05)
        raise Failure("no Zemvo window appeared")

    def title(self):
        return self._xdotool("getwindowname", self.window).rstrip("\n")

    def stderr(self):
        with open(self.stderr_path, "r", errors="replace") as f:
            return f.read()

    def key(self, *names):
        self._xdotool("key", "--window", self.window, *names)

    def key_down(self, name):
        self._xdotool("keydown", "--window", self.window, name)

    def key_up(self, name):
        self._xdotool("keyup", "--window", self.window, name)

    def screenshot(self, timeout=10):
        """Presses F12; the path and clock of the screenshot the window names on its
        standard error."""
        self.shots += 1
        before = len(re.findall(r"screenshot saved to ", self.stderr()))
        self.key("F12")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            saved = re.findall(r"zemvo: screenshot saved to (.*) \(clock (\d+)\)\n", self.stderr())
            if len(saved) > before:
                return saved[-1][0], int(saved[-1][1])
            if self.process.poll() is not None:
                raise Failure("zemvo ended while a screenshot was due")
            time.sleep(0.02)
        raise Failure(f"no screenshot was announced; standard error: {self.stderr()}")

    def page(self):
        path, clock = self.screenshot()
        page = Page(path, self.font)
        page.clock = clock
        page.path = path
        return page

    def clock(self):
        """The game's clock, as a screenshot names it (the picture itself is not read)."""
        return self.screenshot()[1]

    def wait_clock(self, what, units, timeout=20):
        """Until the game's clock has reached `units`: time that has passed in the game,
        however busy the machine."""
        deadline = time.monotonic() + timeout
        clock = None
        while time.monotonic() < deadline:
            clock = self.clock()
            if clock >= units:
                return clock
            time.sleep(0.05)
        raise Failure(f"timed out after {timeout} s waiting for {what} (clock {units}); the "
                      f"clock stood at {clock}")

    def wait_for(self, what, test, timeout=20):
        """Screenshots until test(page) holds; the last page goes into the failure."""
        deadline = time.monotonic() + timeout
        page = None
        while time.monotonic() < deadline:
            page = self.page()
            if test(page):
                return page
            time.sleep(0.1)
        raise Failure(f"timed out after {timeout} s waiting for {what}; the page:\n"
                      f"{page.dump() if page else ''}")

    def resize(self, width, height):
        """Moves the window to the screen's corner (it has to lie on the screen for its
        pixels to be read) and gives it a new size."""
        self._xdotool("windowmove", self.window, "0", "0")
        self._xdotool("windowsize", self.window, str(width), str(height))

    def pixels(self):
        return WindowImage(self.display.name, int(self.window))

    def close_window(self):
        """Asks to close the window, as a window manager's close button does."""
        send_delete_window(self.display.name, int(self.window))

    def signal(self, number):
        self.process.send_signal(number)

    def wait(self, timeout=10):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f"zemvo did not end within {timeout} s")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


# ---- A close request through Xlib: WM_PROTOCOLS / WM_DELETE_WINDOW.

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display_name, window):
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise Failure(f"cannot open display {display_name}")
    event = _Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


# ---- The window's own pixels, as the X server holds them.

class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


class WindowImage:
    """The window's pixels: rgb(x, y) -> (red, green, blue)."""

    def __init__(self, display_name, window):
        xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                      ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        xlib.XGetImage.restype = ctypes.POINTER(_XImage)
        xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = xlib.XOpenDisplay(display_name.encode())
        if not display:
            raise Failure(f"cannot open display {display_name}")
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = (ctypes.c_uint() for _ in range(4))
        xlib.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                          ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                          ctypes.byref(depth))
        image = xlib.XGetImage(display, window, 0, 0, width.value, height.value,
                               0xFFFFFFFF, 2)  # all planes, ZPixmap
        if not image:
            xlib.XCloseDisplay(display)
            raise Failure("XGetImage failed")
        info = image.contents
        if info.bits_per_pixel != 32:
            raise Failure(f"a {info.bits_per_pixel}-bit window; the test reads 32-bit pixels")
        self.width, self.height = info.width, info.height
        self.stride = info.bytes_per_line
        self.data = ctypes.string_at(info.data, self.stride * self.height)
        xlib.XCloseDisplay(display)

    def rgb(self, x, y):
        at = y * self.stride + x * 4
        blue, green, red = self.data[at], self.data[at + 1], self.data[at + 2]
        return (red, green, blue)


# ---- Recordings and headless replays.

def read_recording(path):
    """[(clock, byte)] of an input file as zemvo --record writes it, and its block line."""
    entries = []
    block = None
    with open(path) as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == "block":
                block = words[1]
                continue
            clock = int(words[0])
            entries.extend((clock, int(b, 16)) for b in words[1:])
    return entries, block


def headless_dump(zemvo, input_path, until):
    result = subprocess.run([zemvo, "--headless", "--input", input_path, "--until", str(until),
                             "--dump", "-"], capture_output=True, timeout=120)
    if result.returncode != 0:
        raise Failure(f"headless replay failed: {result.stderr.decode(errors='replace')}")
    return result.stdout


def check(condition, message):
    if not condition:
        raise Failure(message)


def eventually(what, attempt, timeout=10):
    """Runs attempt() until it raises no Failure, and returns what it returns: for what the
    window shows a frame or two after it is asked (a resize, a prompt drawn). At the deadline
    the last failure is told, with what was waited for."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return attempt()
        except Failure as failure:
            if time.monotonic() >= deadline:
                raise Failure(f"timed out after {timeout} s waiting for {what}: {failure}")
        time.sleep(0.05)
