// The colour conversion of movie frames, shared by both sources.
extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "platform/movie_source.h"

namespace kit::movie {

namespace {

// Rows of the scaler's buffer are padded to whole groups of this many pixels; the buffer ends in
// one more row and this many bytes, for the vector code that reads or writes beyond the last row.
constexpr int kRowGroupPixels = 32;
constexpr std::size_t kTailBytes = 256;

static_assert(FrameConverter::kBt601 == SWS_CS_ITU601 && FrameConverter::kBt709 == SWS_CS_ITU709 &&
              FrameConverter::kFcc == SWS_CS_FCC && FrameConverter::kSmpte240 == SWS_CS_SMPTE240M &&
              FrameConverter::kBt2020 == SWS_CS_BT2020);

}  // namespace

FrameConverter::~FrameConverter() {
  sws_freeContext(scaler_);
  av_free(buffer_);
}

bool FrameConverter::Convert(const uint8_t* const planes[], const int strides[], int width,
                             int height, int pixelFormat, Matrix matrix, bool fullRange,
                             int quarterTurns, Surface& out) {
  const auto format = static_cast<AVPixelFormat>(pixelFormat);
  if (width <= 0 || height <= 0 || format == AV_PIX_FMT_NONE || !sws_isSupportedInput(format)) {
    return false;
  }
  quarterTurns &= 3;
  const bool sideways = (quarterTurns & 1) != 0;
  if (out.width != (sideways ? height : width) || out.height != (sideways ? width : height)) {
    return false;
  }
  // Chroma is brought up to full size by the bicubic filter players of these files use, so a
  // frame shows the colours at its edges that they show.
  scaler_ = sws_getCachedContext(scaler_, width, height, format, width, height, AV_PIX_FMT_BGRA,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!scaler_) return false;
  if (scaler_ != detailed_ || matrix != matrix_ || fullRange != fullRange_) {
    // The matrix and range the picture was made in; the output is full-range RGB.
    const int* coefficients = sws_getCoefficients(matrix);
    sws_setColorspaceDetails(scaler_, coefficients, fullRange ? 1 : 0, coefficients, 0, 0,
                             1 << 16, 1 << 16);
    detailed_ = scaler_;
    matrix_ = matrix;
    fullRange_ = fullRange;
  }

  if (quarterTurns == 0 && width % kRowGroupPixels == 0) {
    // Rows of whole groups end where the block's rows end: the scaler writes the block itself.
    uint8_t* target[4] = {reinterpret_cast<uint8_t*>(out.pixels.data()), nullptr, nullptr, nullptr};
    int targetStride[4] = {width * 4, 0, 0, 0};
    return sws_scale(scaler_, planes, strides, 0, height, target, targetStride) == height;
  }
  const int stride = (width + kRowGroupPixels - 1) / kRowGroupPixels * kRowGroupPixels * 4;
  const std::size_t bytes = static_cast<std::size_t>(stride) * (height + 1) + kTailBytes;
  if (bytes > bufferBytes_) {
    av_free(buffer_);
    buffer_ = static_cast<uint8_t*>(av_malloc(bytes));
    bufferBytes_ = buffer_ ? bytes : 0;
    if (!buffer_) return false;
  }
  uint8_t* target[4] = {buffer_, nullptr, nullptr, nullptr};
  int targetStride[4] = {stride, 0, 0, 0};
  if (sws_scale(scaler_, planes, strides, 0, height, target, targetStride) != height) return false;

  const auto row = [&](int y) { return reinterpret_cast<const uint32_t*>(buffer_ + std::size_t(y) * stride); };
  switch (quarterTurns) {
    case 0:
      for (int y = 0; y < height; ++y) std::memcpy(out.Row(y), row(y), std::size_t(width) * 4);
      break;
    case 1:  // a quarter clockwise: the left column becomes the top row
      for (int y = 0; y < height; ++y) {
        const uint32_t* from = row(y);
        const int x = height - 1 - y;
        for (int i = 0; i < width; ++i) out.Row(i)[x] = from[i];
      }
      break;
    case 2:
      for (int y = 0; y < height; ++y) {
        const uint32_t* from = row(y);
        uint32_t* to = out.Row(height - 1 - y);
        for (int i = 0; i < width; ++i) to[width - 1 - i] = from[i];
      }
      break;
    default:  // three quarters clockwise: the top row becomes the left column
      for (int y = 0; y < height; ++y) {
        const uint32_t* from = row(y);
        for (int i = 0; i < width; ++i) out.Row(width - 1 - i)[y] = from[i];
      }
      break;
  }
  return true;
}

}  // namespace kit::movie
