#include "positioning/charts/MarkerPictures.h"

#include "core/images/PictureFile.h"

#include <QFileInfo>

namespace {

TMarkerPictures::TRead ReadMarkerPictureFile(const QString &path, int maxSide) {
  TMarkerPictures::TRead out;
  // A JPEG picture goes through the program's one JPEG decoder and its
  // budget of scans, whatever the file is called.
  TPictureFile reader(path);
  // The last word on what a decoder may take, also for formats that do not
  // tell their size before decoding.
  reader.SetAllocationLimit(TMarkerPictures::kMaxDecodeMegabytes);
  const QSize size = reader.Size();
  if (size.isValid() && (size.width() > maxSide || size.height() > maxSide)) {
    // Only JPEG decodes at a smaller size (down to an eighth each way);
    // every other format decodes whole before it is scaled.
    const qint64 decoded = qint64(size.width()) * size.height() / (reader.Format() == "jpeg" ? 64 : 1);
    if (decoded > TMarkerPictures::kMaxDecodePixels) {
      out.TooLarge = true;
      return out;
    }
    reader.SetScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    out.Scaled = true;
  }
  const QImage image = reader.Read();
  if (image.isNull()) {
    out.Scaled = false;
    return out;
  }
  out.Picture = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return out;
}

} // namespace

qint64 TMarkerPictures::Bytes(const Entry &e) {
  qint64 bytes = 0;
  for (const QImage *image : {&e.Read.Picture, &e.Shown})
    if (!image->isNull()) bytes += qint64(image->sizeInBytes());
  return bytes;
}

TMarkerPictures::Entry *TMarkerPictures::Find(const std::string &path, int maxSide) {
  const QFileInfo info(QString::fromStdString(path));
  if (path.empty() || !info.isFile()) return nullptr;
  // One entry for a file however its path is spelt.
  const QString file = info.canonicalFilePath();
  if (file.isEmpty()) return nullptr;
  Entry &e = entries_[{file.toStdString(), maxSide}];
  const QDateTime modified = info.lastModified();
  if (e.FileSize != info.size() || e.Modified != modified) {
    bytes_ -= Bytes(e);
    e.Read = ReadMarkerPictureFile(file, maxSide);
    e.Shown = QImage();
    e.Modified = modified;
    e.FileSize = info.size();
    bytes_ += Bytes(e);
  }
  e.LastUse = ++uses_;
  return &e;
}

void TMarkerPictures::Trim(const Entry *keep) {
  while (bytes_ > kMaxKeptBytes || entries_.size() > kMaxKeptFiles) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (&it->second != keep && (oldest == entries_.end() || it->second.LastUse < oldest->second.LastUse)) oldest = it;
    if (oldest == entries_.end()) return;
    bytes_ -= Bytes(oldest->second);
    entries_.erase(oldest);
  }
}

TMarkerPictures::TRead TMarkerPictures::Read(const std::string &path, int maxSide) {
  Entry *e = Find(path, maxSide);
  if (!e) return {};
  const TRead read = e->Read;
  Trim(e);
  return read;
}

QImage TMarkerPictures::Shown(const std::string &path, int maxSide) {
  Entry *e = Find(path, maxSide);
  if (!e) return {};
  if (e->Shown.isNull() && !e->Read.Picture.isNull()) {
    bytes_ -= Bytes(*e);
    e->Shown = PictureWithKeyClear(e->Read.Picture);
    bytes_ += Bytes(*e);
  }
  const QImage shown = e->Shown;
  Trim(e);
  return shown;
}

QImage PictureWithKeyClear(const QImage &picture) {
  if (picture.isNull()) return {};
  QImage out = picture.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = out.pixel(0, 0);
  for (int y = 0; y < out.height(); ++y) {
    auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if (row[x] == key) row[x] = 0;
  }
  return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
