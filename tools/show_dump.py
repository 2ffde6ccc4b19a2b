#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Show the page of a zemvo --dump as text, with code page 437 glyphs, and a few fields."""
import json
import sys

CP437 = (" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
         " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂"
         "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
         "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ")


def main():
    dump = json.load(open(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] != "-" else sys.stdin)
    page = bytes.fromhex(dump["page"])
    for row in range(25):
        print("".join(CP437[page[row * 80 + col * 2]] for col in range(40)))
    world = dump["world"]
    print("clock", dump["clock"], "beeps", dump["beeps"], "cursor", dump["cursor"], "queue", dump["queue"])
    for name in ("score", "high_score", "lives", "bonus_threshold", "player_pos", "player_dead",
                 "current_player", "saved_lives", "saved_scores", "rng_state", "mould_count"):
        print(f"{name}={world[name]}", end=" ")
    print()


if __name__ == "__main__":
    main()
