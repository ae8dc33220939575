#pragma once
// The largest chart picture the program takes, as one pure rule that the
// chart display, the chart editor and the chart reader library (which has
// nothing of the program but this header) all apply. A chart is held as
// 32-bit pixels: the display keeps the picture and the copy it shows, the
// editor one more, and reading makes one before converting; so a picture may
// take at most an eighth of the machine's memory, and never more than one
// picture in memory can address (rows of at most 2^31 bytes).

#include <cstdint>
#include <string>

namespace platform {

constexpr int64_t kChartPictureMemoryShare = 8;

// Bytes of a chart picture held as 32-bit pixels.
constexpr int64_t ChartPictureBytes(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= (int64_t(1) << 29) && height <= (int64_t(1) << 29)
             ? width * height * 4
             : -1;
}

// The most bytes a chart picture may take on a machine of that much memory
// (unknown memory: as on a machine of 4 GB).
constexpr int64_t ChartPictureBudget(int64_t physicalBytes) {
  return (physicalBytes > 0 ? physicalBytes : (int64_t(4) << 30)) / kChartPictureMemoryShare;
}

// Whether a picture of that size may be loaded.
constexpr bool ChartPictureFits(int64_t width, int64_t height, int64_t physicalBytes) {
  const int64_t bytes = ChartPictureBytes(width, height);
  return bytes > 0 && width * 4 <= INT32_MAX && bytes <= ChartPictureBudget(physicalBytes);
}

// Empty when a picture of that size may be loaded, else why not, in words
// the operator can act on.
inline std::string ChartPictureFault(int64_t width, int64_t height, int64_t physicalBytes) {
  if (ChartPictureFits(width, height, physicalBytes)) return {};
  const auto megaBytes = [](int64_t bytes) { return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)); };
  const std::string pixels = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  const int64_t bytes = ChartPictureBytes(width, height);
  if (bytes <= 0) return "The chart picture declares a size of " + pixels + ", which no picture can have.";
  return "The chart picture is " + pixels + " and needs " + megaBytes(bytes) +
         " MB; this computer can hold chart pictures of at most " + megaBytes(ChartPictureBudget(physicalBytes)) +
         " MB (an eighth of its memory).";
}

} // namespace platform
