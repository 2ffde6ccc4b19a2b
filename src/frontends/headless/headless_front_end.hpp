// SPDX-License-Identifier: GPL-2.0-or-later
// The headless machine: as fast as the processor allows, keys from an input file, the
// speaker optionally to a WAV file. A front end in its own right, used to replay and verify
// games.
#pragma once

#include <memory>

#include "capture/wav_writer.hpp"
#include "machine/pc/machine.hpp"
#include "recording/input_file.hpp"

namespace zemvo {

class HeadlessFrontEnd final : public FrontEnd {
public:
    // Either may be null: no input, no sound file.
    HeadlessFrontEnd(InputSchedule* input, WavWriter* wav) : input_(input), wav_(wav) {}
    void clock_advanced(Machine& machine) override {
        if (input_ != nullptr) {
            input_->deliver_due(machine);
        }
    }
    void speaker_changed(const Machine& machine, bool sounding) override {
        if (wav_ != nullptr) {
            wav_->gate(machine.clock(), sounding, machine.tone_hz());
        }
    }

private:
    InputSchedule* input_;
    WavWriter* wav_;
};

}  // namespace zemvo
