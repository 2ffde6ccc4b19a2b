// SPDX-License-Identifier: GPL-2.0-or-later
// The program's --video, decoded again with FFmpeg: each picture set beside --screenshot of
// a run stopped at that picture's clock, the sound beside --wav of the same run, and the
// command lines that must be refused before a picture is made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "capture/video/video_format.hpp"
#include "capture/video/video_recorder.hpp"
#include "render/picture.hpp"
#include "run_binary.hpp"
#include "scratch_folder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zemvo {
namespace {

using testing::file_text;
using testing::run_binary;
using testing::ScratchFolder;

const std::string game = std::string(ZEMVO_TEST_DATA) + "/games/bonuses.txt";

// A picture as 8-bit RGB, rows from the top.
struct Rgb24 {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

struct Decoded {
    // Each picture's size; its pixels only where the decoding was asked to keep them (a
    // minute at 1600 x 1200 is gigabytes), and the hash of every picture's pixels.
    std::vector<Rgb24> pictures;
    std::vector<std::uint64_t> picture_hashes;
    std::vector<double> picture_seconds;
    AVRational aspect{0, 1};
    AVPixelFormat pixels = AV_PIX_FMT_NONE;  // as stored
    std::vector<float> sound;                // mono
    int sample_rate_hz = 0;
    double duration_seconds = 0;
};

struct InputFree {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct DecoderFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

Rgb24 to_rgb(const AVFrame& frame) {
    Rgb24 out{frame.width, frame.height,
              std::vector<std::uint8_t>(static_cast<std::size_t>(frame.width) * frame.height * 3)};
    const auto format = static_cast<AVPixelFormat>(frame.format);
    SwsContext* convert = sws_getContext(
        frame.width, frame.height, format, frame.width, frame.height, AV_PIX_FMT_RGB24,
        // Colour at half resolution brought back up as a player does, blending.
        (format == AV_PIX_FMT_YUV420P ? SWS_BILINEAR : SWS_POINT) | SWS_ACCURATE_RND |
            SWS_FULL_CHR_H_INT,
        nullptr, nullptr, nullptr);
    // The colours as the file tags them (BT.601, limited range for YUV).
    const int* coefficients =
        sws_getCoefficients(frame.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(convert, coefficients, frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::uint8_t* planes[] = {out.pixels.data()};
    const int strides[] = {frame.width * 3};
    sws_scale(convert, frame.data, frame.linesize, 0, frame.height, planes, strides);
    sws_freeContext(convert);
    return out;
}

// FNV-1a over a picture's pixels: two pictures alike or not, without keeping either.
std::uint64_t pixels_hash(const std::vector<std::uint8_t>& pixels) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const std::uint8_t byte : pixels) {
        hash = (hash ^ byte) * 0x100000001b3ULL;
    }
    return hash;
}

// Every picture and the whole sound track of a file, decoded; the pixels of the pictures
// `keep` names (all without it).
Decoded decode(const std::string& path, const std::function<bool(std::size_t)>& keep = {}) {
    Decoded decoded;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return decoded;
    }
    std::unique_ptr<AVFormatContext, InputFree> input(raw);
    avformat_find_stream_info(input.get(), nullptr);
    if (input->duration != AV_NOPTS_VALUE) {
        decoded.duration_seconds = static_cast<double>(input->duration) / AV_TIME_BASE;
    }
    std::vector<std::unique_ptr<AVCodecContext, DecoderFree>> decoders(input->nb_streams);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* parameters = input->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        decoders[i].reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(decoders[i].get(), parameters);
        decoders[i]->pkt_timebase = input->streams[i]->time_base;
        avcodec_open2(decoders[i].get(), codec, nullptr);
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            decoded.aspect = av_guess_sample_aspect_ratio(input.get(), input->streams[i], nullptr);
            decoded.pixels = static_cast<AVPixelFormat>(parameters->format);
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            decoded.sample_rate_hz = parameters->sample_rate;
        }
    }
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    const auto take = [&](unsigned index) {
        AVCodecContext& decoder = *decoders[index];
        const AVRational time_base = input->streams[index]->time_base;
        while (avcodec_receive_frame(&decoder, frame.get()) >= 0) {
            // The frame's own time, which the decoder moves past samples it leaves out
            // (an encoder's lead-in).
            const std::int64_t pts =
                frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            const double at =
                pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(pts) * av_q2d(time_base);
            if (decoder.codec_type == AVMEDIA_TYPE_VIDEO) {
                Rgb24 picture = to_rgb(*frame);
                decoded.picture_hashes.push_back(pixels_hash(picture.pixels));
                if (keep && !keep(decoded.pictures.size())) {
                    picture.pixels = std::vector<std::uint8_t>();  // its memory given back
                }
                decoded.pictures.push_back(std::move(picture));
                decoded.picture_seconds.push_back(at);
            } else if (decoder.codec_type == AVMEDIA_TYPE_AUDIO) {
                // The samples in order from the track's first, as a player plays them
                // (the decoder has left out the encoder's lead-in).
                for (int s = 0; s < frame->nb_samples; ++s) {
                    decoded.sound.push_back(
                        frame->format == AV_SAMPLE_FMT_S16
                            ? reinterpret_cast<const std::int16_t*>(frame->data[0])[s] / 32768.0F
                            : reinterpret_cast<const float*>(frame->data[0])[s]);
                }
            }
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const auto index = static_cast<unsigned>(packet->stream_index);
        avcodec_send_packet(decoders[index].get(), packet.get());
        av_packet_unref(packet.get());
        take(index);
    }
    for (unsigned i = 0; i < decoders.size(); ++i) {
        avcodec_send_packet(decoders[i].get(), nullptr);
        take(i);
    }
    // A player's time starts at the first picture (WebM moves it on by the sound encoder's
    // lead-in).
    if (!decoded.picture_seconds.empty()) {
        const double start = decoded.picture_seconds[0];
        for (double& at : decoded.picture_seconds) {
            at -= start;
        }
    }
    return decoded;
}

// The picture of a PNG file of the page (--screenshot's), drawn at a video's size by the
// window's sharp scaler: what a video's picture is to show.
Rgb24 read_picture(const std::string& path, VideoSize size) {
    Decoded one = decode(path);
    if (one.pictures.size() != 1) {
        ADD_FAILURE() << path << " holds " << one.pictures.size() << " pictures";
        return {};
    }
    const Rgb24& small = one.pictures[0];
    Image page;
    page.width = small.width;
    page.height = small.height;
    for (std::size_t i = 0; i < small.pixels.size(); i += 3) {
        page.rgba.insert(page.rgba.end(),
                         {small.pixels[i], small.pixels[i + 1], small.pixels[i + 2], 255});
    }
    Picture whole;
    whole.width = size.width;
    whole.height = size.height;
    Image drawn;
    draw_picture(page, whole, drawn);
    Rgb24 big{drawn.width, drawn.height, {}};
    for (std::size_t i = 0; i < drawn.rgba.size(); i += 4) {
        big.pixels.insert(big.pixels.end(), {drawn.rgba[i], drawn.rgba[i + 1], drawn.rgba[i + 2]});
    }
    return big;
}

double psnr_db(const Rgb24& a, const Rgb24& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
        squares += d * d;
    }
    if (squares == 0) {
        return INFINITY;
    }
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.pixels.size()) / squares);
}

// Progress told to a log: a few plain lines (each quarter done, then done), no bar and no
// control bytes; "done" is the last.
bool plain_progress(const std::string& err) {
    static const std::regex line(
        R"(zemvo: video (25|50|75)% done, \d+:\d\d left\n|zemvo: video done in \d+:\d\d\n)");
    std::size_t lines = 0;
    for (std::size_t at = 0; at < err.size(); ++lines) {
        const std::size_t end = err.find('\n', at);
        if (end == std::string::npos || !std::regex_match(err.substr(at, end + 1 - at), line)) {
            return false;
        }
        at = end + 1;
    }
    return lines <= 4;
}

struct Case {
    const char* name;
    const char* extension;
    bool lossless;
    int scale;  // 0: the default
    const char* unit_us;
    std::uint64_t unit_ns;
    double min_db;         // INFINITY: exact
    AVPixelFormat pixels;  // NONE: not asked
    bool every_change = false;
    std::vector<std::string> look{};  // for the video and its screenshots alike
};

class VideoPictures : public ::testing::TestWithParam<Case> {};

// The game's first beeps, from the title into play: 9 s of game time at 25 us a unit.
constexpr std::uint64_t until = 360000;

TEST_P(VideoPictures, MatchScreenshotsOfTheSameClocks) {
    const Case& c = GetParam();
    ScratchFolder dir;
    const std::string video = dir.path(std::string("game.") + c.extension);
    const std::uint64_t stop = until * 25000 / c.unit_ns;  // the same game time at any unit
    std::vector<std::string> arguments{
        "--headless", "--input", game,      "--until", std::to_string(stop),
        "--unit-us",  c.unit_us, "--video", video};
    if (c.lossless) {
        arguments.emplace_back("--video-lossless");
    }
    if (c.scale != 0) {
        arguments.emplace_back("--video-scale");
        arguments.push_back(std::to_string(c.scale));
    }
    arguments.insert(arguments.end(), c.look.begin(), c.look.end());
    const VideoSize size = video_size(c.scale != 0 ? c.scale : default_video_scale);
    const auto made = run_binary(arguments);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(plain_progress(made.err)) << made.err;  // no bar when it is no terminal

    const VideoFormat format = *video_format_for(video);
    const int rate = pictures_per_second(format);
    const std::uint64_t count = picture_count(stop, rate, c.unit_ns);
    // The first, the last, and some where the page moves: the title, the start, play. In
    // one case, every picture where the page changes, where a picture taken at the wrong
    // advance shows. Only those pictures' pixels are kept.
    std::vector<std::uint64_t> picks{0, 1, count / 3, count / 3 + 1, count * 5 / 6, count - 1};
    const auto picked = [&picks](std::size_t n) {
        return std::find(picks.begin(), picks.end(), n) != picks.end();
    };
    Decoded decoded = decode(video, picked);
    ASSERT_EQ(decoded.pictures.size(), count);
    if (c.every_change) {
        for (std::size_t n = 1; n < decoded.picture_hashes.size(); ++n) {
            if (decoded.picture_hashes[n] != decoded.picture_hashes[n - 1]) {
                picks.push_back(n);
            }
        }
        decoded = decode(video, picked);
    }
    const double game_seconds = static_cast<double>(stop) * c.unit_ns / 1e9;
    EXPECT_NEAR(static_cast<double>(count) / rate, game_seconds, 1.0 / rate);
    EXPECT_NEAR(decoded.duration_seconds, game_seconds, 2.0 / rate + 0.03);
    for (std::size_t n = 0; n < decoded.pictures.size(); n += 97) {
        EXPECT_NEAR(decoded.picture_seconds[n], static_cast<double>(n) / rate, 0.006) << n;
    }
    // 4:3 in square pixels, which every player shows right (browsers ignore a GIF's aspect
    // field), in pixels every player takes.
    ASSERT_FALSE(decoded.pictures.empty());
    EXPECT_EQ(decoded.pictures[0].width, size.width);
    EXPECT_EQ(decoded.pictures[0].height, size.height);
    EXPECT_EQ(decoded.pictures[0].width * 3, decoded.pictures[0].height * 4);
    EXPECT_TRUE(decoded.aspect.num == 0 || av_cmp_q(decoded.aspect, AVRational{1, 1}) == 0)
        << decoded.aspect.num << ":" << decoded.aspect.den;
    if (c.pixels != AV_PIX_FMT_NONE) {  // (a GIF's are its palette's, whatever it says)
        EXPECT_EQ(decoded.pixels, c.pixels) << av_get_pix_fmt_name(decoded.pixels);
    }
    double worst_db = INFINITY;

    for (const std::uint64_t n : picks) {
        const std::uint64_t clock = picture_clock(n, rate, c.unit_ns);
        const std::string shot = dir.path("at" + std::to_string(clock) + ".png");
        std::vector<std::string> still{
            "--headless", "--input", game,           "--until", std::to_string(clock),
            "--unit-us",  c.unit_us, "--screenshot", shot};
        for (const std::string& option : c.look) {
            if (option != "--calm-flashing") {
                still.push_back(option);
            }
        }
        const auto taken = run_binary(still);
        ASSERT_EQ(taken.status, 0) << taken.err;
        const Rgb24 expected = read_picture(shot, size);
        const Rgb24& got = decoded.pictures[n];
        ASSERT_EQ(got.width, expected.width);
        ASSERT_EQ(got.height, expected.height);
        const double db = psnr_db(got, expected);
        worst_db = std::min(worst_db, db);
        if (std::isinf(c.min_db)) {
            EXPECT_TRUE(std::isinf(db))
                << "picture " << n << " (clock " << clock << "): " << db << " dB";
        } else {
            EXPECT_GE(db, c.min_db) << "picture " << n << " (clock " << clock << ")";
        }
    }
    // The README's quality figure is this one.
    RecordProperty("worst_psnr_db", std::to_string(worst_db));
    std::printf("%s: worst picture %.1f dB against --screenshot\n", c.name, worst_db);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, VideoPictures,
    ::testing::Values(
        // 5 x 3 pixels a page pixel: nothing blends, and a GIF is exact.
        Case{"gif", "gif", false, 0, "25", 25000, INFINITY, AV_PIX_FMT_NONE, true},
        // Blends at its borders, each the nearest of the GIF's 256 colours.
        Case{"gif_scale_2_short_units", "gif", false, 2, "12.345", 12345, 30.0, AV_PIX_FMT_NONE},
        Case{"webm", "webm", false, 0, "25", 25000, 30.0, AV_PIX_FMT_YUV420P},
        Case{"webm_scale_1", "webm", false, 1, "25", 25000, 25.0, AV_PIX_FMT_YUV420P},
        Case{"mp4", "mp4", false, 0, "25", 25000, 30.0, AV_PIX_FMT_YUV420P},
        Case{"mp4_scale_2", "mp4", false, 2, "25", 25000, 27.0, AV_PIX_FMT_YUV420P},
        Case{"webm_lossless", "webm", true, 0, "25", 25000, INFINITY, AV_PIX_FMT_GBRP},
        Case{"mp4_lossless_scale_3", "mp4", true, 3, "33.3", 33300, INFINITY, AV_PIX_FMT_GBRP},
        // The player's look, as --screenshot draws it.
        Case{"mp4_amber_bright",
             "mp4",
             false,
             0,
             "25",
             25000,
             30.0,
             AV_PIX_FMT_YUV420P,
             false,
             {"--palette", "amber", "--blink", "bright"}},
        Case{"gif_colour_blind",
             "gif",
             false,
             0,
             "25",
             25000,
             INFINITY,
             AV_PIX_FMT_NONE,
             false,
             {"--palette", "colour-blind"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Calm flashing reaches the video: the title's flashing logo changes colour at most three
// times a second, so its pictures change less often than the plain video's.
TEST(VideoLooks, CalmFlashingHoldsBackTheTitlesFlashes) {
    ScratchFolder dir;
    const auto changes = [&](const std::vector<std::string>& more) {
        const std::string video = dir.path("title" + std::to_string(more.size()) + ".gif");
        std::vector<std::string> arguments{"--headless", "--until",       "120000", "--video",
                                           video,        "--video-scale", "1"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const auto made = run_binary(arguments);
        EXPECT_EQ(made.status, 0) << made.err;
        const Decoded decoded = decode(video);
        int changed = 0;
        for (std::size_t n = 1; n < decoded.pictures.size(); ++n) {
            changed += decoded.pictures[n].pixels != decoded.pictures[n - 1].pixels ? 1 : 0;
        }
        return changed;
    };
    const int plain = changes({});
    const int calm = changes({"--calm-flashing"});
    EXPECT_GT(plain, 0);
    EXPECT_LT(calm, plain);
    EXPECT_LE(calm, 3 * 3 + 1);  // three seconds of title at most three a second
}

// Where each beep starts: the first loud sample after at least 20 ms of quiet.
std::vector<double> onsets(const std::vector<float>& sound, int rate, float threshold) {
    std::vector<double> found;
    long long quiet_since = -static_cast<long long>(rate);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        if (std::fabs(sound[i]) >= threshold) {
            if (static_cast<long long>(i) - quiet_since >= rate / 50) {
                found.push_back(static_cast<double>(i) / rate);
            }
            quiet_since = static_cast<long long>(i);
        }
    }
    return found;
}

std::vector<float> wav_samples(const std::string& path) {
    const std::string bytes = file_text(path);
    std::vector<float> samples;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
        const auto low = static_cast<std::uint8_t>(bytes[i]);
        const auto high = static_cast<std::uint8_t>(bytes[i + 1]);
        samples.push_back(static_cast<std::int16_t>(low | high << 8) / 32768.0F);
    }
    return samples;
}

class VideoSound : public ::testing::TestWithParam<const char*> {};

TEST_P(VideoSound, CarriesTheBeepsOfTheWavAtTheirTimes) {
    ScratchFolder dir;
    const std::string video = dir.path(std::string("game.") + GetParam());
    const std::string wav = dir.path("game.wav");
    const auto made = run_binary({"--headless", "--input", game, "--until", std::to_string(until),
                                  "--video", video, "--wav", wav});
    ASSERT_EQ(made.status, 0) << made.err;
    const Decoded decoded = decode(video);
    ASSERT_EQ(decoded.sample_rate_hz, 48000);
    const std::vector<float> heard = wav_samples(wav);
    // The beep's square wave at 8000 / 32768; a quarter of it is loud.
    const std::vector<double> expected = onsets(heard, 48000, 0.06F);
    const std::vector<double> got = onsets(decoded.sound, 48000, 0.06F);
    ASSERT_GE(expected.size(), 10U);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(got[i], expected[i], 0.002) << "beep " << i;
    }
    // The track lasts the game's time, to the encoder's last frame of samples.
    EXPECT_NEAR(static_cast<double>(decoded.sound.size()) / 48000, until * 25e-6, 0.025);
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoSound, ::testing::Values("webm", "mp4"));

struct Refusal {
    const char* name;
    std::vector<std::string> arguments;  // OUT stands for the video's place
    int status;
    const char* message;
};

class VideoRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(VideoRefusals, AreToldBeforeAnyPictureAndLeaveNothing) {
    const Refusal& r = GetParam();
    ScratchFolder dir;
    const std::string out = dir.path("game.webm");
    const std::string bad_input = dir.file("bad.txt", "100 tap Space\nfifty tap 1\n");
    const std::string keys = dir.file("keys.webm", "100 tap Space\n");
    std::filesystem::create_directory(dir.path("folder.gif"));
    std::vector<std::string> arguments;
    for (const std::string& a : r.arguments) {
        arguments.push_back(a == "OUT"       ? out
                            : a == "BAD"     ? bad_input
                            : a == "FOLDER"  ? dir.path("folder.gif")
                            : a == "MISSING" ? dir.path("no/such/game.gif")
                            : a == "GAME"    ? game
                            : a == "KEYS"    ? keys
                                             : a);
    }
    const auto outcome = run_binary(arguments);
    EXPECT_EQ(outcome.status, r.status) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("zemvo: ", 0), 0U) << outcome.err;
    EXPECT_NE(outcome.err.find(r.message), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    // Nothing made: neither the video nor a temporary beside it.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
        const std::string name = entry.path().filename().string();
        files += name != "bad.txt" && name != "folder.gif" && name != "keys.webm";
    }
    EXPECT_EQ(files, 0U);
}

const std::vector<std::string> run = {"--headless", "--input", "GAME", "--until", "100000"};

std::vector<std::string> with(std::vector<std::string> more) {
    std::vector<std::string> all = run;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoRefusals,
    ::testing::Values(
        Refusal{"unknown_kind", with({"--video", "game.avi"}), 2, "not a .webm, .mp4 or .gif"},
        Refusal{"no_extension", with({"--video", "game"}), 2, "not a .webm, .mp4 or .gif"},
        Refusal{"scale_zero", with({"--video", "OUT", "--video-scale", "0"}), 2,
                "--video-scale: not a whole number from 1 to 8"},
        Refusal{"scale_too_big", with({"--video", "OUT", "--video-scale", "9"}), 2,
                "--video-scale: not a whole number from 1 to 8"},
        Refusal{"scale_not_a_number", with({"--video", "OUT", "--video-scale", "2x"}), 2,
                "--video-scale: not a number"},
        Refusal{"scale_alone", with({"--video-scale", "2"}), 2, "--video-scale: only with --video"},
        Refusal{"crt", with({"--video", "OUT", "--crt"}), 2, "--crt: not drawn in a video"},
        Refusal{"lossless_alone", with({"--video-lossless"}), 2,
                "--video-lossless: only with --video"},
        Refusal{"lossless_value", with({"--video", "OUT", "--video-lossless=yes"}), 2,
                "--video-lossless: takes no value"},
        Refusal{"not_headless", {"--tty", "--video", "OUT"}, 2, "--video: only with --headless"},
        Refusal{"empty_path", with({"--video", ""}), 2, "--video: the path is empty"},
        Refusal{"over_the_input",
                {"--headless", "--input", "KEYS", "--until", "100", "--video", "KEYS"},
                2,
                "is also the --input file"},
        Refusal{"bad_input",
                {"--headless", "--input", "BAD", "--until", "100", "--video", "OUT"},
                2,
                "bad.txt:2"},
        Refusal{"missing_folder", with({"--video", "MISSING"}), 1, "--video: no folder"},
        Refusal{"a_folder", with({"--video", "FOLDER"}), 1, "is a folder"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The largest scale the help names is taken: 400 x 300 square pixels eight times over.
TEST(VideoScale, TheLargestIsTaken) {
    ScratchFolder dir;
    const std::string video = dir.path("big.gif");
    const auto made = run_binary({"--headless", "--input", game, "--until", "2000", "--video",
                                  video, "--video-scale", std::to_string(max_video_scale)});
    ASSERT_EQ(made.status, 0) << made.err;
    const Decoded decoded = decode(video);
    ASSERT_FALSE(decoded.pictures.empty());
    EXPECT_EQ(decoded.pictures[0].width, 400 * max_video_scale);
    EXPECT_EQ(decoded.pictures[0].height, 300 * max_video_scale);
}

// Picture n shows the game as it stands at its moment, n / rate seconds in: the last clock
// at or before that moment, never the one after it, however long the run.
TEST(VideoTiming, APictureTakesTheClockAtOrBeforeItsMoment) {
    const struct {
        std::uint64_t n;
        int rate;
        std::uint64_t unit_ns;
        std::uint64_t clock;
    } cases[] = {
        {0, 60, 25000, 0},
        {1, 60, 25000, 666},  // 666.67
        {2, 60, 25000, 1333},
        {3, 60, 25000, 2000},
        {1, 50, 12345, 1620},                          // 1620.08
        {7, 50, 33300, 4204},                          // 4204.20
        {1000000000000, 60, 1000000000, 16666666666},  // past 2^64 ns on the way
    };
    for (const auto& c : cases) {
        EXPECT_EQ(picture_clock(c.n, c.rate, c.unit_ns), c.clock)
            << c.n << " at " << c.rate << "/s, " << c.unit_ns << " ns";
    }
}

// A file system that fills up in the middle of the export (a file size limit, whose signal
// is ignored so that writes fail as on a full disk): the run says so, and what was at OUT
// stays as it was.
TEST(VideoFailure, LeavesTheOldFileAndNoTemporary) {
    ScratchFolder dir;
    const std::string out = dir.file("game.webm", "an older video");
    // run_binary runs the program itself; here a shell sets the limit first.
    const std::string err = dir.path("err");
    const std::string command = std::string("sh -c 'trap \"\" XFSZ; ulimit -f 64; exec ") +
                                ZEMVO_BINARY + " --headless --input " + game +
                                " --until 1000000 --video " + out + "' 2>" + err;
    const int status = std::system(command.c_str());
    testing::Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", file_text(err)};
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    // The failure's line last, after any line of progress.
    const std::size_t last_line = outcome.err.rfind('\n', outcome.err.size() - 2) + 1;
    EXPECT_EQ(outcome.err.find("zemvo: --video: \"" + out + "\": ", last_line), last_line)
        << outcome.err;
    EXPECT_TRUE(plain_progress(outcome.err.substr(0, last_line))) << outcome.err;
    EXPECT_EQ(file_text(out), "an older video");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
        ++files;
    }
    EXPECT_EQ(files, 2U);  // the video and the messages, no temporary
}

// Ctrl+C in the middle of a long export: the run ends at once, says so, and leaves nothing.
TEST(VideoFailure, InterruptedLeavesNothing) {
    ScratchFolder dir;
    const std::string out = dir.path("game.webm");
    const std::string err = dir.path("err");
    // At the smallest size, so that its first pictures come soon even in a sanitizer build.
    std::vector<std::string> words{ZEMVO_BINARY,    "--headless", "--input", game,
                                   "--until",       "40000000",   "--video", out,
                                   "--video-scale", "1"};
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Once the temporary file beside the video holds pictures, the export is under way.
    const auto begun = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
            if (entry.path().filename().string().rfind(".game.webm.", 0) == 0 &&
                entry.file_size() > 10000) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < 2000 && !begun(); ++i) {
        usleep(10000);
    }
    EXPECT_TRUE(begun()) << "no pictures in the video's temporary file after 20 s";
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(file_text(err), "zemvo: --video: \"" + out + "\": interrupted; no video written\n");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
        ++files;
    }
    EXPECT_EQ(files, 1U);  // the messages alone
}

// What the program writes on a terminal (standard error and output both a pty's), read
// until it exits with 0.
std::string on_a_terminal(const std::vector<std::string>& arguments) {
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(ZEMVO_BINARY)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(ZEMVO_BINARY, argv.data());
        _exit(127);
    }
    std::string screen;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            screen.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;  // EIO once the program has gone and the terminal has no writer
        }
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    return screen;
}

// On a terminal the export draws its progress on one line, redrawn in place: a bar, the
// share done, the time left, and a last state when done, then the line's end. Nothing of it
// is shown escaped (a literal \x0d) or as a line of its own.
TEST(VideoProgress, RedrawsOneLineOnATerminal) {
    ScratchFolder dir;
    const std::string out = dir.path("game.gif");
    const std::string screen =
        on_a_terminal({"--headless", "--input", game, "--until", "2000000", "--video", out});
    EXPECT_EQ(screen.find("\\x"), std::string::npos) << screen;
    // The terminal turns the one line end into CR LF: it is the last thing written.
    ASSERT_TRUE(screen.ends_with("\x1b[K\r\n")) << screen;
    EXPECT_EQ(screen.find('\n'), screen.size() - 1) << screen;
    const std::size_t last = screen.rfind("\rzemvo: video [");
    ASSERT_NE(last, std::string::npos) << screen;
    EXPECT_NE(screen.substr(last).find("] 100%  done in "), std::string::npos) << screen;
    EXPECT_NE(screen.rfind("\rzemvo: video [", last - 1), std::string::npos)
        << "drawn only once: " << screen;
    EXPECT_NE(screen.find(" left\x1b[K"), std::string::npos) << screen;
    EXPECT_TRUE(std::filesystem::exists(out));
}

// Standard error to a log: a few plain lines, whatever the export's length.
TEST(VideoProgress, IsAFewPlainLinesInALog) {
    ScratchFolder dir;
    const auto made = run_binary(
        {"--headless", "--input", game, "--until", "2000000", "--video", dir.path("game.gif")});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(plain_progress(made.err)) << made.err;
    EXPECT_NE(made.err.find("% done, "), std::string::npos) << made.err;
    EXPECT_NE(made.err.rfind("zemvo: video done in "), std::string::npos) << made.err;
}

}  // namespace
}  // namespace zemvo
