#pragma once
// The program's AVI writer: RIFF "AVI " files with one video stream of
// uncompressed 24-bit frames ("DIB ") or MJPEG frames, an "idx1" index, the
// frame count and the sizes written when the file is closed.
//
// Layout (little-endian): RIFF "AVI ", LIST "hdrl" ("avih" 56 bytes, LIST
// "strl" with "strh" 56 bytes and "strf" 40 bytes, a bitmap info header),
// LIST "movi" of "00db" chunks (rows bottom-up, each padded to 4 bytes) or
// "00dc" chunks (one JPEG picture each, padded to an even size), "idx1".
// The stream header's scale and rate sit at file offsets 128 and 132;
// PatchRate finds them by walking the headers. Until the file is closed the
// RIFF and "movi" sizes are 0 and every frame is in the file as soon as it
// is added: the reader takes such a file (a recording cut off by a crash)
// to its last whole frame.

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
  // The first frame fixes the frame size. The codec is "DIB " (or empty:
  // uncompressed) or an MJPEG handler ("MJPG", "FFDS"), which is stored as
  // the stream's handler. False when it cannot be created or the codec is
  // not one of these.
  bool Open(const std::string &fileName, int framesPerSecond, const std::string &codec = "DIB ");
  static bool IsKnownCodec(const std::string &codec);
  bool IsOpen() const { return file_ != nullptr; }
  // Appends the picture as a 24-bit frame (converted when it is another
  // format). A frame of another size than the first is scaled to it. False
  // when the file is not open or the write failed.
  bool AddFrame(const QImage &picture);
  int FramesWritten() const { return frames_; }
  // The bytes in the file so far (the index and sizes come at close).
  int64_t BytesWritten() const { return bytes_; }
  // Writes the index and the sizes and closes the file.
  bool Close();

  // Sets the video stream's scale to 100000 and its rate to
  // round(fps x 100000), and the main header's time a frame to match, in a
  // closed AVI file; false when the file cannot be opened for writing, is no
  // AVI file or the rate is not positive.
  static bool PatchRate(const std::string &fileName, double framesPerSecond);

private:
  bool WriteHeaders();
  bool WriteFrameChunk(const uint8_t *data, uint32_t size, const QImage &frame);

  std::FILE *file_ = nullptr;
  int rate_ = 1;
  int width_ = 0, height_ = 0;
  int frames_ = 0;
  int64_t bytes_ = 0;
  bool mjpeg_ = false, headers_ = false;
  char handler_[4] = {'D', 'I', 'B', ' '};
  std::vector<uint8_t> chunk_;  // the frame being written, kept to reuse its memory
  uint32_t moviStart_ = 0;      // offset of the "movi" list's fourcc
  std::vector<uint32_t> index_; // offset from "movi" and size of each frame
  bool failed_ = false;
};
