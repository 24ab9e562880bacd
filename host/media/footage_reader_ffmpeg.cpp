// Video files, animated GIFs and stills other than PNG, decoded by the ffmpeg
// program: ffprobe says what the file holds, then ffmpeg sends RGBA frames
// at the render size and rate through a pipe, 8 bits a channel, or 16 for
// deeper sources (10/12-bit ProRes 4444, 16-bit FFV1 or PNG). Straight alpha
// from the file becomes premultiplied, as a host would send it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "media/child_process.h"
#include "media/footage.h"

namespace qor::host {
namespace {

using Fields = std::map<std::string, std::string>;


std::unique_ptr<FootageReader> Fail(FootageFailure* failure, FootageError kind,
                                    const std::string& message) {
  if (failure) *failure = FootageFailure{kind, message};
  return nullptr;
}

// "file:" keeps a name that starts with '-' or looks like a URL a file name.
std::string FileUrl(const std::string& path) { return "file:" + path; }

// ffprobe's "flat" output: key="value" lines.
Fields ParseFlat(const std::string& text) {
  Fields fields;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      fields[line.substr(0, eq)] = value;
    }
    start = end + 1;
  }
  return fields;
}

std::string Field(const Fields& fields, const std::string& key) {
  const auto found = fields.find(key);
  return found == fields.end() ? std::string() : found->second;
}

// "30000/1001" or "25"; 0 for "0/0", "N/A" and the like.
double ParseRate(const std::string& text) {
  const size_t slash = text.find('/');
  const double num = std::atof(text.substr(0, slash).c_str());
  const double den = slash == std::string::npos ? 1.0 : std::atof(text.substr(slash + 1).c_str());
  if (!(num > 0) || !(den > 0)) return 0.0;
  const double rate = num / den;
  return std::isfinite(rate) && rate < 10000 ? rate : 0.0;
}

bool PixelFormatHasAlpha(const std::string& format) {
  static const char* const kAlpha[] = {"yuva", "gbrap", "rgba", "bgra", "argb",
                                       "abgr", "ya8",   "ya16", "pal8"};
  for (const char* marker : kAlpha) {
    if (format.find(marker) != std::string::npos) return true;
  }
  return false;
}

// Bits per channel of an ffmpeg pixel format: "yuva444p10le" 10, "rgba64be"
// and "rgb48le" 16, "gbrap12le" 12; "yuv420p", "bgra", "pal8", "rgb24",
// "rgb565le" and "nv12" (whose numbers are not depths) 8; "p210le" and
// "xv30le" 10.
int PixelFormatDepth(const std::string& format) {
  for (const char* wide : {"64", "48", "f16", "f32"}) {
    if (format.find(wide) != std::string::npos) return 16;
  }
  if (format.compare(0, 2, "nv") == 0 && format.compare(0, 4, "nv20") != 0) return 8;
  std::string stem = format;
  if (stem.size() > 2 && (stem.compare(stem.size() - 2, 2, "le") == 0 ||
                          stem.compare(stem.size() - 2, 2, "be") == 0)) {
    stem.resize(stem.size() - 2);
  }
  size_t digits = stem.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(stem[digits - 1]))) --digits;
  int bits = std::atoi(stem.c_str() + digits);
  if (bits > 100) {
    bits %= 100;  // "p210", "p416", "y210": the chroma layout, then the depth
  } else if (bits == 30 || bits == 36) {
    bits /= 3;  // "xv30", "xv36": three channels packed in one word
  }
  return bits > 8 && bits <= 16 ? bits : 8;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// ffmpeg's messages for a stream it cannot decode.
bool SaysUnsupported(const std::string& text) {
  return (Contains(text, "Decoder") && Contains(text, "not found")) ||
         Contains(text, "unsupported codec") || Contains(text, "Unsupported codec") ||
         Contains(text, "no decoder");
}

// Reads W x H RGBA frames (straight alpha, top row first) from ffmpeg, as
// bytes or, for a deep source, as little-endian 16-bit words.
class FfmpegFootage : public FootageReader {
 public:
  // limit: the frames asked for (-1: to the end). info.frameCount may be an
  // estimate from the duration, so it only feeds the progress line.
  FfmpegFootage(std::unique_ptr<ChildProcess> decoder, FootageInfo info, long long limit)
      : decoder_(std::move(decoder)), limit_(limit) {
    info_ = std::move(info);
    sampleBytes_ = info_.depth > 8 ? 2 : 1;
    bytes_.resize(static_cast<size_t>(info_.width) * info_.height * 4 * sampleBytes_);
  }

  // Reads one frame into bytes_; false at the end or on failure.
  bool ReadFrame(std::string* error) {
    if (error) error->clear();
    if (!decoder_) return false;
    const size_t got = decoder_->ReadFull(bytes_.data(), bytes_.size());
    if (got == bytes_.size()) return true;
    const int status = decoder_->Wait();
    if ((got != 0 || status != 0) && error) {
      const std::string said = decoder_->ErrorOutput();
      *error = "ffmpeg stopped decoding after " + std::to_string(delivered_) + " frame(s)" +
               (said.empty() ? std::string() : ": " + said);
    }
    ended_ = true;
    return false;
  }

  bool Next(Image* frame, double* seconds, std::string* error) override {
    if (error) error->clear();
    if (limit_ >= 0 && delivered_ >= limit_) return false;
    if (!prefetched_ && (ended_ || !ReadFrame(error))) return false;
    prefetched_ = false;
    Image picture(info_.width, info_.height);
    picture.depth = sampleBytes_ == 2 ? 16 : 8;
    const size_t row = static_cast<size_t>(info_.width) * 4;
    for (int y = 0; y < info_.height; ++y) {
      // ffmpeg sends the top row first; host pictures start at the bottom.
      const uint8_t* in = &bytes_[row * sampleBytes_ * (info_.height - 1 - y)];
      float* out = picture.at(0, y);
      for (size_t i = 0; i < row; i += 4) {
        float v[4];
        for (size_t c = 0; c < 4; ++c) {
          v[c] = sampleBytes_ == 2
                     ? static_cast<float>(in[2 * (i + c)] | (in[2 * (i + c) + 1] << 8)) / 65535.0f
                     : in[i + c] / 255.0f;
        }
        for (int c = 0; c < 3; ++c) out[i + c] = v[c] * v[3];
        out[i + 3] = v[3];
      }
    }
    *frame = std::move(picture);
    *seconds = info_.start + delivered_ / info_.fps;
    ++delivered_;
    return true;
  }

  void MarkPrefetched() { prefetched_ = true; }
  ChildProcess* decoder() { return decoder_.get(); }

 private:
  std::unique_ptr<ChildProcess> decoder_;
  long long limit_;
  size_t sampleBytes_ = 1;
  std::vector<uint8_t> bytes_;
  long long delivered_ = 0;
  bool prefetched_ = false;
  bool ended_ = false;
};

std::vector<std::string> DecodeCommand(const FootageRequest& request, const Fields& stream,
                                       const FootageInfo& info, bool still, long long limit) {
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"};
  // A quarter frame early, so the frame that starts exactly there is not
  // lost to rounding; the fps filter puts it on the first output frame.
  const double seek = info.start - 0.25 / info.fps;
  if (!still && seek > 0) args.insert(args.end(), {"-ss", DecimalText(seek)});
  // ffmpeg's own VP8/VP9 decoders drop the alpha that WebM keeps beside the
  // picture; libvpx's decoders read it.
  const std::string codec = Field(stream, "streams_stream_0_codec_name");
  if (Field(stream, "streams_stream_0_tags_alpha_mode") == "1") {
    if (codec == "vp9") args.insert(args.end(), {"-c:v", "libvpx-vp9"});
    if (codec == "vp8") args.insert(args.end(), {"-c:v", "libvpx"});
  }
  args.insert(args.end(), {"-i", FileUrl(request.path), "-map", "0:v:0", "-an", "-sn", "-dn"});
  std::string filters;
  if (!still) filters = "fps=" + info.fpsText + ",";
  filters += "scale=" + std::to_string(info.width) + ":" + std::to_string(info.height) +
             ":flags=bicubic,format=" + std::string(info.depth > 8 ? "rgba64le" : "rgba");
  args.insert(args.end(), {"-vf", filters});
  if (still) {
    args.insert(args.end(), {"-frames:v", "1"});
  } else if (limit >= 0) {
    args.insert(args.end(), {"-frames:v", std::to_string(limit)});
  }
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", info.depth > 8 ? "rgba64le" : "rgba",
                           "pipe:1"});
  return args;
}

}  // namespace

std::unique_ptr<FootageReader> OpenFfmpegFootage(const FootageRequest& request,
                                                 FootageFailure* failure) {
  if (!ProgramOnPath("ffmpeg") || !ProgramOnPath("ffprobe")) {
    return Fail(failure, FootageError::kNoFfmpeg,
                "reading " + request.path +
                    " needs the ffmpeg and ffprobe programs (Debian package ffmpeg), which are "
                    "not on PATH");
  }
  std::string output, error;
  const std::vector<std::string> probe = {
      "ffprobe", "-hide_banner", "-loglevel", "error", "-select_streams", "v:0",
      "-show_entries",
      "stream=codec_name,codec_tag_string,width,height,pix_fmt,avg_frame_rate,r_frame_rate,"
      "nb_frames,duration:stream_tags=alpha_mode:format=format_name,duration",
      "-of", "flat=s=_", "-i", FileUrl(request.path)};
  if (!RunForOutput(probe, &output, &error)) {
    return Fail(failure, SaysUnsupported(error) ? FootageError::kUnsupported
                                                : FootageError::kUnreadable,
                request.path + " is not a picture or video ffmpeg can read (" + error + ")");
  }
  const Fields fields = ParseFlat(output);
  const std::string format = Field(fields, "format_format_name");
  const std::string codec = Field(fields, "streams_stream_0_codec_name");
  const std::string pixelFormat = Field(fields, "streams_stream_0_pix_fmt");
  const int sourceWidth = std::atoi(Field(fields, "streams_stream_0_width").c_str());
  const int sourceHeight = std::atoi(Field(fields, "streams_stream_0_height").c_str());
  if (fields.find("streams_stream_0_codec_name") == fields.end() &&
      fields.find("streams_stream_0_width") == fields.end()) {
    return Fail(failure, FootageError::kUnsupported,
                request.path + " has no video stream (format " + format + ")");
  }
  if (codec.empty() || codec == "none" || codec == "unknown" || pixelFormat.empty() ||
      pixelFormat == "unknown" || sourceWidth <= 0 || sourceHeight <= 0) {
    const std::string tag = Field(fields, "streams_stream_0_codec_tag_string");
    return Fail(failure, FootageError::kUnsupported,
                request.path + ": unsupported video codec" +
                    (codec.empty() || codec == "none" || codec == "unknown" ? std::string()
                                                                             : " " + codec) +
                    (tag.empty() || tag == "[0][0][0][0]" ? std::string() : " (tag " + tag + ")") +
                    "; ffmpeg has no decoder for it");
  }

  const bool still = format == "image2" ||
                     (format.size() > 5 && format.compare(format.size() - 5, 5, "_pipe") == 0);
  FootageInfo info;
  info.kind = still ? "still" : "video";
  info.sourceWidth = sourceWidth;
  info.sourceHeight = sourceHeight;
  info.hasAlpha = PixelFormatHasAlpha(pixelFormat) ||
                  Field(fields, "streams_stream_0_tags_alpha_mode") == "1";
  info.depth = PixelFormatDepth(pixelFormat);
  info.description = request.path + ": " + codec + " (" + pixelFormat + ") in " + format;
  if (still) {
    info.width = sourceWidth;
    info.height = sourceHeight;
  } else {
    if (!RenderSize(request, sourceWidth, sourceHeight, &info.width, &info.height, failure)) {
      return nullptr;
    }
    std::string rateText = Field(fields, "streams_stream_0_avg_frame_rate");
    if (ParseRate(rateText) <= 0) rateText = Field(fields, "streams_stream_0_r_frame_rate");
    if (ParseRate(rateText) <= 0) rateText = "25";
    const double sourceRate = ParseRate(rateText);
    info.fps = request.fps > 0 ? request.fps : sourceRate;
    info.fpsText = request.fps > 0 ? DecimalText(request.fps) : rateText;
    // The frame count comes from the container when it has one and the rate
    // is the source's; otherwise from the duration.
    long long available = -1;
    const long long counted = std::atoll(Field(fields, "streams_stream_0_nb_frames").c_str());
    double duration = std::atof(Field(fields, "streams_stream_0_duration").c_str());
    if (!(duration > 0)) duration = std::atof(Field(fields, "format_duration").c_str());
    if (counted > 0 && request.fps <= 0) {
      available = counted;
    } else if (duration > 0) {
      available = std::llround(duration * info.fps);
    }
    info.start = StartSeconds(request, info.fps);
    const long long skipped = std::llround(info.start * info.fps);
    info.frameCount = FramesLeft(available, skipped, request.frames);
  }

  // A still is decoded at its own size and resized afterwards.
  if (still && (info.width > kMaxFootageSide || info.height > kMaxFootageSide)) {
    return Fail(failure, FootageError::kUnsupported,
                request.path + " is larger than " + std::to_string(kMaxFootageSide) +
                    " pixels a side");
  }
  const long long limit = still ? 1 : request.frames;
  auto decoder = ChildProcess::Start(DecodeCommand(request, fields, info, still, limit),
                                     ChildProcess::Pipe::kFromChild, &error);
  if (!decoder) return Fail(failure, FootageError::kNoFfmpeg, error);
  auto reader = std::make_unique<FfmpegFootage>(std::move(decoder), info, limit);
  // The first frame shows at once whether ffmpeg can decode the stream.
  if (!reader->ReadFrame(&error)) {
    const std::string said = reader->decoder()->ErrorOutput();
    if (error.empty()) {
      error = info.start > 0 ? "no frames after " + DecimalText(info.start) +
                                   " s: the input ends before that"
                             : "ffmpeg gave no frames";
    }
    return Fail(failure, SaysUnsupported(said) ? FootageError::kUnsupported
                                               : FootageError::kUnreadable,
                request.path + ": " + error);
  } else {
    reader->MarkPrefetched();
  }
  if (!still) return reader;

  Image picture;
  double unused = 0;
  reader->Next(&picture, &unused, &error);
  return MakeStillFootage(picture, request, info.description, failure);
}

}  // namespace qor::host
