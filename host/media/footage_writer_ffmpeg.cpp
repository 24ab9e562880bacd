// Video output through the ffmpeg program: RGBA frames (8-bit, or 16-bit for
// codecs that store more) go down a pipe
// to an encoder that writes a hidden file beside the output, which is
// renamed to the output name once ffmpeg has finished it without error.
#include <cstdint>
#include <utility>
#include <vector>

#include "media/child_process.h"
#include "media/file_system.h"
#include "media/footage_writer.h"

namespace qor::host {
namespace {

std::vector<std::string> EncodeCommand(const OutputRequest& request,
                                       const std::string& temporary) {
  const OutputFormat& format = request.format;
  const VideoCodec& codec = *format.codec;
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
      "-f", "rawvideo", "-pix_fmt", PipesDeep(format) ? "rgba64le" : "rgba",
      "-s", std::to_string(request.width) + "x" + std::to_string(request.height),
      "-framerate", request.fpsText, "-i", "pipe:0"};
  std::string filters;
  // 4:2:0 needs even sides: pad an odd frame by one transparent line
  // rather than scale the picture.
  if (codec.evenSize && (request.width % 2 || request.height % 2)) {
    filters = "pad=ceil(iw/2)*2:ceil(ih/2)*2";
  }
  // RGB to YCbCr with the BT.709 matrix, and the file says so, so players
  // and our own reader convert back with the same one.
  if (codec.yuv) {
    filters += (filters.empty() ? "" : ",") + std::string("scale=out_color_matrix=bt709:out_range=tv");
  }
  if (!filters.empty()) args.insert(args.end(), {"-vf", filters});
  const size_t codecArgs = args.size();
  args.insert(args.end(), codec.ffmpegArgs.begin(), codec.ffmpegArgs.end());
  if (format.depth > 8 && codec.deepPixelFormat) {
    for (size_t i = codecArgs; i + 1 < args.size(); ++i) {
      if (args[i] == "-pix_fmt") args[i + 1] = codec.deepPixelFormat;
    }
  }
  if (codec.yuv) {
    args.insert(args.end(), {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                             "bt709", "-color_range", "tv"});
  }
  if (format.muxer == "mp4" || format.muxer == "mov") {
    args.insert(args.end(), {"-movflags", "+faststart"});
  }
  args.insert(args.end(), {"-f", format.muxer, "file:" + temporary});
  return args;
}

class FfmpegWriter : public FootageWriter {
 public:
  FfmpegWriter(const OutputRequest& request, std::string temporary,
               std::unique_ptr<ChildProcess> encoder)
      : request_(request), temporary_(std::move(temporary)), encoder_(std::move(encoder)) {
    // Formats without alpha are flattened; black unless asked otherwise.
    if (!request_.format.alpha && request_.background.kind == Background::Kind::kNone) {
      request_.background.kind = Background::Kind::kColour;
    }
  }
  ~FfmpegWriter() override {
    if (!finished_) Abandon();
  }

  bool Write(const Image& frame, std::string* error) override {
    if (frame.width != request_.width || frame.height != request_.height) {
      if (error) *error = "frame size does not match the video";
      return false;
    }
    FrameBytes(frame, request_.background, &bytes_, PipesDeep(request_.format));
    if (!encoder_->WriteAll(bytes_.data(), bytes_.size())) {
      if (error) *error = "ffmpeg stopped taking frames: " + Said();
      return false;
    }
    ++frames_;
    return true;
  }

  bool Finish(std::string* error) override {
    const int status = encoder_->Wait();
    if (status != 0) {
      if (error) *error = "ffmpeg could not finish " + request_.path + ": " + Said();
      Abandon();
      return false;
    }
    if (frames_ == 0) {
      if (error) *error = "no frame was rendered";
      Abandon();
      return false;
    }
    if (!MoveInto(temporary_, request_.path, error)) {
      Abandon();
      return false;
    }
    finished_ = true;
    return true;
  }

  void Abandon() override {
    encoder_->Stop();
    RemoveFile(temporary_);
    finished_ = true;
  }

  std::string destination() const override { return request_.path; }

 private:
  std::string Said() const {
    const std::string said = encoder_->ErrorOutput();
    return said.empty() ? std::string("no message") : said;
  }

  OutputRequest request_;
  std::string temporary_;
  std::unique_ptr<ChildProcess> encoder_;
  std::vector<uint8_t> bytes_;
  long long frames_ = 0;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<FootageWriter> OpenFfmpegWriter(const OutputRequest& request,
                                                std::string* error) {
  if (!ProgramOnPath("ffmpeg")) {
    if (error) {
      *error = "writing " + request.path +
               " needs the ffmpeg program (Debian package ffmpeg), which is not on PATH; "
               "PNG frames (--output folder/) need no ffmpeg";
    }
    return nullptr;
  }
  if (!MakeFolders(FolderOf(request.path), error)) return nullptr;
  const std::string temporary = TemporarySibling(request.path, ExtensionOf(request.path));
  auto encoder = ChildProcess::Start(EncodeCommand(request, temporary),
                                     ChildProcess::Pipe::kToChild, error);
  if (!encoder) return nullptr;
  return std::make_unique<FfmpegWriter>(request, temporary, std::move(encoder));
}

}  // namespace qor::host
