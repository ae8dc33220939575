#pragma once
// TMarkerPictures: the picture files that markers name (an "Image" marker's
// symbol file, a sonar target's picture), each read once however many
// markers name it. A picture file is outside input: it is read at most
// maxSide pixels on its longer side, and it is not decoded at all when that
// would mean more than kMaxDecodePixels (a few kilobytes of PNG can declare
// a picture of gigapixels, which is decoded whole before it is scaled
// down; a JPEG is decoded at an eighth of its size where that serves, and
// may be eight times as large each way); such a file is left unread, as a
// missing one is. Every decode is also held to kMaxDecodeMegabytes. A file that
// changed on disk since (its time or size) is read again. The pictures kept
// are bounded by kMaxKeptBytes and kMaxKeptFiles, the least recently used
// going first; the markers showing one share its pixels.

#include <QDateTime>
#include <QImage>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

class TMarkerPictures {
public:
  static constexpr qint64 kMaxDecodePixels = qint64(4096) * 4096;
  // The same pixels at 32 bits.
  static constexpr int kMaxDecodeMegabytes = 64;
  static constexpr qint64 kMaxKeptBytes = qint64(64) << 20;
  static constexpr size_t kMaxKeptFiles = 256;

  struct TRead {
    QImage Picture;        // premultiplied ARGB; null: missing, unreadable or too large
    bool Scaled = false;   // read smaller than the file is
    bool TooLarge = false; // not decoded: it is larger than kMaxDecodePixels
  };

  // The picture of an existing file (a null one for anything that is not a
  // regular file).
  TRead Read(const std::string &path, int maxSide);
  // The same picture with every pixel of its top-left pixel's colour clear,
  // as a "Range" marker shows it; made once for all the markers showing it.
  QImage Shown(const std::string &path, int maxSide);

private:
  struct Entry {
    QDateTime Modified;
    qint64 FileSize = -1;
    TRead Read;
    QImage Shown;
    uint64_t LastUse = 0;
  };
  static qint64 Bytes(const Entry &e);
  Entry *Find(const std::string &path, int maxSide);
  void Trim(const Entry *keep);

  std::map<std::pair<std::string, int>, Entry> entries_;
  qint64 bytes_ = 0; // of the pictures kept
  uint64_t uses_ = 0;
};

// The picture with every pixel of the colour of its top-left pixel made
// fully transparent, premultiplied.
QImage PictureWithKeyClear(const QImage &picture);
