// The footage readers that need no helper program: PNG stills and numbered
// PNG sequences (libpng), held stills, the demo performer, and the choice
// of reader for a path.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "media/file_system.h"
#include "media/footage.h"
#include "media/frame_pattern.h"
#include "media/image_ops.h"
#include "render/demo_performer.h"

namespace qor::host {
namespace {

// Sequences may start at any number; ffmpeg looks at 0 to 4, we look a
// little further.
constexpr long long kFirstNumbersTried = 10000;

// The demo performer's size when none is asked for.
constexpr int kDemoWidth = 1280;
constexpr int kDemoHeight = 720;

double RateOr(double requested, double fallback) { return requested > 0 ? requested : fallback; }

bool HasTransparency(const Image& picture) {
  for (size_t i = 3; i < picture.rgba.size(); i += 4) {
    if (picture.rgba[i] < 1.0f) return true;
  }
  return false;
}

std::unique_ptr<FootageReader> Fail(FootageFailure* failure, FootageError kind,
                                    const std::string& message) {
  if (failure) *failure = FootageFailure{kind, message};
  return nullptr;
}

class StillFootage : public FootageReader {
 public:
  StillFootage(const Image& picture, const FootageRequest& request,
               const std::string& description) {
    info_.kind = "still";
    info_.description = description;
    info_.sourceWidth = picture.width;
    info_.sourceHeight = picture.height;
    RenderSize(request, picture.width, picture.height, &info_.width, &info_.height);
    info_.fps = RateOr(request.fps, 30.0);
    info_.fpsText = DecimalText(info_.fps);
    info_.frameCount = request.frames >= 0 ? request.frames : request.stillFrames;
    info_.start = StartSeconds(request, info_.fps);
    picture_ = ResizeImage(picture, info_.width, info_.height);
    info_.hasAlpha = HasTransparency(picture);
    info_.depth = picture.depth;
  }

  bool Next(Image* frame, double* seconds, std::string* error) override {
    if (error) error->clear();
    if (next_ >= info_.frameCount) return false;
    *frame = picture_;
    *seconds = info_.start + next_ / info_.fps;
    ++next_;
    return true;
  }

 private:
  Image picture_;
  long long next_ = 0;
};

class PngSequenceFootage : public FootageReader {
 public:
  PngSequenceFootage(const FramePattern& pattern, long long first, long long last,
                     const Image& firstPicture, const FootageRequest& request,
                     const std::string& path)
      : pattern_(pattern) {
    info_.kind = "PNG sequence";
    info_.sourceWidth = firstPicture.width;
    info_.sourceHeight = firstPicture.height;
    RenderSize(request, firstPicture.width, firstPicture.height, &info_.width, &info_.height);
    info_.fps = RateOr(request.fps, 30.0);
    info_.fpsText = DecimalText(info_.fps);
    info_.start = StartSeconds(request, info_.fps);
    const long long skipped = std::llround(info_.start * info_.fps);
    next_ = first + skipped;
    info_.frameCount = FramesLeft(last - first + 1, skipped, request.frames);
    end_ = next_ + info_.frameCount;
    info_.description = path + ", frames " + std::to_string(first) + " to " +
                        std::to_string(last);
    info_.hasAlpha = HasTransparency(firstPicture);
    info_.depth = firstPicture.depth;
  }

  bool Next(Image* frame, double* seconds, std::string* error) override {
    if (error) error->clear();
    if (next_ >= end_) return false;
    Image picture;
    if (!ReadPng(pattern_.Name(next_), &picture, error)) return false;
    *frame = ResizeImage(picture, info_.width, info_.height);
    *seconds = info_.start + delivered_ / info_.fps;
    ++next_;
    ++delivered_;
    return true;
  }

 private:
  FramePattern pattern_;
  long long next_ = 0;
  long long end_ = 0;
  long long delivered_ = 0;
};

class DemoFootage : public FootageReader {
 public:
  DemoFootage(const FootageRequest& request, bool still) : still_(still) {
    info_.kind = "demo performer";
    info_.description = "the built-in demo performer";
    info_.sourceWidth = kDemoWidth;
    info_.sourceHeight = kDemoHeight;
    RenderSize(request, info_.sourceWidth, info_.sourceHeight, &info_.width, &info_.height);
    info_.fps = RateOr(request.fps, 30.0);
    info_.fpsText = DecimalText(info_.fps);
    info_.frameCount = request.frames >= 0 ? request.frames : 120;
    info_.hasAlpha = true;
    info_.start = StartSeconds(request, info_.fps);
  }

  bool Next(Image* frame, double* seconds, std::string* error) override {
    if (error) error->clear();
    if (next_ >= info_.frameCount) return false;
    const double time = info_.start + next_ / info_.fps;
    *frame = RenderDemoPerformer(still_ ? info_.start : time, info_.width, info_.height);
    *seconds = time;
    ++next_;
    return true;
  }

 private:
  bool still_;
  long long next_ = 0;
};

std::unique_ptr<FootageReader> OpenPngSequence(const FramePattern& pattern,
                                               const FootageRequest& request,
                                               FootageFailure* failure) {
  long long first = -1;
  for (long long n = 0; n < kFirstNumbersTried && first < 0; ++n) {
    if (FileExists(pattern.Name(n))) first = n;
  }
  if (first < 0) {
    return Fail(failure, FootageError::kMissing,
                "no frames of " + request.path + " (looked for " + pattern.Name(0) + " to " +
                    pattern.Name(kFirstNumbersTried - 1) + ")");
  }
  long long last = first;
  while (FileExists(pattern.Name(last + 1))) ++last;
  Image picture;
  std::string error;
  if (!FileReadable(pattern.Name(first))) {
    return Fail(failure, FootageError::kMissing, "cannot read " + pattern.Name(first));
  }
  if (!ReadPng(pattern.Name(first), &picture, &error)) {
    return Fail(failure, FootageError::kUnreadable, error);
  }
  int width = 0, height = 0;
  if (!RenderSize(request, picture.width, picture.height, &width, &height, failure)) {
    return nullptr;
  }
  return std::make_unique<PngSequenceFootage>(pattern, first, last, picture, request,
                                              request.path);
}

}  // namespace

std::string DecimalText(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.10g", value);
  return text;
}

long long FramesLeft(long long available, long long skipped, long long wanted) {
  long long left = available < 0 ? -1 : std::max(0LL, available - skipped);
  if (wanted >= 0 && (left < 0 || wanted < left)) left = wanted;
  return left;
}

double StartSeconds(const FootageRequest& request, double fps) {
  if (request.firstFrame >= 0 && fps > 0) return request.firstFrame / fps;
  return std::max(0.0, request.start);
}

bool RenderSize(const FootageRequest& request, int sourceWidth, int sourceHeight, int* width,
                int* height, FootageFailure* failure) {
  double w = request.width, h = request.height;
  if (request.width <= 0 || request.height <= 0) {
    const double scale = request.scale > 0 ? request.scale : 1.0;
    w = std::max(1.0, std::round(sourceWidth * scale));
    h = std::max(1.0, std::round(sourceHeight * scale));
  }
  const bool fits = w <= kMaxFootageSide && h <= kMaxFootageSide;
  *width = static_cast<int>(std::min<double>(w, kMaxFootageSide));
  *height = static_cast<int>(std::min<double>(h, kMaxFootageSide));
  if (!fits && failure) {
    *failure = FootageFailure{FootageError::kUnsupported,
                              (request.path.empty() ? "the demo performer" : request.path) +
                                  ": frames of " + DecimalText(w) + "x" +
                                  DecimalText(h) + " are larger than the " +
                                  std::to_string(kMaxFootageSide) +
                                  " pixels a side qor_render renders"};
  }
  return fits;
}

std::unique_ptr<FootageReader> MakeStillFootage(const Image& picture,
                                                const FootageRequest& request,
                                                const std::string& description,
                                                FootageFailure* failure) {
  int width = 0, height = 0;
  if (!RenderSize(request, picture.width, picture.height, &width, &height, failure)) {
    return nullptr;
  }
  return std::make_unique<StillFootage>(picture, request, description);
}

std::unique_ptr<FootageReader> OpenDemoFootage(const FootageRequest& request, bool still,
                                               FootageFailure* failure) {
  int width = 0, height = 0;
  if (!RenderSize(request, kDemoWidth, kDemoHeight, &width, &height, failure)) return nullptr;
  return std::make_unique<DemoFootage>(request, still);
}

std::unique_ptr<FootageReader> OpenFootage(const FootageRequest& request,
                                           FootageFailure* failure) {
  if (request.path.empty()) return Fail(failure, FootageError::kMissing, "no input given");
  // A file that exists is read as it is, even with a '%' in its name.
  FramePattern pattern;
  std::string patternError;
  if (!FileExists(request.path)) {
    if (ParseFramePattern(request.path, &pattern, &patternError)) {
      if (ExtensionOf(request.path) != "png") {
        return Fail(failure, FootageError::kUnsupported,
                    "numbered sequences are read as PNG files; " + request.path +
                        " is not a .png pattern");
      }
      return OpenPngSequence(pattern, request, failure);
    }
    if (!patternError.empty()) {
      return Fail(failure, FootageError::kMissing, request.path + ": " + patternError);
    }
    return Fail(failure, FootageError::kMissing, "no such file: " + request.path);
  }
  if (!FileReadable(request.path)) {
    return Fail(failure, FootageError::kMissing, "cannot read " + request.path);
  }
  if (ExtensionOf(request.path) == "png") {
    Image picture;
    std::string error;
    if (!ReadPng(request.path, &picture, &error)) {
      return Fail(failure, FootageError::kUnreadable, error);
    }
    return MakeStillFootage(picture, request, request.path + ": PNG picture", failure);
  }
  return OpenFfmpegFootage(request, failure);
}

}  // namespace qor::host
