// qor_render's demo folder (--out): every K-th frame as a PNG over a
// checkerboard or as a raw float file, the input frames on request, and a
// GIF and MP4 made from the PNGs by ffmpeg when it is there.
#pragma once

#include <string>
#include <vector>

#include "media/image.h"

namespace qor::host {

struct DemoFolderOptions {
  std::string folder;
  int every = 1;
  bool raw = false;
  bool writeInput = false;
  double fps = 30.0;
  int width = 0;
};

// Writes frame_NNNN (and input_NNNN) for frame numbers divisible by every;
// *written counts the frames written.
bool WriteDemoFrame(const DemoFolderOptions& options, long long frame, const Image& output,
                    const Image& input, int* written, std::string* error);

// Builds demo.gif and demo.mp4 from the written PNGs; returns the files made.
// Windows builds leave this to the Linux renderer: they run under Wine for
// pixel comparisons, not for videos.
std::vector<std::string> MakeDemoVideos(const DemoFolderOptions& options);

}  // namespace qor::host
