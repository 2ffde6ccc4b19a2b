// SPDX-License-Identifier: GPL-2.0-or-later
// Writes scan_codes.js, the page's copy of the PC keyboard's make codes by key name, from the
// table the game itself uses, so the page and the game cannot disagree about a key.
//   zemvo_scan_codes_js OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>

#include "machine/pc/scan_codes.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zemvo_scan_codes_js OUTPUT\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// SPDX-License-Identifier: GPL-2.0-or-later\n"
           "// Made by the build from src/machine/pc/scan_codes.hpp: the set-1 make code of each\n"
           "// key of the PC keyboard, by the key's name.\n"
           "'use strict';\n"
           "window.pcMakeCodes = Object.freeze({\n";
    for (const zemvo::scan::Key& key : zemvo::scan::keys) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02x", key.make);
        out << "  '" << key.name << "': " << code << ",\n";
    }
    out << "});\n";
    out.close();
    if (!out) {
        std::cerr << "zemvo_scan_codes_js: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
