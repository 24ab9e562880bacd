// Input footage for qor_render: a video file or animated GIF (decoded by the
// ffmpeg program), a still picture, a numbered PNG sequence or the built-in
// demo performer, delivered frame by frame as premultiplied pictures at the
// render size, each with the host time it is shown at.
#pragma once

#include <memory>
#include <string>

#include "media/image.h"

namespace qor::host {

// Why footage could not be opened or read, so the caller can pick an exit code.
enum class FootageError {
  kNone,
  kMissing,      // no such file, or it cannot be read
  kUnreadable,   // a file that is not a picture or video we can decode
  kUnsupported,  // a video whose codec (or stream kind) we cannot decode
  kNoFfmpeg,     // the footage needs the ffmpeg program, which is not there
};

struct FootageFailure {
  FootageError kind = FootageError::kNone;
  std::string message;
};

struct FootageRequest {
  std::string path;
  // Render size; 0 x 0 means the footage's own size times scale.
  int width = 0;
  int height = 0;
  double scale = 1.0;
  double fps = 0.0;          // 0: the footage's own rate (30 for stills and sequences)
  double start = 0.0;        // seconds into the footage; host time starts here
  long long firstFrame = -1;  // when >= 0, start at this frame instead (at the render rate)
  long long frames = -1;     // at most this many frames; -1: to the end
  long long stillFrames = 120;  // how long a still picture plays, in frames
};

struct FootageInfo {
  std::string kind;         // "video", "still", "PNG sequence", "demo performer"
  std::string description;  // what the source is, for the summary
  int sourceWidth = 0;
  int sourceHeight = 0;
  int width = 0;   // render size: every frame comes at this size
  int height = 0;
  double fps = 30.0;
  std::string fpsText = "30";  // the rate as ffmpeg should read it, e.g. "30000/1001"
  long long frameCount = -1;   // frames to come (an estimate for some videos), -1: unknown
  bool hasAlpha = false;
  // Bits per channel of the source (8, 10, 12, 16); above 8 the frames come
  // with depth 16, so an RGBA32F framebuffer keeps the steps.
  int depth = 8;
  double start = 0.0;
};

class FootageReader {
 public:
  virtual ~FootageReader() = default;
  const FootageInfo& info() const { return info_; }
  // The next frame and its host time. False at the end (with *error empty)
  // and on failure (with *error saying why).
  virtual bool Next(Image* frame, double* seconds, std::string* error) = 0;

 protected:
  FootageInfo info_;
};

// Opens a clip, a still, a PNG sequence (a path with %d or %0Nd) or any
// other picture or video that ffmpeg reads; null with *failure filled when
// it cannot.
std::unique_ptr<FootageReader> OpenFootage(const FootageRequest& request,
                                           FootageFailure* failure);

// The built-in demo performer at the request's size (1280x720 when none is
// given), rate (30 when none), start and frame count (120 when none);
// frozen at the start time when still is set. Null, with *failure filled,
// for a size beyond kMaxFootageSide.
std::unique_ptr<FootageReader> OpenDemoFootage(const FootageRequest& request, bool still,
                                               FootageFailure* failure);

// No GL 4.1 driver need render more a side; larger sizes are refused before
// anything is allocated.
constexpr int kMaxFootageSide = 16384;

// The render size for a source of the given size: the request's size, or
// the source size times the request's scale (at least 1 x 1). False, with
// *failure filled, when it would exceed kMaxFootageSide.
bool RenderSize(const FootageRequest& request, int sourceWidth, int sourceHeight, int* width,
                int* height, FootageFailure* failure = nullptr);

// Where the footage starts, in seconds, at the given rate: the request's
// first frame when it names one, else its start time.
double StartSeconds(const FootageRequest& request, double fps);

// For the readers: a number as ffmpeg reads it ("29.97"), and how many
// frames to deliver of `available` (-1: unknown) after `skipped`, at most
// `wanted` (-1: all).
std::string DecimalText(double value);
long long FramesLeft(long long available, long long skipped, long long wanted);

// For the readers: one picture shown for request.stillFrames frames.
std::unique_ptr<FootageReader> MakeStillFootage(const Image& picture,
                                                const FootageRequest& request,
                                                const std::string& description,
                                                FootageFailure* failure);

// Video files, GIFs and stills other than PNG, through the ffmpeg program
// (footage_reader_ffmpeg.cpp; on Windows it fails with kNoFfmpeg).
std::unique_ptr<FootageReader> OpenFfmpegFootage(const FootageRequest& request,
                                                 FootageFailure* failure);

}  // namespace qor::host
