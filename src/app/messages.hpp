// SPDX-License-Identifier: GPL-2.0-or-later
// What the program says on standard error, shown safely: a path, a line of a file or an
// environment variable may hold any byte, and a message must not become a command to the
// terminal it is read on (a title change, a cleared screen).
#pragma once

#include <streambuf>

namespace zemvo {

// Passes text on to another stream buffer with every control character but the line end
// (bytes below 0x20, and 0x7F) written out as \xNN.
class ShownControls final : public std::streambuf {
public:
    explicit ShownControls(std::streambuf* to) : to_(to) {}
    std::streambuf* to() const { return to_; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        return put(traits_type::to_char_type(c)) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::streamsize done = 0;
        while (done < count && put(text[done])) {
            ++done;
        }
        return done;
    }
    int sync() override { return to_->pubsync(); }

private:
    bool put(char c) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) {
            static constexpr char digits[] = "0123456789abcdef";
            const char escaped[4] = {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
            return to_->sputn(escaped, 4) == 4;
        }
        return !traits_type::eq_int_type(to_->sputc(c), traits_type::eof());
    }

    std::streambuf* to_;
};

}  // namespace zemvo
