// Builds without the ffmpeg program behind them (the Windows host, which runs
// under Wine for pixel comparisons): video in and out fail with a message;
// PNG stills, sequences and frames still work.
#include "media/footage.h"
#include "media/footage_writer.h"

namespace qor::host {
namespace {

const char* const kWhy =
    "this build of qor_render reads and writes PNG files only; videos go through the ffmpeg "
    "program in the Linux build";

}  // namespace

std::unique_ptr<FootageReader> OpenFfmpegFootage(const FootageRequest& request,
                                                 FootageFailure* failure) {
  if (failure) *failure = FootageFailure{FootageError::kNoFfmpeg, request.path + ": " + kWhy};
  return nullptr;
}

std::unique_ptr<FootageWriter> OpenFfmpegWriter(const OutputRequest& request,
                                                std::string* error) {
  if (error) *error = request.path + ": " + kWhy;
  return nullptr;
}

}  // namespace qor::host
