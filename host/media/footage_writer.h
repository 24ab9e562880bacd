// Output for qor_render: the rendered frames as a video file (through the
// ffmpeg program) or as PNG frames, written under a temporary name and moved
// to the final name only when complete, so a failed render leaves nothing
// half-written there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/frame_pattern.h"
#include "media/image.h"
#include "media/image_ops.h"

namespace qor::host {

enum class OutputKind {
  kPngFrames,  // a folder ("out/") or a pattern ("out/shot_%04d.png")
  kPngSingle,  // one picture ("look.png"); only for a one-frame render
  kVideo,      // a video file, container from the extension
};

// A video codec as qor_render offers it.
struct VideoCodec {
  const char* name;   // as --codec takes it
  const char* label;  // for people
  std::vector<std::string> ffmpegArgs;
  bool alpha;       // keeps transparency
  bool evenSize;    // needs even sides (4:2:0 chroma); odd frames are padded
  bool yuv;         // stored as YCbCr, tagged BT.709
  int bits;         // bits a channel it stores as offered
  const char* deepPixelFormat;  // ffmpeg's format for --depth 16, null: none
};

struct OutputFormat {
  OutputKind kind = OutputKind::kPngFrames;
  std::string folder;   // kPngFrames: where the frames go
  FramePattern pattern;  // kPngFrames: file names inside folder
  std::string muxer;    // kVideo: ffmpeg's name for the container
  const VideoCodec* codec = nullptr;  // kVideo
  bool alpha = true;    // the file keeps transparency
  int depth = 8;        // bits a channel asked for (8 or 16)
  std::string label;    // e.g. "ProRes 4444 in MOV"
};

// Bits a channel the format stores at depth 16 (PNG, FFV1: 16; ProRes
// 4444: 10) or 8; 0 when it cannot hold more than 8 and depth 16 was asked.
int StoredDepth(const OutputFormat& format);

// Applies --depth (8 or 16) to a chosen format; false with *error when the
// format keeps only 8 bits (H.264, VP9, GIF, QuickTime Animation).
bool ChooseOutputDepth(int depth, OutputFormat* format, std::string* error);

// Whether frames go to the encoder as 16-bit words: the codec stores more
// than 8 bits, as offered or at the depth asked.
bool PipesDeep(const OutputFormat& format);

// What the output path (and --codec, when not empty) asks for; false with
// *error for an unknown extension or a codec the container cannot hold.
bool ChooseOutputFormat(const std::string& path, const std::string& codec, OutputFormat* format,
                        std::string* error);

// The extensions and codecs on offer, for the usage text.
std::string OutputFormatsHelp();

struct OutputRequest {
  std::string path;
  OutputFormat format;
  int width = 0;
  int height = 0;
  double fps = 30.0;
  std::string fpsText = "30";
  // kNone keeps alpha where the format has it and means black where not.
  Background background;
};

class FootageWriter {
 public:
  // A writer destroyed before Finish removes everything it wrote.
  virtual ~FootageWriter() = default;
  // One frame: premultiplied, rows bottom-up, at the request's size.
  virtual bool Write(const Image& frame, std::string* error) = 0;
  // Completes the file(s) and moves them to the final name.
  virtual bool Finish(std::string* error) = 0;
  // Stops and removes everything written so far.
  virtual void Abandon() = 0;
  // The final path(s), for the summary.
  virtual std::string destination() const = 0;
};

// Makes the folders the output needs (as mkdir -p does) and starts writing;
// null with *error filled when a folder cannot be made or the encoder does
// not start.
std::unique_ptr<FootageWriter> OpenFootageWriter(const OutputRequest& request,
                                                 std::string* error);

// The frame as RGBA rows, top row first, straight colour (or flattened over
// the background, alpha opaque); what encoders take: 8-bit samples, or with
// deep set 16-bit little-endian ones (ffmpeg's rgba64le).
void FrameBytes(const Image& frame, const Background& background, std::vector<uint8_t>* bytes,
                bool deep = false);

// Video files through the ffmpeg program (footage_writer_ffmpeg.cpp; on
// Windows it fails with a message).
std::unique_ptr<FootageWriter> OpenFfmpegWriter(const OutputRequest& request,
                                                std::string* error);

}  // namespace qor::host
