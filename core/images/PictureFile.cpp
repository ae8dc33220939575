#include "core/images/PictureFile.h"

#include "core/base/Bytes.h"
#include "core/images/JpegCodec.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <algorithm>
#include <cstdint>

TPictureFile::TPictureFile(const QString &path, const char *format) : path_(path), format_(format) {}

bool TPictureFile::Jpeg() {
  if (jpeg_ < 0) {
    // Told by its content, as the image reader tells every format, so that
    // a JPEG picture under another name is still a JPEG picture.
    QFile file(path_);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(3) : QByteArray();
    const bool content = IsJpeg(ByteSpan(reinterpret_cast<const uint8_t *>(head.constData()), size_t(head.size())));
    jpeg_ = content && (format_.isEmpty() || format_ == "jpeg" || format_ == "jpg") ? 1 : 0;
  }
  return jpeg_ == 1;
}

QSize TPictureFile::Size() {
  error_.clear();
  if (Jpeg()) {
    const QSize size = JpegFileSize(QFile::encodeName(path_).toStdString());
    if (!size.isValid()) error_ = QStringLiteral("The JPEG picture's header cannot be read");
    return size;
  }
  QImageReader reader(path_, format_);
  const QSize size = reader.size();
  if (!size.isValid()) error_ = reader.errorString();
  return size;
}

QByteArray TPictureFile::Format() {
  if (Jpeg()) return "jpeg";
  return QImageReader(path_, format_).format();
}

QImage TPictureFile::Read() {
  error_.clear();
  const int limit = limitMB_ >= 0 ? limitMB_ : QImageReader::allocationLimit();
  if (!Jpeg()) {
    QImageReader reader(path_, format_);
    reader.setDecideFormatFromContent(format_.isEmpty());
    if (scaled_.isValid()) reader.setScaledSize(scaled_);
    const int saved = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(limit);
    QImage image = reader.read();
    QImageReader::setAllocationLimit(saved);
    if (image.isNull()) error_ = reader.errorString();
    return image;
  }
  // Held by the bytes it takes, decoded and while decoding (a picture read
  // at an eighth of its size holds an eighth each way, but a progressive one
  // is held whole while its scans are read).
  TJpegDecode how;
  how.ScaledSize = scaled_;
  how.MaxBytes = size_t(std::max(limit, 0)) << 20;
  how.MaxPixels = INT64_MAX;
  std::string fault;
  QImage image = DecodeJpegFile(QFile::encodeName(path_).toStdString(), how, &fault);
  if (image.isNull()) error_ = QString::fromStdString("JPEG picture refused: " + fault);
  return image;
}

QImage ReadPictureFile(const QString &path) { return TPictureFile(path).Read(); }

QIcon PictureFileIcon(const QString &path) {
  TPictureFile file(path);
  if (file.Format() != "jpeg") return QIcon(path);
  const QImage picture = file.Read();
  return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}
