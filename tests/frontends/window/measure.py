#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Figures of the window front end on a private Xvfb display (not a test: it prints them).

    measure.py --zemvo BINARY --font PSF [--seconds 60] [--size WIDTHxHEIGHT]
               [--baseline BINARY --rounds N] [--mute] [-- OPTION...]

Options after "--" go to zemvo (--crt, --palette green, ...), to measure what they cost.

  - processor time of the zemvo process, as a share of one core, on the title and in play
    (from /proc/PID/stat over the measured span), and of its game thread alone (the one
    that draws; the rest is the sound's thread); the title's wake-ups a second, all threads
    (their voluntary context switches);
  - with --baseline, the same for another build, run in turns with this one N times, and
    the medians' ratios (the machine's load changes from minute to minute, the ratio less);
  - resident memory (VmRSS) in play, and the peak, and the process's threads;
  - the ticks' real lengths (from one tick delay's end to the next) against their units
    times the unit length, and the clock's drift against the wall clock (ZEMVO_WINDOW_STATS);
  - the time from a key event sent to the X server (XTest) to the keyboard handler's call
    with its scan byte, on the title and in play.

The window draws with what zemvo picks for the display (under Xvfb: SDL's software renderer),
the sound goes to SDL's disk driver writing /dev/null, so its thread is counted too.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import random
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402

SHIFT_MAKE, SHIFT_BREAK = 0x2A, 0xAA


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def game_thread_seconds(pid):
    """The processor time of the process's first thread, the game's (it draws the window)."""
    return cpu_seconds(f"{pid}/task/{pid}")


def status_field(pid, name):
    """A number of /proc/PID/status: VmRSS (KiB), Threads."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def wakeups(pid):
    """The times the process's threads went to sleep and woke (voluntary context switches)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            total += status_field(f"{pid}/task/{task}", "voluntary_ctxt_switches")
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def resident_kib(pid):
    return status_field(pid, "VmRSS")


class Keys:
    """Key events straight to the X server through XTest, timed on CLOCK_MONOTONIC."""

    def __init__(self, display_name):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.display = self.x.XOpenDisplay(display_name.encode())
        self.sent = []  # (monotonic ns, is_press)

    def code(self, name):
        return self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(name.encode()))

    def send(self, name, press):
        self.xtst.XTestFakeKeyEvent(self.display, self.code(name), 1 if press else 0, 0)
        self.x.XFlush(self.display)
        self.sent.append((time.monotonic_ns(), press))


def latencies(sent, deliveries):
    """For each Shift event sent, the time to the delivery of its byte before the next event
    of the same kind was sent; and how many found none (the desktop dropped or merged it)."""
    result = []
    missing = 0
    for index, (sent_ns, press) in enumerate(sent):
        byte = SHIFT_MAKE if press else SHIFT_BREAK
        until = next((ns for ns, p in sent[index + 1:] if p == press), float("inf"))
        found = [ns for ns, b in deliveries if b == byte and sent_ns <= ns < until]
        if found:
            result.append((found[0] - sent_ns) / 1e6)
        else:
            missing += 1
    return result, missing


def describe(measured):
    values, missing = measured
    values = sorted(values)
    if not values:
        return "none"
    p95 = values[min(len(values) - 1, int(len(values) * 0.95))]
    return (f"median {statistics.median(values):.2f} ms, 95th percentile {p95:.2f} ms, "
            f"max {values[-1]:.2f} ms over {len(values)} events ({missing} without a delivery)")


def shift_taps(keys, seconds):
    """Shift down and up at random moments: a key the handler takes and the game ignores."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(random.uniform(0.05, 0.15))
        keys.send("Shift_L", True)
        time.sleep(random.uniform(0.03, 0.08))
        keys.send("Shift_L", False)


def measure(binary, args):
    """One run of the window: the figures of its title and its play."""
    folder = xsession.scratch("zemvo-measure-")
    stats_path = os.path.join(folder, "stats.json")
    env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "/dev/null",
           "ZEMVO_WINDOW_STATS": stats_path, "XDG_DATA_HOME": os.path.join(folder, "data")}
    # The measurement takes what zemvo would choose itself, not the tests' fixed renderer.
    env["SDL_RENDER_DRIVER"] = os.environ.get("SDL_RENDER_DRIVER", "")
    figures = {}
    with xsession.Display() as display:
        zemvo = xsession.Zemvo(display, os.path.abspath(binary), args.font, folder=folder,
                               env=env, args=(["--mute"] if args.mute else [])
                               + args.zemvo_options)
        pid = zemvo.process.pid
        if args.size:
            width, height = (int(n) for n in args.size.split("x"))
            zemvo.resize(width, height)
        keys = Keys(display.name)
        try:
            zemvo.wait_for("the title", lambda p: "Press any key to begin" in p.text(21))
            time.sleep(2)  # the 3000 looks that take no key are over
            span = 20
            before, game_before = cpu_seconds(pid), game_thread_seconds(pid)
            woken_before = wakeups(pid)
            start = time.monotonic()
            title_sent = len(keys.sent)
            shift_taps(keys, span)
            took = time.monotonic() - start
            figures["title_wakeups"] = (wakeups(pid) - woken_before) / took
            figures["title_cpu"] = (cpu_seconds(pid) - before) / took
            figures["title_game_cpu"] = (game_thread_seconds(pid) - game_before) / took
            title_keys = keys.sent[title_sent:]

            # Play: one player; the arrows swept back and forth and Space held, and every few
            # seconds a Space tap that starts the next life at "Ready".
            deadline = time.monotonic() + 30
            while "Number of Players" not in zemvo.page().text(12):
                zemvo.key("space")
                if time.monotonic() > deadline:
                    raise xsession.Failure("the title did not leave")
            zemvo.key("1")
            time.sleep(0.5)
            zemvo.key("space")
            time.sleep(0.5)
            zemvo.key_down("space")
            play_started = time.monotonic()
            before, game_before = cpu_seconds(pid), game_thread_seconds(pid)
            play_sent = len(keys.sent)
            rss = []
            threads = []
            direction = "Right"
            while time.monotonic() - play_started < args.seconds:
                zemvo.key_down(direction)
                shift_taps(keys, 0.6)
                zemvo.key_up(direction)
                direction = "Left" if direction == "Right" else "Right"
                zemvo.key_up("space")
                zemvo.key_down("space")  # at a "Ready", the make starts the next life
                rss.append(resident_kib(pid))
                threads.append(status_field(pid, "Threads"))
            took = time.monotonic() - play_started
            figures["play_cpu"] = (cpu_seconds(pid) - before) / took
            figures["play_game_cpu"] = (game_thread_seconds(pid) - game_before) / took
            play_keys = keys.sent[play_sent:]
            zemvo.key_up("space")
            zemvo.close_window()
            zemvo.wait(10)
        finally:
            zemvo.kill()
    with open(stats_path) as f:
        stats = json.load(f)
    figures.update(stats=stats, rss=rss, threads=threads, span=span, title_keys=title_keys, play_keys=play_keys)
    return figures


def percent(share):
    return f"{share * 100:.2f}%"


def report(args, figures):
    stats = figures["stats"]
    deliveries = stats["deliveries"]
    span = figures["span"]
    print(f"renderer: {os.environ.get('SDL_RENDER_DRIVER') or 'as zemvo chooses'}")
    print(f"window: {args.size or 'as zemvo opens it'}{', muted' if args.mute else ''}")
    print(f"options: {' '.join(args.zemvo_options) or 'none'}")
    print(f"CPU on the title: {percent(figures['title_cpu'])} of one core, the game's thread "
          f"{percent(figures['title_game_cpu'])} (over {span} s), "
          f"{figures['title_wakeups']:.0f} wake-ups a second")
    print(f"CPU in play: {percent(figures['play_cpu'])} of one core, the game's thread "
          f"{percent(figures['play_game_cpu'])} (over {args.seconds:.0f} s)")
    rss = figures["rss"]
    print(f"resident memory in play: {max(rss) / 1024:.1f} MiB (peak of the run "
          f"{stats['max_rss_kib'] / 1024:.1f} MiB), threads in play: {max(figures['threads'])}")
    drift = (stats["wall_s"] - stats["clock_s"]) / stats["clock_s"] * 100
    print(f"clock: {stats['clock_s']:.2f} s of units in {stats['wall_s']:.2f} s of wall time "
          f"(drift {drift:+.4f}%), {stats['lag_drops']} lags dropped")
    errors = sorted(abs(e) * 100 for e in stats["tick_errors"])
    print(f"ticks (end of one tick delay to the next): {stats['ticks']}, length error mean "
          f"{stats['mean_tick_error'] * 100:.3f}%, median {statistics.median(errors):.3f}%, "
          f"95th percentile {errors[int(len(errors) * 0.95)]:.3f}%, "
          f"max {stats['max_tick_error'] * 100:.3f}%")
    print(f"waits: return late by {stats['mean_lateness_us']} us on average (negative: the "
          f"allowed run-ahead), at most {stats['max_lateness_us']} us")
    wall = stats["wall_s"]
    print(f"frames drawn: {stats['frames_drawn']}"
          + (f", cells drawn: {stats['cells_drawn']}, sleeps: {stats['sleeps'] / wall:.0f} a "
             f"second" if "sleeps" in stats else ""))
    print(f"key to handler on the title: {describe(latencies(figures['title_keys'], deliveries))}")
    print(f"key to handler in play: {describe(latencies(figures['play_keys'], deliveries))}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zemvo", required=True)
    parser.add_argument("--font", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--size", help="WIDTHxHEIGHT: the window resized to it before the "
                        "figures (default: the size zemvo opens it at)")
    parser.add_argument("--mute", action="store_true", help="no sound device, no sound thread")
    parser.add_argument("--baseline", help="another build to measure in turns with --zemvo")
    parser.add_argument("--rounds", type=int, default=3, help="turns of each with --baseline")
    parser.add_argument("zemvo_options", nargs="*", help="options for zemvo, after --")
    args = parser.parse_args()
    xsession.need_tools()
    if not args.baseline:
        report(args, measure(args.zemvo, args))
        xsession.remove_scratch()
        return 0
    keys = ("title_cpu", "title_game_cpu", "play_cpu", "play_game_cpu")
    runs = {"baseline": [], "this": []}
    for _ in range(args.rounds):
        for name, binary in (("baseline", args.baseline), ("this", args.zemvo)):
            figures = measure(binary, args)
            runs[name].append(figures)
            print(f"{name}: " + ", ".join(f"{k} {percent(figures[k])}" for k in keys),
                  flush=True)
    print(f"medians of {args.rounds} runs each, {args.size or 'the first window size'}"
          f"{', muted' if args.mute else ''}:")
    for k in keys:
        base = statistics.median(f[k] for f in runs["baseline"])
        this = statistics.median(f[k] for f in runs["this"])
        print(f"  {k}: baseline {percent(base)}, this {percent(this)}, ratio "
              f"{this / base:.2f}")
    report(args, runs["this"][-1])
    xsession.remove_scratch()
    return 0


if __name__ == "__main__":
    sys.exit(main())
