#pragma once
// The program's AVI writer: RIFF "AVI " files with one video stream of
// uncompressed 24-bit frames ("DIB "), an "idx1" index, the frame count and
// the sizes written when the file is closed.
//
// Layout (little-endian): RIFF "AVI ", LIST "hdrl" ("avih" 56 bytes, LIST
// "strl" with "strh" 56 bytes and "strf" 40 bytes, a bitmap info header),
// LIST "movi" of "00db" chunks (rows bottom-up, each padded to 4 bytes),
// "idx1". The stream header's scale and rate sit at file offsets 128 and
// 132, where PatchRate corrects them after a capture.

#include <QImage>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class TAviWriter {
public:
  static constexpr size_t kScaleOffset = 128;
  static constexpr size_t kRateOffset = 132;

  TAviWriter() = default;
  ~TAviWriter() { Close(); }
  TAviWriter(const TAviWriter &) = delete;
  TAviWriter &operator=(const TAviWriter &) = delete;

  // Creates the file (replacing one of that name) for frames at the rate.
  // The first frame fixes the frame size. False when it cannot be created.
  bool Open(const std::string &fileName, int framesPerSecond);
  bool IsOpen() const { return file_ != nullptr; }
  // Appends the picture as a 24-bit frame (converted when it is another
  // format). A frame of another size than the first is scaled to it. False
  // when the file is not open or the write failed.
  bool AddFrame(const QImage &picture);
  int FramesWritten() const { return frames_; }
  // Writes the index and the sizes and closes the file.
  bool Close();

  // Sets the stream's scale to 100000 and its rate to round(fps x 100000)
  // in a closed file; false when the file cannot be opened for writing.
  static bool PatchRate(const std::string &fileName, double framesPerSecond);

private:
  bool WriteHeaders();

  std::FILE *file_ = nullptr;
  int rate_ = 1;
  int width_ = 0, height_ = 0;
  int frames_ = 0;
  uint32_t moviStart_ = 0; // offset of the "movi" list's fourcc
  std::vector<uint32_t> index_; // offset from "movi" and size of each frame
  bool failed_ = false;
};
