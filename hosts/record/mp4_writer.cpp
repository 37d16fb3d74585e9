/*
 * Encodes a recorded show into one MP4 in a single pass. WriteMp4 renders the whole sound into
 * memory, opens both encoders, adds their streams and only then writes the header, which describes
 * those streams. Its loop then walks the refresh numbers, sends a picture when the screen changes,
 * and sends the sound due by that refresh, so the two streams advance together. Muxer owns the
 * container and the one packet that both encoders share. Failing turns FFmpeg's negative codes
 * into a RecordError that names the path.
 */
#include "hosts/record/mp4_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>
#include <string>

#include "hosts/vga/vga_picture.h"

namespace {

constexpr int kAudioBitRate = 128'000;
constexpr const char* kH264Preset = "superfast";
constexpr const char* kH264Quality = "18";  // constant rate factor: sharp text, small file
// The encoder's output depends on how many threads share the work, so the count is fixed:
// the same show gives the same file on any machine. Four keep two cores busy.
constexpr int kH264Threads = 4;

// av_strerror writes a generic text even for a code it does not know, so its own result can be
// ignored.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Keeps a reference, so the path must outlive this and the Muxer that holds it. Only negative
// codes are failures: avformat_write_header, for one, may return 1 on success.
struct Failing {
  const std::filesystem::path& path;
  void Check(int code, const char* what) const {
    if (code < 0) {
      throw RecordError(path.string() + ": " + what + " (" + AvError(code) + ")");
    }
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw RecordError(path.string() + ": " + what);
  }
};

// FFmpeg's free functions take the pointer's address and null it; here that clears only the
// deleter's own copy.
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
// avformat_free_context does not close the file, so that comes first. After Muxer::Close the pb is
// already null and is not closed twice; when an exception unwinds, this is what closes it.
struct OutputFree {
  void operator()(AVFormatContext* f) const {
    if (f->pb != nullptr) {
      avio_closep(&f->pb);
    }
    avformat_free_context(f);
  }
};

// Call order: AddStream for each encoder, Open, Encode as often as needed, a null frame for each
// encoder, Close. The destructor only releases, so a file without Close has no trailer.
class Muxer {
 public:
  explicit Muxer(const std::filesystem::path& path) : failing_{path} {
    AVFormatContext* context = nullptr;
    // The format is named outright, so the path may have any extension, such as a temporary one.
    failing_.Check(avformat_alloc_output_context2(&context, nullptr, "mp4", path.c_str()),
                   "cannot make an MP4 file");
    output_.reset(context);
  }

  // The encoder must be open already, because opening it produces the header data copied here. The
  // stream belongs to output_ and must not be freed by the caller.
  AVStream* AddStream(AVCodecContext* codec) {
    AVStream* stream = avformat_new_stream(output_.get(), nullptr);
    if (stream == nullptr) {
      failing_.Fail("cannot add a stream");
    }
    failing_.Check(avcodec_parameters_from_context(stream->codecpar, codec),
                   "cannot describe a stream");
    stream->time_base = codec->time_base;
    stream->sample_aspect_ratio = codec->sample_aspect_ratio;
    return stream;
  }
  // Must be asked before the encoders open: the flag makes them put their setup data in the
  // context for the file header instead of in the packets.
  bool NeedsGlobalHeader() const { return (output_->oformat->flags & AVFMT_GLOBALHEADER) != 0; }
  void Open() {
    failing_.Check(avio_open(&output_->pb, failing_.path.c_str(), AVIO_FLAG_WRITE),
                   "cannot be created");
    failing_.Check(avformat_write_header(output_.get(), nullptr), "cannot write the header");
  }
  // Sends `frame` (nullptr: the end) and writes every packet the encoder has ready.
  void Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    // The previous call drained the encoder until it asked for more, so it has room for this
    // frame.
    failing_.Check(avcodec_send_frame(codec, frame), "cannot encode");
    for (;;) {
      const int got = avcodec_receive_packet(codec, packet_.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
        return;
      }
      failing_.Check(got, "cannot encode");
      // Writing the header may replace the time base AddStream proposed. If the stream ran at
      // 1/17920, picture 70 at 1/70 would become 17920, one second in both.
      av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      // Takes over the packet's data and leaves the packet blank, ready for the next receive.
      failing_.Check(av_interleaved_write_frame(output_.get(), packet_.get()), "cannot be written");
    }
  }
  // The trailer also writes packets still queued for interleaving, so it needs the file open.
  // Closing is checked too, as buffered bytes may fail only then.
  void Close() {
    failing_.Check(av_write_trailer(output_.get()), "cannot finish the file");
    failing_.Check(avio_closep(&output_->pb), "cannot be written");
  }
  const Failing& failing() const { return failing_; }

 private:
  Failing failing_;
  std::unique_ptr<AVFormatContext, OutputFree> output_;
  std::unique_ptr<AVPacket, PacketFree> packet_{av_packet_alloc()};
};

std::unique_ptr<AVCodecContext, CodecFree> VideoCodec(const Failing& failing, bool global_header) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) {
    codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  }
  if (codec == nullptr) {
    failing.Fail("this system's libavcodec has no H.264 encoder");
  }
  std::unique_ptr<AVCodecContext, CodecFree> context(avcodec_alloc_context3(codec));
  context->width = mp4::kWidth;
  context->height = mp4::kHeight;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, mp4::kFrameRate};
  context->framerate = AVRational{mp4::kFrameRate, 1};
  // 1440 x 20/27 is about 1067, and 1067 to 800 is 4:3.
  context->sample_aspect_ratio = AVRational{20, 27};
  // Counts frames sent, not time: 140 are two seconds when every refresh changes, but longer when
  // pictures stand still.
  context->gop_size = 2 * mp4::kFrameRate;
  // swscale converts with the BT.601 matrix into the limited range: say so.
  context->colorspace = AVCOL_SPC_SMPTE170M;
  context->color_primaries = AVCOL_PRI_SMPTE170M;
  context->color_trc = AVCOL_TRC_SMPTE170M;
  context->color_range = AVCOL_RANGE_MPEG;
  if (global_header) {
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  context->thread_count = kH264Threads;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", kH264Preset, 0);
  av_dict_set(&options, "crf", kH264Quality, 0);
  const int opened = avcodec_open2(context.get(), codec, &options);
  // Options the chosen encoder does not know are left in the dictionary without an error. Freed
  // before the check, which may throw.
  av_dict_free(&options);
  failing.Check(opened, "cannot start the H.264 encoder");
  return context;
}

std::unique_ptr<AVCodecContext, CodecFree> AudioCodec(const Failing& failing, bool global_header) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) {
    failing.Fail("this system's libavcodec has no AAC encoder");
  }
  std::unique_ptr<AVCodecContext, CodecFree> context(avcodec_alloc_context3(codec));
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->sample_rate = mp4::kAudioRateHz;
  context->bit_rate = kAudioBitRate;
  // One tick is one sample, so a sound frame's timestamp is the index of its first sample.
  context->time_base = AVRational{1, mp4::kAudioRateHz};
  av_channel_layout_default(&context->ch_layout, 1);
  if (global_header) {
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  failing.Check(avcodec_open2(context.get(), codec, nullptr), "cannot start the AAC encoder");
  return context;
}

std::unique_ptr<AVFrame, FrameFree> Frame() {
  return std::unique_ptr<AVFrame, FrameFree>(av_frame_alloc());
}

}  // namespace

// Places the music on a full-length timeline at its own rate, then resamples that in one go, so
// the silence before it passes through the same filter.
std::vector<float> ShowSound48k(const ShowRecording& recording) {
  // Multiplies before dividing to keep the fraction of a second: 10,014,286 us gives 480,685
  // samples.
  const uint64_t total = recording.length_us * mp4::kAudioRateHz / 1'000'000;
  std::vector<float> out;
  if (recording.music.empty() || recording.music_rate_hz == 0) {
    out.assign(total, 0.0F);
    return out;
  }
  const uint32_t rate = recording.music_rate_hz;
  // The whole show at the music's rate: silence (128) around what the device played.
  std::vector<uint8_t> timeline(recording.length_us * rate / 1'000'000, 128);
  // At 11,000 Hz, a start at 2,500,000 us is sample 27,500. Music running past the show's end is
  // cut by the loop's second test.
  const size_t start = recording.music_start_us * rate / 1'000'000;
  for (size_t i = 0; i < recording.music.size() && start + i < timeline.size(); ++i) {
    timeline[start + i] = recording.music[i];
  }
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, mp4::kAudioRateHz, &mono,
                          AV_SAMPLE_FMT_U8, static_cast<int>(rate), 0, nullptr) < 0 ||
      swr_init(raw) < 0) {
    swr_free(&raw);
    throw RecordError("cannot resample the sound to 48 kHz");
  }
  std::unique_ptr<SwrContext, SwrFree> resampler(raw);
  // The estimate is an upper bound; the extra 1024 leave room for the flush below.
  out.resize(static_cast<size_t>(
      swr_get_out_samples(resampler.get(), static_cast<int>(timeline.size())) + 1024));
  const uint8_t* in = timeline.data();
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  int made = swr_convert(resampler.get(), &dst, static_cast<int>(out.size()), &in,
                         static_cast<int>(timeline.size()));
  if (made < 0) {
    throw RecordError("cannot resample the sound to 48 kHz");
  }
  size_t filled = static_cast<size_t>(made);
  // Null input asks for the samples the resampler's filter still holds back.
  for (;;) {
    auto* tail = reinterpret_cast<uint8_t*>(out.data() + filled);
    const int flushed =
        swr_convert(resampler.get(), &tail, static_cast<int>(out.size() - filled), nullptr, 0);
    if (flushed <= 0) {
      break;
    }
    filled += static_cast<size_t>(flushed);
  }
  out.resize(filled);
  out.resize(total, 0.0F);  // the resampler's edges: exactly the show's length
  return out;
}

void WriteMp4(const std::filesystem::path& path,
              const ShowRecording& recording,
              const VgaFonts& fonts,
              const std::function<void(uint64_t done, uint64_t total)>& progress) {
  // The libraries' own chatter would break the progress line; failures come back as codes.
  av_log_set_level(AV_LOG_ERROR);
  // Done before the file is created, so a failed resampling leaves no output behind.
  const std::vector<float> sound = ShowSound48k(recording);
  Muxer muxer(path);
  const Failing& failing = muxer.failing();
  auto video = VideoCodec(failing, muxer.NeedsGlobalHeader());
  auto audio = AudioCodec(failing, muxer.NeedsGlobalHeader());
  AVStream* video_stream = muxer.AddStream(video.get());
  AVStream* audio_stream = muxer.AddStream(audio.get());
  muxer.Open();

  // One scaler for each width the VGA's picture takes (9-dot and 8-dot cells): the monitor
  // shows both as wide.
  auto make_scaler = [&](int width) {
    std::unique_ptr<SwsContext, SwsFree> scaler(sws_getContext(
        width, VgaImage::kHeight, AV_PIX_FMT_RGB24, mp4::kWidth, mp4::kHeight, AV_PIX_FMT_YUV420P,
        // Bit-exact: the conversion must not depend on the processor's extensions.
        SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
    if (!scaler) {
      failing.Fail("cannot scale the picture");
    }
    return scaler;
  };
  const auto nine_dot_scaler = make_scaler(VgaImage::kWidth);
  const auto eight_dot_scaler = make_scaler(VgaImage::kEightDotWidth);
  auto picture = Frame();
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = mp4::kWidth;
  picture->height = mp4::kHeight;
  failing.Check(av_frame_get_buffer(picture.get(), 0), "out of memory");

  // A frame size of 0 means the encoder takes any count.
  const int audio_frame = audio->frame_size > 0 ? audio->frame_size : 1024;
  auto samples = Frame();
  samples->format = AV_SAMPLE_FMT_FLTP;
  samples->sample_rate = mp4::kAudioRateHz;
  samples->nb_samples = audio_frame;
  failing.Check(av_channel_layout_copy(&samples->ch_layout, &audio->ch_layout), "out of memory");
  failing.Check(av_frame_get_buffer(samples.get(), 0), "out of memory");
  const bool small_last = (audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;

  size_t sent = 0;  // sound samples given to the encoder
  // Sends whole frames only, unless `last`; the rest waits for a later refresh. With frames of
  // 1024, refresh 0 allows 685 samples and sends none; refresh 1 allows 1371, sends 1024 and
  // leaves 347.
  auto send_sound_up_to = [&](size_t until, bool last) {
    while (sent < until && (until - sent >= static_cast<size_t>(audio_frame) || last)) {
      // The encoder may still hold the buffer from the last send; this gives the frame a fresh one
      // in that case.
      failing.Check(av_frame_make_writable(samples.get()), "out of memory");
      const size_t count = std::min(until - sent, static_cast<size_t>(audio_frame));
      auto* data = reinterpret_cast<float*>(samples->data[0]);
      std::copy_n(sound.begin() + static_cast<std::ptrdiff_t>(sent), count, data);
      std::fill(data + count, data + audio_frame, 0.0F);
      // An encoder without the small-last-frame ability gets a full frame, its end padded with the
      // silence filled in above.
      samples->nb_samples = small_last ? static_cast<int>(count) : audio_frame;
      samples->pts = static_cast<int64_t>(sent);
      muxer.Encode(audio.get(), audio_stream, samples.get());
      sent += count;
    }
  };

  // A picture that stays is one frame that lasts (its refresh numbers are the timestamps):
  // the still message costs the encoder ten frames a second, not seventy.
  VgaImage image;
  // Drawn apart from `image`, which keeps the picture last sent so the two can be compared.
  VgaImage candidate;
  DisplayFrame drawn;
  uint64_t drawn_phase = ~uint64_t{0};
  bool drawn_once = false;
  const uint64_t frames = recording.frames.Frames();
  for (uint64_t k = 0; k < frames; ++k) {
    DisplayFrame frame = recording.frames.Frame(k);
    const uint64_t phase = k / vga_timing::kCursorFrames;
    bool changed = !drawn_once || !(frame == drawn);
    if (!changed && phase != drawn_phase) {
      // Only the blink phases moved on: a new picture only where something blinks.
      DrawVgaPicture(frame, fonts, k, candidate);
      changed = !(candidate == image);
      // Noted even when the picture came out the same, so the drawing and comparison happen once a
      // phase, not at every refresh.
      drawn_phase = phase;
    } else if (changed) {
      DrawVgaPicture(frame, fonts, k, candidate);
    }
    // The last refresh is sent too, so that the video lasts the whole show.
    if (changed || k + 1 == frames) {
      failing.Check(av_frame_make_writable(picture.get()), "out of memory");
      // When the last refresh is sent unchanged, `candidate` may hold an older picture, so `image`
      // is sent again as it is.
      if (changed) {
        std::swap(image, candidate);
      }
      const uint8_t* rows[] = {image.rgb.data()};
      const int strides[] = {image.width * 3};
      sws_scale(image.width == VgaImage::kWidth ? nine_dot_scaler.get() : eight_dot_scaler.get(),
                rows, strides, 0, VgaImage::kHeight, picture->data, picture->linesize);
      drawn = std::move(frame);
      drawn_phase = phase;
      drawn_once = true;
      picture->pts = static_cast<int64_t>(k);
      muxer.Encode(video.get(), video_stream, picture.get());
    }
    // Dividing the running total avoids drift: 70 refreshes reach exactly 48,000 samples, where
    // adding 685 each time would reach 47,950.
    send_sound_up_to(
        std::min(sound.size(), static_cast<size_t>((k + 1) * mp4::kAudioRateHz / mp4::kFrameRate)),
        false);
    if (progress) {
      progress(k + 1, frames);
    }
  }
  send_sound_up_to(sound.size(), true);
  // Both encoders hold frames back; these null frames drain them, which must happen before Close
  // writes the trailer.
  muxer.Encode(video.get(), video_stream, nullptr);
  muxer.Encode(audio.get(), audio_stream, nullptr);
  muxer.Close();
}
