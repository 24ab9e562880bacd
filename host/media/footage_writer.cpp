// The output formats qor_render offers, the choice of one from the output
// path, and the PNG writers (libpng), which need no helper program.
#include "media/footage_writer.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "media/file_system.h"

namespace qor::host {
namespace {

// H.264 as yuv420p has no alpha plane, 8 bits and no deep pixel format, so StoredDepth gives 0 for
// --depth 16 and ChooseOutputDepth refuses that depth.
const VideoCodec kH264 = {"h264", "H.264",
                          {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt",
                           "yuv420p"},
                          false, true, true, 8, nullptr};
// With bits 10 and no deep pixel format, StoredDepth returns 10 at either --depth, so PipesDeep is
// true and frames reach ProRes as 16-bit words even for --depth 8.
const VideoCodec kProRes = {"prores", "ProRes 4444",
                            {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt",
                             "yuva444p10le", "-vendor", "apl0"},
                            true, false, true, 10, nullptr};
// The deep pixel format lets --depth 16 store 16 bits; at --depth 8 the rgba arguments apply and 8
// bits are stored.
const VideoCodec kPng = {"png", "PNG", {"-c:v", "png", "-pix_fmt", "rgba"}, true, false, false,
                         8, "rgba64be"};
const VideoCodec kQtrle = {"qtrle", "QuickTime Animation", {"-c:v", "qtrle", "-pix_fmt", "argb"},
                           true, false, false, 8, nullptr};
const VideoCodec kVp9 = {"vp9", "VP9",
                         {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-crf", "30", "-b:v", "0",
                          "-row-mt", "1"},
                         true, true, true, 8, nullptr};
// At --depth 16 the deep pixel format gives StoredDepth 16; otherwise bgra keeps 8 bits.
const VideoCodec kFfv1 = {"ffv1", "FFV1 (lossless)", {"-c:v", "ffv1", "-pix_fmt", "bgra"}, true,
                          false, false, 8, "gbrap16le"};
// Palette made per clip; one bit of alpha is not worth keeping.
const VideoCodec kGif = {"gif", "GIF",
                         {"-filter_complex", "split[a][b];[a]palettegen[p];[b][p]paletteuse",
                          "-loop", "0"},
                         false, false, false, 8, nullptr};

// One output file kind: muxer is copied into OutputFormat, label builds the format's label, and
// the order of codecs is the order --codec names are listed in messages.
struct Container {
  const char* extension;
  const char* muxer;
  const char* label;
  std::vector<const VideoCodec*> codecs;  // the first is the default
};

// Built once on first use; m4v repeats mp4 and OutputFormatsHelp leaves it out.
const std::vector<Container>& Containers() {
  static const std::vector<Container> containers = {
      {"mp4", "mp4", "MP4", {&kH264}},
      {"m4v", "mp4", "MP4", {&kH264}},
      {"mov", "mov", "MOV", {&kProRes, &kPng, &kQtrle, &kH264}},
      {"webm", "webm", "WebM", {&kVp9}},
      {"mkv", "matroska", "Matroska", {&kFfv1, &kH264, &kVp9, &kProRes, &kPng}},
      {"gif", "gif", "GIF", {&kGif}},
  };
  return containers;
}

// Comma-separated codec names in container order, e.g. "prores, png, qtrle, h264" for .mov, for
// error and help text.
std::string CodecNames(const Container& container) {
  std::string names;
  for (const VideoCodec* codec : container.codecs) {
    names += (names.empty() ? "" : ", ") + std::string(codec->name);
  }
  return names;
}

// Both '/' and '\\' count, so "out/" and "out\\" both ask for a folder of frames.
bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// PNG frames, written into a temporary folder and moved into place at the end.
class PngFramesWriter : public FootageWriter {
 public:
  // folderExisted picks how Finish works: a file-by-file move when the folder existed, else one
  // rename of the temporary folder.
  PngFramesWriter(const OutputRequest& request, std::string folder, std::string temporary,
                  bool folderExisted)
      : request_(request),
        folder_(std::move(folder)),
        temporary_(std::move(temporary)),
        folderExisted_(folderExisted) {}
  // A writer dropped before a successful Finish or Abandon removes its partial frames.
  ~PngFramesWriter() override {
    if (!finished_) Abandon();
  }

  bool Write(const Image& frame, std::string* error) override {
    // The index is the count of frames written so far, so frames are numbered from 0 in order; a
    // failed write adds no name, and the next attempt reuses its index.
    const std::string name = request_.format.pattern.Name(static_cast<long long>(names_.size()));
    if (!WritePng(temporary_ + "/" + name, Flatten(frame, request_.background), error,
                  request_.format.depth)) {
      return false;
    }
    names_.push_back(name);
    return true;
  }

  bool Finish(std::string* error) override {
    // On any failure finished_ stays false, so the destructor still runs Abandon.
    if (!folderExisted_) {
      // One rename puts the whole folder in place.
      if (!MoveInto(temporary_, folder_, error)) return false;
    } else {
      for (const std::string& name : names_) {
        if (!MoveInto(temporary_ + "/" + name, folder_ + "/" + name, error)) return false;
      }
      RemoveEmptyFolder(temporary_);
    }
    finished_ = true;
    return true;
  }

  void Abandon() override {
    // Only files this writer made are removed, and the folder only if it ends up empty; finished_
    // stops the destructor from repeating this.
    for (const std::string& name : names_) RemoveFile(temporary_ + "/" + name);
    RemoveEmptyFolder(temporary_);
    names_.clear();
    finished_ = true;
  }

  // Shows the first and, for two or more frames, the last name; only the first carries the folder
  // prefix.
  std::string destination() const override {
    return folder_ + "/" + request_.format.pattern.Name(0) +
           (names_.size() > 1 ? " .. " + request_.format.pattern.Name(
                                             static_cast<long long>(names_.size()) - 1)
                              : std::string());
  }

 private:
  OutputRequest request_;
  std::string folder_;
  std::string temporary_;
  bool folderExisted_;
  // File names in write order; the position of each is its frame index.
  std::vector<std::string> names_;
  bool finished_ = false;
};

// One PNG picture, for a one-frame render.
class PngSingleWriter : public FootageWriter {
 public:
  // The picture is written beside the target and moved there only in Finish.
  explicit PngSingleWriter(const OutputRequest& request)
      : request_(request), temporary_(TemporarySibling(request.path, "png")) {}
  ~PngSingleWriter() override {
    if (!finished_) Abandon();
  }

  bool Write(const Image& frame, std::string* error) override {
    // A single-picture output takes just one frame; a second Write fails without touching the
    // first.
    if (written_) {
      if (error) {
        *error = request_.path + " holds one picture; for more frames give a folder (out/) or a "
                                 "pattern (out/frame_%04d.png)";
      }
      return false;
    }
    // A failed write leaves written_ false, so Finish reports that no frame was rendered.
    written_ = WritePng(temporary_, Flatten(frame, request_.background), error,
                        request_.format.depth);
    return written_;
  }

  bool Finish(std::string* error) override {
    // finished_ stays false here, so the destructor removes whatever temporary file exists.
    if (!written_) {
      if (error) *error = "no frame was rendered";
      return false;
    }
    if (!MoveInto(temporary_, request_.path, error)) return false;
    finished_ = true;
    return true;
  }

  void Abandon() override {
    RemoveFile(temporary_);
    finished_ = true;
  }

  std::string destination() const override { return request_.path; }

 private:
  OutputRequest request_;
  std::string temporary_;
  bool written_ = false;
  bool finished_ = false;
};

// A value 0..1 as an integer 0..top; NaN becomes 0.
uint32_t ToLevel(float v, uint32_t top) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return top;
  return static_cast<uint32_t>(std::lround(v * static_cast<float>(top)));
}

}  // namespace

// Checks run in a fixed order: folder (trailing separator or existing folder), numbered pattern,
// malformed pattern, single .png, then the container table; "out/" becomes PNG frames in "out"
// named by frame_%04d.png.
bool ChooseOutputFormat(const std::string& path, const std::string& codec, OutputFormat* format,
                        std::string* error) {
  OutputFormat result;
  const std::string ext = ExtensionOf(path);
  std::string patternError;
  if (EndsWithSeparator(path) || FolderExists(path)) {
    result.kind = OutputKind::kPngFrames;
    result.folder = path;
    while (result.folder.size() > 1 && EndsWithSeparator(result.folder)) result.folder.pop_back();
    ParseFramePattern("frame_%04d.png", &result.pattern, nullptr);
    result.label = "PNG frames";
  } else if (ParseFramePattern(NameOf(path), &result.pattern, &patternError)) {
    if (ext != "png") {
      if (error) *error = "numbered frames are written as PNG files: give a .png pattern";
      return false;
    }
    result.kind = OutputKind::kPngFrames;
    result.folder = FolderOf(path);
    result.label = "PNG frames";
  } else if (!patternError.empty()) {
    if (error) *error = "--output " + path + ": " + patternError;
    return false;
  } else if (ext == "png") {
    result.kind = OutputKind::kPngSingle;
    result.label = "PNG picture";
  } else {
    const Container* container = nullptr;
    for (const Container& candidate : Containers()) {
      if (ext == candidate.extension) container = &candidate;
    }
    if (!container) {
      if (error) {
        *error = "--output " + path + ": unknown kind of file \"." + ext + "\"; " +
                 OutputFormatsHelp();
      }
      return false;
    }
    result.kind = OutputKind::kVideo;
    result.muxer = container->muxer;
    // The first codec is the default; --codec must name one the container lists, e.g. .mkv with
    // vp9 picks VP9, while .mp4 with vp9 fails with "it takes h264".
    result.codec = container->codecs.front();
    if (!codec.empty()) {
      result.codec = nullptr;
      for (const VideoCodec* candidate : container->codecs) {
        if (codec == candidate->name) result.codec = candidate;
      }
      if (!result.codec) {
        if (error) {
          *error = "--codec " + codec + " cannot go into ." + ext + "; it takes " +
                   CodecNames(*container);
        }
        return false;
      }
    }
    result.label = std::string(result.codec->label) + " in " + container->label;
  }
  // Reached for PNG kinds only, since a video kind with a codec already returned above or passed.
  if (!codec.empty() && result.kind != OutputKind::kVideo) {
    if (error) *error = "--codec is for video files, not PNG output";
    return false;
  }
  // PNG outputs always keep alpha; a video keeps it only if its codec does.
  result.alpha = result.kind != OutputKind::kVideo || result.codec->alpha;
  if (format) *format = std::move(result);
  return true;
}

std::string OutputFormatsHelp() {
  std::string text = "outputs: a folder/ or name_%04d.png (PNG frames), name.png (one frame)";
  for (const Container& container : Containers()) {
    if (std::string(container.extension) == "m4v") continue;
    text += std::string(", .") + container.extension + " (" + CodecNames(container) + ")";
  }
  return text;
}

// Bits a channel that end up stored, 0 when the request cannot be met: PNG kinds keep the
// requested depth; FFV1 at 16 gives 16, ProRes gives 10 at any depth, H.264 gives 8 at 8 and 0 at
// 16.
int StoredDepth(const OutputFormat& format) {
  if (format.kind != OutputKind::kVideo) return format.depth;
  if (format.depth > 8 && format.codec->deepPixelFormat) return 16;
  if (format.codec->bits > 8) return format.codec->bits;
  return format.depth > 8 ? 0 : 8;
}

// depth is set before StoredDepth reads it; on refusal it falls back to 8, so the format stays
// usable even though false is returned.
bool ChooseOutputDepth(int depth, OutputFormat* format, std::string* error) {
  if (depth != 8 && depth != 16) {
    if (error) *error = "--depth is 8 or 16 (bits a channel)";
    return false;
  }
  format->depth = depth;
  if (StoredDepth(*format) == 0) {
    if (error) {
      *error = "--depth 16: " + format->label +
               " keeps 8 bits a channel; 16 bits go into PNG frames, name.png, .mkv (FFV1) or "
               ".mov with --codec png, and .mov (ProRes 4444) keeps 10";
    }
    format->depth = 8;
    return false;
  }
  return true;
}

// True whenever more than 8 bits are stored, so ProRes at --depth 8 still receives 16-bit samples.
bool PipesDeep(const OutputFormat& format) {
  return format.kind == OutputKind::kVideo && StoredDepth(format) > 8;
}

// Turns premultiplied float frames into straight RGBA bytes, top row first, one byte a sample or
// two little-endian bytes when deep; with a background the frame is flattened first.
void FrameBytes(const Image& frame, const Background& background, std::vector<uint8_t>* bytes,
                bool deep) {
  Image flattened;
  if (background.kind != Background::Kind::kNone) flattened = Flatten(frame, background);
  const Image& flat = background.kind == Background::Kind::kNone ? frame : flattened;
  const size_t sampleBytes = deep ? 2 : 1;
  const uint32_t top = deep ? 65535u : 255u;
  bytes->resize(static_cast<size_t>(flat.width) * flat.height * 4 * sampleBytes);
  const size_t row = static_cast<size_t>(flat.width) * 4;
  for (int y = 0; y < flat.height; ++y) {
    const float* in = flat.at(0, y);
    // Host pictures start at the bottom, so image row y fills byte row height-1-y.
    uint8_t* out = &(*bytes)[row * sampleBytes * (flat.height - 1 - y)];
    for (size_t i = 0; i < row; i += 4) {
      const float a = in[i + 3];
      // Alpha at or below 1e-6 gives colour 0; e.g. premultiplied red 0.25 at alpha 0.5 becomes
      // straight 0.5, stored as 128 of 255.
      const float inverse = a > 1e-6f ? 1.0f / a : 0.0f;
      uint32_t v[4];
      for (int c = 0; c < 3; ++c) v[c] = ToLevel(in[i + c] * inverse, top);
      v[3] = ToLevel(a, top);
      for (size_t c = 0; c < 4; ++c) {
        if (deep) {
          // Low byte first, high byte second.
          out[2 * (i + c)] = static_cast<uint8_t>(v[c] & 0xff);
          out[2 * (i + c) + 1] = static_cast<uint8_t>(v[c] >> 8);
        } else {
          out[i + c] = static_cast<uint8_t>(v[c]);
        }
      }
    }
  }
}

std::unique_ptr<FootageWriter> OpenFootageWriter(const OutputRequest& request,
                                                 std::string* error) {
  const OutputFormat& format = request.format;
  // Video output is handed to the ffmpeg writer; PNG outputs are handled here.
  if (format.kind == OutputKind::kVideo) return OpenFfmpegWriter(request, error);
  if (format.kind == OutputKind::kPngSingle) {
    if (!MakeFolders(FolderOf(request.path), error)) return nullptr;
    return std::make_unique<PngSingleWriter>(request);
  }
  // Frames go to a hidden folder: inside the output folder when it exists
  // (moved up one by one at the end), else beside it (renamed as a whole).
  const bool existed = FolderExists(format.folder);
  std::string temporary;
  if (existed) {
    // The process id in the hidden name keeps concurrent renders into one folder apart.
    temporary = format.folder + "/.qor-part-" + std::to_string(ProcessId());
  } else {
    if (!MakeFolders(FolderOf(format.folder), error)) return nullptr;
    // The parent is made first so the later rename of the temporary folder has somewhere to go.
    temporary = TemporarySibling(format.folder);
  }
  if (!MakeFolders(temporary, error)) return nullptr;
  return std::make_unique<PngFramesWriter>(request, format.folder, temporary, existed);
}

}  // namespace qor::host
