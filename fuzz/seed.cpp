// SPDX-License-Identifier: GPL-2.0-or-later
// Turns an input file into a seed for the game fuzz targets:
//   zemvo_fuzz_seed schedule IN OUT   the timed bytes, encoded as scan_schedule reads them
//   zemvo_fuzz_seed record IN OUT     the file's record block (the built-in one when it has
//                                     none), then its timed bytes, as record_start reads them
// Exit status 2 when IN is not a valid input file.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "recording/input_file.hpp"
#include "scores/record.hpp"

int main(int argc, char** argv) {
    using namespace zemvo;
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "schedule" && mode != "record") {
        std::cerr << "usage: zemvo_fuzz_seed schedule|record IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::cerr << argv[2] << ": cannot open the file\n";
        return 2;
    }
    std::vector<fuzz::TimedByte> bytes;
    BlockDirective directive;
    try {
        InputReader reader(in, argv[2]);
        InputEntry entry;
        while (reader.next(entry)) {
            for (const std::uint8_t byte : entry.bytes) {
                bytes.push_back({entry.time, byte});
            }
        }
        directive = reader.directive();
    } catch (const InputError& error) {
        std::cerr << error.what() << '\n';
        return 2;
    }
    std::vector<std::uint8_t> out;
    if (mode == "record") {
        const Block block = directive.block.value_or(default_record_block());
        out.assign(block.begin(), block.end());
    }
    const std::vector<std::uint8_t> schedule = fuzz::encode_schedule(bytes);
    out.insert(out.end(), schedule.begin(), schedule.end());
    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) {
        std::cerr << argv[3] << ": cannot write the file\n";
        return 1;
    }
    return 0;
}
