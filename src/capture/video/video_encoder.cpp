// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video/video_encoder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "render/picture.hpp"

namespace zemvo {

namespace {

std::string av_message(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Packets = std::vector<Packet>;

// Throws VideoError for a failed FFmpeg call; `prefix` names the file.
void check(int code, const std::string& prefix, const char* doing) {
    if (code < 0) {
        throw VideoError(prefix + doing + ": " + av_message(code));
    }
}

// A GIF has 256 colours for a picture: the page's 16, and for each two of them the blends a
// third and two thirds of the way, which is what a glyph's border pixels mostly are once
// drawn at the video's size. Each pixel takes the nearest of them, found in a table over
// 5 bits of each component; the 16 colours themselves always find themselves.
class GifColours {
public:
    explicit GifColours(const std::array<Rgb, 16>& page) {
        colours_.assign(page.begin(), page.end());
        for (std::size_t a = 0; a < page.size(); ++a) {
            for (std::size_t b = a + 1; b < page.size(); ++b) {
                for (const int third : {1, 2}) {
                    const auto mix = [&](std::uint8_t x, std::uint8_t y) {
                        return static_cast<std::uint8_t>((x * (3 - third) + y * third + 1) / 3);
                    };
                    colours_.push_back(Rgb{mix(page[a].red, page[b].red),
                                           mix(page[a].green, page[b].green),
                                           mix(page[a].blue, page[b].blue)});
                }
            }
        }
        for (int key = 0; key < 1 << 15; ++key) {
            const Rgb at{static_cast<std::uint8_t>((key >> 10 & 31) << 3 | 4),
                         static_cast<std::uint8_t>((key >> 5 & 31) << 3 | 4),
                         static_cast<std::uint8_t>((key & 31) << 3 | 4)};
            nearest_[static_cast<std::size_t>(key)] = nearest(at);
        }
        for (std::size_t i = 0; i < page.size(); ++i) {
            exact_[static_cast<std::size_t>(key_of(page[i]))] = static_cast<std::uint8_t>(i);
        }
        for (std::size_t i = 0; i < page.size(); ++i) {
            own_[i] = page[i];
        }
    }

    std::uint8_t index(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
        const int key = key_of(Rgb{red, green, blue});
        if (const auto exact = exact_[static_cast<std::size_t>(key)];
            exact != no_index && own_[exact] == Rgb{red, green, blue}) {
            return exact;
        }
        return nearest_[static_cast<std::size_t>(key)];
    }
    const std::vector<Rgb>& colours() const { return colours_; }

private:
    static constexpr std::uint8_t no_index = 0xFF;
    static int key_of(Rgb c) { return (c.red >> 3) << 10 | (c.green >> 3) << 5 | (c.blue >> 3); }
    std::uint8_t nearest(Rgb c) const {
        std::size_t best = 0;
        int best_distance = 1 << 30;
        for (std::size_t i = 0; i < colours_.size(); ++i) {
            const int r = c.red - colours_[i].red;
            const int g = c.green - colours_[i].green;
            const int b = c.blue - colours_[i].blue;
            const int distance = 2 * r * r + 4 * g * g + 3 * b * b;  // the eye's weights
            if (distance < best_distance) {
                best_distance = distance;
                best = i;
            }
        }
        return static_cast<std::uint8_t>(best);
    }

    std::vector<Rgb> colours_;
    std::array<std::uint8_t, 1 << 15> nearest_{};
    std::array<std::uint8_t, 1 << 15> exact_ = [] {
        std::array<std::uint8_t, 1 << 15> none{};
        none.fill(no_index);
        return none;
    }();
    std::array<Rgb, 16> own_{};
};

// How the pictures are coded, for one kind of file.
struct PictureCodec {
    const char* name;
    AVPixelFormat pixels;
};

// Colour at half resolution (4:2:0): every player and site takes it, where High 4:4:4 is
// refused by many. At the video's sizes each glyph stroke is two pixels wide or more, so
// the half-resolution colour leaves its edges clean (the figure is in the README).
AVPixelFormat yuv_pixels(const VideoSettings&) { return AV_PIX_FMT_YUV420P; }

PictureCodec picture_codec(const VideoSettings& settings) {
    switch (settings.format) {
    case VideoFormat::webm:
        return {"libvpx-vp9", settings.lossless ? AV_PIX_FMT_GBRP : yuv_pixels(settings)};
    case VideoFormat::mp4:
        return settings.lossless ? PictureCodec{"libx264rgb", AV_PIX_FMT_RGB24}
                                 : PictureCodec{"libx264", yuv_pixels(settings)};
    case VideoFormat::gif:
        break;
    }
    return {"gif", AV_PIX_FMT_PAL8};
}

// VP9 and H.264 at their fastest code fewer pictures a second than the game makes; but a
// run of pictures that starts with a key picture is a stream of its own, so runs are coded
// side by side, one encoder each, and their packets written in order. A GIF's pictures each
// build on the last, and its encoder is fast.
bool codes_runs_apart(const VideoSettings& settings) { return settings.format != VideoFormat::gif; }

int run_workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1U, 6U));
}

// One encoder of pictures, with what it needs to draw pages into its frames.
class PictureCoder {
public:
    PictureCoder(const VideoSettings& settings, const Font& font, bool global_header, bool threaded,
                 const std::string& prefix)
        : settings_(settings), font_(font), prefix_(prefix) {
        const PictureCodec kind = picture_codec(settings);
        const AVCodec* codec = avcodec_find_encoder_by_name(kind.name);
        if (codec == nullptr) {
            throw VideoError(prefix + "this FFmpeg has no " + kind.name + " encoder");
        }
        context_.reset(avcodec_alloc_context3(codec));
        AVCodecContext& c = *context_;
        const int rate = pictures_per_second(settings.format);
        const int page_width = page_columns * font.width();
        const int page_height = page_rows * font.height();
        const VideoSize size = video_size(settings.scale);
        c.width = size.width;
        c.height = size.height;
        c.time_base = AVRational{1, rate};
        c.framerate = AVRational{rate, 1};
        c.pix_fmt = kind.pixels;
        // Square pixels: the picture itself is 4:3, so no player needs an aspect field (and
        // browsers ignore a GIF's).
        c.sample_aspect_ratio = AVRational{1, 1};
        Picture whole;
        whole.width = c.width;
        whole.height = c.height;
        weights_ = picture_weights(whole, page_width, page_height);
        image_.width = c.width;
        image_.height = c.height;
        image_.rgba.assign(static_cast<std::size_t>(c.width) * c.height * 4, 0);
        c.gop_size = key_interval(settings);
        c.thread_count = threaded ? 4 : 1;
        const bool yuv = kind.pixels == AV_PIX_FMT_YUV420P || kind.pixels == AV_PIX_FMT_YUV444P;
        if (yuv) {
            c.colorspace = AVCOL_SPC_SMPTE170M;
            c.color_primaries = AVCOL_PRI_SMPTE170M;
            c.color_trc = AVCOL_TRC_SMPTE170M;
            c.color_range = AVCOL_RANGE_MPEG;
        } else if (kind.pixels != AV_PIX_FMT_PAL8) {
            c.colorspace = AVCOL_SPC_RGB;
        }
        if (global_header) {
            c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        AVDictionary* options = nullptr;
        if (settings.format == VideoFormat::webm) {
            // Real-time speed: the page is flat colour and mostly still, which VP9 codes
            // well even at its fastest.
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set(&options, "cpu-used", "8", 0);
            av_dict_set(&options, "lag-in-frames", "0", 0);
            if (settings.lossless) {
                av_dict_set(&options, "lossless", "1", 0);
            } else {
                av_dict_set(&options, "crf", "12", 0);
                av_dict_set(&options, "b", "0", 0);
            }
        } else if (settings.format == VideoFormat::mp4) {
            av_dict_set(&options, "preset", "veryfast", 0);
            // Pictures in the order shown, so that runs coded apart follow on in time.
            c.max_b_frames = 0;
            av_dict_set(&options, settings.lossless ? "qp" : "crf", settings.lossless ? "0" : "8",
                        0);
        }
        const int opened = avcodec_open2(&c, codec, &options);
        av_dict_free(&options);
        check(opened, prefix, "cannot open the picture encoder");

        frame_.reset(av_frame_alloc());
        frame_->format = c.pix_fmt;
        frame_->width = c.width;
        frame_->height = c.height;
        check(av_frame_get_buffer(frame_.get(), 0), prefix, "cannot make a picture");
        if (yuv) {
            // Each 2 x 2 block's colour is the average of its four pixels'.
            to_yuv_.reset(sws_getContext(c.width, c.height, AV_PIX_FMT_RGBA, c.width, c.height,
                                         kind.pixels, SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr,
                                         nullptr));
            if (!to_yuv_) {
                throw VideoError(prefix + "cannot convert the page's colours");
            }
        }
        if (kind.pixels == AV_PIX_FMT_PAL8) {
            gif_colours_ = std::make_unique<GifColours>(settings.palette);
        }
        packet_.reset(av_packet_alloc());
    }

    static int key_interval(const VideoSettings& settings) {
        return 2 * pictures_per_second(settings.format);  // every two seconds, for seeking
    }

    AVCodecContext& context() { return *context_; }

    // Picture `pts` showing `shot`; its packets, when the encoder has any, onto `out`.
    void encode(const PageShot& shot, std::int64_t pts, Packets& out) {
        if (!last_ || !last_->same_as(shot)) {
            render_page(shot.bytes, font_, shot.look, page_);
            draw_picture(page_, weights_, rgba_bytes_target(image_.rgba.data(), image_.width), 0,
                         image_.height);
            fill();
            last_ = shot;
        }
        frame_->pts = pts;
        check(avcodec_send_frame(context_.get(), frame_.get()), prefix_, "cannot encode a picture");
        drain(out);
    }

    void flush(Packets& out) {
        check(avcodec_send_frame(context_.get(), nullptr), prefix_, "cannot end the pictures");
        drain(out);
    }

private:
    void drain(Packets& out) {
        for (;;) {
            const int got = avcodec_receive_packet(context_.get(), packet_.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return;
            }
            check(got, prefix_, "cannot encode a picture");
            if (packet_->duration == 0) {
                packet_->duration = 1;
            }
            out.push_back(std::move(packet_));
            packet_.reset(av_packet_alloc());
        }
    }

    // The picture (drawn at the video's size) into the frame, in the codec's pixels.
    void fill() {
        check(av_frame_make_writable(frame_.get()), prefix_, "cannot make a picture");
        AVFrame& f = *frame_;
        const int width = image_.width;
        if (to_yuv_) {
            const std::uint8_t* source[] = {image_.rgba.data()};
            const int stride[] = {width * 4};
            sws_scale(to_yuv_.get(), source, stride, 0, f.height, f.data, f.linesize);
            return;
        }
        for (int y = 0; y < image_.height; ++y) {
            const std::uint8_t* row = &image_.rgba[static_cast<std::size_t>(y) * width * 4];
            switch (f.format) {
            case AV_PIX_FMT_PAL8: {
                std::uint8_t* out = f.data[0] + y * f.linesize[0];
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t* p = row + 4 * x;
                    out[x] = gif_colours_->index(p[0], p[1], p[2]);
                }
                break;
            }
            case AV_PIX_FMT_GBRP: {
                std::uint8_t* g = f.data[0] + y * f.linesize[0];
                std::uint8_t* b = f.data[1] + y * f.linesize[1];
                std::uint8_t* r = f.data[2] + y * f.linesize[2];
                for (int x = 0; x < width; ++x) {
                    r[x] = row[4 * x];
                    g[x] = row[4 * x + 1];
                    b[x] = row[4 * x + 2];
                }
                break;
            }
            default: {  // RGB24
                std::uint8_t* out = f.data[0] + y * f.linesize[0];
                for (int x = 0; x < width; ++x) {
                    std::memcpy(out + 3 * x, row + 4 * x, 3);
                }
                break;
            }
            }
        }
        if (f.format == AV_PIX_FMT_PAL8) {
            auto* colours = reinterpret_cast<std::uint32_t*>(f.data[1]);
            std::fill_n(colours, 256, 0xFF000000U);
            const std::vector<Rgb>& all = gif_colours_->colours();
            for (std::size_t i = 0; i < all.size(); ++i) {
                const Rgb c = all[i];
                colours[i] =
                    0xFF000000U | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
            }
        }
    }

    VideoSettings settings_;
    const Font& font_;
    std::string prefix_;
    CodecContext context_;
    Frame frame_;
    Packet packet_;
    std::unique_ptr<SwsContext, ScaleFree> to_yuv_;
    std::unique_ptr<GifColours> gif_colours_;
    PictureWeights weights_;
    Image page_;   // the page's own pixels
    Image image_;  // the picture at the video's size
    std::optional<PageShot> last_;
};

// A run of pictures coded on a thread of its own, by an encoder of its own. It holds the
// pages, not the pictures: 2 KiB a picture whatever the scale.
// The arguments are the task's own copies, kept by std::async for the thread's whole run.
Packets code_run(const VideoSettings& settings, const Font& font, bool global_header,
                 const std::string& prefix, const std::vector<PageShot>& shots,
                 std::int64_t first) {
    PictureCoder coder(settings, font, global_header, false, prefix);
    Packets packets;
    for (std::size_t i = 0; i < shots.size(); ++i) {
        coder.encode(shots[i], first + static_cast<std::int64_t>(i), packets);
    }
    coder.flush(packets);
    return packets;
}

}  // namespace

struct VideoEncoder::Streams {
    std::string path;
    std::string temporary;
    std::string prefix;  // "\"PATH\": "
    VideoSettings settings;
    Font font;
    AVFormatContext* format = nullptr;
    bool finished = false;
    bool global_header = false;

    // Pictures coded here, or in runs on other threads.
    std::unique_ptr<PictureCoder> pictures;
    AVStream* video_stream = nullptr;
    AVRational picture_time{1, 60};
    std::int64_t picture_count = 0;
    std::vector<PageShot> run;
    std::deque<std::future<Packets>> runs;
    int workers = 1;

    CodecContext sound;
    AVStream* sound_stream = nullptr;
    Frame sound_frame;
    std::vector<std::int16_t> pending;  // samples not yet making a whole encoder frame
    std::int64_t samples_sent = 0;
    Packet packet{av_packet_alloc()};

    explicit Streams(const Font& f) : font(f) {}

    ~Streams() {
        // Runs still being coded end before what they use goes.
        for (auto& r : runs) {
            if (r.valid()) {
                r.wait();
            }
        }
        if (format != nullptr) {
            if (format->pb != nullptr) {
                avio_closep(&format->pb);
            }
            avformat_free_context(format);
        }
        if (!finished && !temporary.empty()) {
            std::remove(temporary.c_str());
        }
    }

    [[noreturn]] void fail(const std::string& what) const { throw VideoError(prefix + what); }

    void make_temporary() {
        namespace fs = std::filesystem;
        const fs::path place(path);
        fs::path folder = place.parent_path();
        if (folder.empty()) {
            folder = ".";
        }
        std::string name = (folder / ("." + place.filename().string() + ".XXXXXX")).string();
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            fail(std::string("cannot create a file beside it: ") + std::strerror(errno));
        }
        temporary = name;
        // mkstemp makes the file private; the video gets the mode a new file usually has.
        const mode_t mask = umask(0);
        umask(mask);
        (void)fchmod(fd, 0666 & ~mask);
        close(fd);
    }

    void open_sound() {
        const char* name = settings.format == VideoFormat::webm ? "libopus" : "aac";
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (codec == nullptr) {
            fail(std::string("this FFmpeg has no ") + name + " encoder");
        }
        // Samples as the speaker gives them when the encoder takes them so, else floats.
        AVSampleFormat samples = AV_SAMPLE_FMT_NONE;
        for (const AVSampleFormat* f = codec->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE;
             ++f) {
            if (*f == AV_SAMPLE_FMT_S16) {
                samples = *f;
                break;
            }
            if ((*f == AV_SAMPLE_FMT_FLT || *f == AV_SAMPLE_FMT_FLTP) &&
                samples == AV_SAMPLE_FMT_NONE) {
                samples = *f;
            }
        }
        if (samples == AV_SAMPLE_FMT_NONE) {
            fail(std::string("the ") + name + " encoder takes no samples this export makes");
        }
        sound.reset(avcodec_alloc_context3(codec));
        AVCodecContext& c = *sound;
        c.sample_fmt = samples;
        c.sample_rate = static_cast<int>(settings.sample_rate_hz);
        av_channel_layout_default(&c.ch_layout, 1);
        c.time_base = AVRational{1, c.sample_rate};
        c.bit_rate = 96000;
        if (global_header) {
            c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        check(avcodec_open2(&c, codec, nullptr), prefix, "cannot open the sound encoder");
        sound_stream = avformat_new_stream(format, nullptr);
        if (sound_stream == nullptr) {
            fail("cannot add the sound stream");
        }
        sound_stream->time_base = c.time_base;
        check(avcodec_parameters_from_context(sound_stream->codecpar, &c), prefix,
              "cannot describe the sound stream");
        sound_frame.reset(av_frame_alloc());
        sound_frame->format = c.sample_fmt;
        sound_frame->sample_rate = c.sample_rate;
        check(av_channel_layout_copy(&sound_frame->ch_layout, &c.ch_layout), prefix,
              "cannot make a sound frame");
        sound_frame->nb_samples = sound_frame_size();
        check(av_frame_get_buffer(sound_frame.get(), 0), prefix, "cannot make a sound frame");
    }

    void open() {
        const char* muxer = settings.format == VideoFormat::webm  ? "webm"
                            : settings.format == VideoFormat::mp4 ? "mp4"
                                                                  : "gif";
        make_temporary();
        check(avformat_alloc_output_context2(&format, nullptr, muxer, temporary.c_str()), prefix,
              "cannot start the file");
        global_header = (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
        // The sound is coded ahead of pictures coded on other threads: the file keeps
        // them in time order however far ahead it is.
        format->max_interleave_delta = 0;
        const bool apart = codes_runs_apart(settings);
        workers = apart ? run_workers() : 1;
        // Here the stream's description; with runs coded apart, each run has its own.
        pictures = std::make_unique<PictureCoder>(settings, font, global_header, !apart, prefix);
        AVCodecContext& c = pictures->context();
        picture_time = c.time_base;
        video_stream = avformat_new_stream(format, nullptr);
        if (video_stream == nullptr) {
            fail("cannot add the picture stream");
        }
        video_stream->time_base = c.time_base;
        video_stream->avg_frame_rate = c.framerate;
        video_stream->sample_aspect_ratio = c.sample_aspect_ratio;
        check(avcodec_parameters_from_context(video_stream->codecpar, &c), prefix,
              "cannot describe the picture stream");
        if (settings.format != VideoFormat::gif) {
            open_sound();
        }
        check(avio_open(&format->pb, temporary.c_str(), AVIO_FLAG_WRITE), prefix,
              "cannot write beside it");
        AVDictionary* options = nullptr;
        if (settings.format == VideoFormat::mp4) {
            // The index first, so that a player can start before the whole file is there.
            av_dict_set(&options, "movflags", "+faststart", 0);
        }
        const int written = avformat_write_header(format, &options);
        av_dict_free(&options);
        check(written, prefix, "cannot write the header");
    }

    void write(Packets& packets, AVRational time_base, AVStream& stream) {
        for (Packet& p : packets) {
            av_packet_rescale_ts(p.get(), time_base, stream.time_base);
            p->stream_index = stream.index;
            check(av_interleaved_write_frame(format, p.get()), prefix, "cannot write");
        }
        packets.clear();
    }

    void add_picture(const PageShot& shot) {
        if (workers == 1) {
            Packets packets;
            pictures->encode(shot, picture_count++, packets);
            write(packets, picture_time, *video_stream);
            return;
        }
        run.push_back(shot);
        ++picture_count;
        if (static_cast<int>(run.size()) == PictureCoder::key_interval(settings)) {
            start_run();
        }
    }

    void start_run() {
        const std::int64_t first = picture_count - static_cast<std::int64_t>(run.size());
        runs.push_back(std::async(std::launch::async, code_run, settings, std::cref(font),
                                  global_header, prefix, std::move(run), first));
        run.clear();
        // At most one run waits for each worker: the oldest is written before a new one.
        while (static_cast<int>(runs.size()) > workers) {
            write_oldest_run();
        }
    }

    void write_oldest_run() {
        Packets packets = runs.front().get();
        runs.pop_front();
        write(packets, picture_time, *video_stream);
    }

    void send_sound(const std::int16_t* samples, int count) {
        check(av_frame_make_writable(sound_frame.get()), prefix, "cannot make a sound frame");
        sound_frame->nb_samples = count;
        if (sound->sample_fmt == AV_SAMPLE_FMT_S16) {
            std::memcpy(sound_frame->data[0], samples, sizeof(std::int16_t) * count);
        } else {  // one channel: planar and packed floats are the same
            auto* out = reinterpret_cast<float*>(sound_frame->data[0]);
            for (int i = 0; i < count; ++i) {
                out[i] = static_cast<float>(samples[i]) / 32768.0F;
            }
        }
        sound_frame->pts = samples_sent;
        samples_sent += count;
        check(avcodec_send_frame(sound.get(), sound_frame.get()), prefix,
              "cannot encode the sound");
        drain_sound();
    }

    void drain_sound() {
        Packets packets;
        for (;;) {
            const int got = avcodec_receive_packet(sound.get(), packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                break;
            }
            check(got, prefix, "cannot encode the sound");
            packets.push_back(std::move(packet));
            packet.reset(av_packet_alloc());
        }
        write(packets, sound->time_base, *sound_stream);
    }

    int sound_frame_size() const { return sound->frame_size > 0 ? sound->frame_size : 1024; }
};

VideoEncoder::VideoEncoder(const std::string& path, const VideoSettings& settings, const Font& font)
    : streams_(std::make_unique<Streams>(font)) {
    av_log_set_level(AV_LOG_ERROR);
    streams_->path = path;
    streams_->prefix = "\"" + path + "\": ";
    streams_->settings = settings;
    if (settings.scale < 1) {
        streams_->fail("no picture to make");
    }
    streams_->open();
}

VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::add_picture(const PageShot& shot) { streams_->add_picture(shot); }

bool VideoEncoder::has_sound() const { return streams_->sound != nullptr; }

void VideoEncoder::add_sound(std::span<const std::int16_t> samples) {
    Streams& s = *streams_;
    if (!s.sound) {
        return;
    }
    const auto frame = static_cast<std::size_t>(s.sound_frame_size());
    s.pending.insert(s.pending.end(), samples.begin(), samples.end());
    std::size_t used = 0;
    while (s.pending.size() - used >= frame) {
        s.send_sound(s.pending.data() + used, static_cast<int>(frame));
        used += frame;
    }
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(used));
}

void VideoEncoder::finish() {
    Streams& s = *streams_;
    if (s.workers > 1) {
        if (!s.run.empty()) {
            s.start_run();
        }
        while (!s.runs.empty()) {
            s.write_oldest_run();
        }
    } else {
        Packets packets;
        s.pictures->flush(packets);
        s.write(packets, s.picture_time, *s.video_stream);
    }
    if (s.sound) {
        if (!s.pending.empty()) {
            // An encoder that takes no short last frame gets the track's end padded with
            // silence up to its frame.
            if ((s.sound->codec->capabilities &
                 (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) == 0) {
                s.pending.resize(static_cast<std::size_t>(s.sound_frame_size()), 0);
            }
            s.send_sound(s.pending.data(), static_cast<int>(s.pending.size()));
            s.pending.clear();
        }
        check(avcodec_send_frame(s.sound.get(), nullptr), s.prefix, "cannot end the sound");
        s.drain_sound();
    }
    check(av_write_trailer(s.format), s.prefix, "cannot complete the file");
    check(avio_closep(&s.format->pb), s.prefix, "cannot write");
    if (std::rename(s.temporary.c_str(), s.path.c_str()) != 0) {
        s.fail(std::string("cannot put the video in place: ") + std::strerror(errno));
    }
    s.finished = true;
}

}  // namespace zemvo
