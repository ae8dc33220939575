#pragma once
// The program's AVI reader: the first video stream of a RIFF "AVI " file,
// its frame count and frames, found through the file's "idx1" index (or, in
// a file without one, by walking its "movi" list). Frames are uncompressed
// DIBs (24 or 32 bits a pixel) or MJPEG; the handler "FFDS" that recordings
// of the video windows carry is MJPEG too.
//
// Every size and offset read from the file is checked against the file
// before it is used: a damaged file gives fewer frames or none, never a read
// outside it.

#include "core/base/Bytes.h"
#include "video/RecordingLimits.h"

#include <QImage>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Where a file's headers lie, for the rate fix-up.
struct TAviHeaderPlaces {
  int64_t avih = -1; // file offset of the main header's data ("avih" + 8)
  int64_t strh = -1; // file offset of the first video stream header's data
};

class TAviReader {
public:
  // Byte access to the file being read (a file, or memory for tests and the
  // fuzz target).
  class Source {
  public:
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    virtual bool ReadAt(uint64_t offset, uint8_t *into, size_t count) = 0;
  };

  // Streams of frames larger than `largest` are refused (by default the
  // largest frame this system records, RecordingLimits.h).
  explicit TAviReader(QSize largest = MaxRecordedFrame()) : largest_(largest) {}
  ~TAviReader();
  TAviReader(const TAviReader &) = delete;
  TAviReader &operator=(const TAviReader &) = delete;

  // The most a stream's frames may be on each side, for any reader.
  static constexpr int kMaxSide = 16384;

  // Opens and indexes a file; false (and closed) when it is not an AVI file
  // with a video stream this reader can show.
  bool Open(const std::string &fileName);
  bool OpenBytes(std::vector<uint8_t> bytes);
  // Why the last file opened was refused although it is an AVI file with a
  // video stream: its frames are larger than this reader takes. A line for
  // the event log that names the file; empty for any other failure.
  const std::string &Refusal() const { return refusal_; }
  void Close();
  bool IsOpen() const { return source_ != nullptr; }

  int64_t FrameCount() const { return int64_t(frames_.size()); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // "DIB " or "MJPG".
  std::string Codec() const { return mjpeg_ ? "MJPG" : "DIB "; }
  // The stream header's handler as stored ("DIB ", "FFDS", "MJPG", ...).
  const std::string &Handler() const { return handler_; }
  uint32_t Scale() const { return scale_; }
  uint32_t Rate() const { return rate_; }
  double FrameRate() const { return scale_ ? double(rate_) / scale_ : 0.0; }
  const TAviHeaderPlaces &Places() const { return places_; }

  // Frame n (0-based) as a picture of the stream's size; null when n is
  // outside the file or the frame cannot be decoded or claims another size.
  QImage ReadFrame(int64_t n);

  // The frame count of a file, 0 when it cannot be read.
  static int64_t FileFrameCount(const std::string &fileName);

private:
  bool Parse(const std::string &name);
  bool ParseHeaderList(uint64_t at, uint64_t end);
  bool ParseStreamList(uint64_t at, uint64_t end);
  void ReadIndex(uint64_t at, uint32_t size);
  void WalkMovi(uint64_t at, uint64_t end, int depth);
  bool IsFrameChunk(const uint8_t id[4]) const;

  struct Frame {
    uint64_t offset; // of the frame's data
    uint32_t size;
  };
  QSize largest_, refused_; // refused_: the frame size of a stream refused for it
  std::string refusal_;
  std::unique_ptr<Source> source_;
  std::vector<Frame> frames_;
  TAviHeaderPlaces places_;
  int streamCount_ = 0, videoStream_ = -1;
  int width_ = 0, height_ = 0, bitCount_ = 0;
  bool topDown_ = false, mjpeg_ = false;
  std::string handler_;
  uint32_t scale_ = 0, rate_ = 0;
  uint64_t moviAt_ = 0, moviEnd_ = 0; // "movi" fourcc and the list's end
  bool haveMovi_ = false;
};
