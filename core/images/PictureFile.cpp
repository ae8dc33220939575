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

void TPictureFile::Refuse(const std::string &why) {
  budgetRefused_ = true;
  error_ = QString::fromStdString(why + " left for " + budget_->What);
}

QImage TPictureFile::Read() {
  error_.clear();
  budgetRefused_ = false;
  const int limit = limitMB_ >= 0 ? limitMB_ : QImageReader::allocationLimit();
  return Jpeg() ? ReadJpeg(limit) : ReadOther(limit);
}

QImage TPictureFile::ReadOther(int limit) {
  QImageReader reader(path_, format_);
  reader.setDecideFormatFromContent(format_.isEmpty());
  // Decoded whole, once, before any scaling: its declared size is what it
  // costs (a format that declares none is charged once it is read).
  const QSize declared = budget_ ? reader.size() : QSize();
  if (budget_) {
    const QSize size = declared;
    const int64_t pixels = size.isValid() ? int64_t(size.width()) * size.height() : 0;
    if (pixels > budget_->Pixels || pixels > budget_->Work) {
      Refuse("its " + std::to_string(size.width()) + " x " + std::to_string(size.height()) + " pixels are more than the " +
             std::to_string(std::min(budget_->Pixels, budget_->Work)) + " pixels");
      return {};
    }
  }
  if (scaled_.isValid()) reader.setScaledSize(scaled_);
  const int saved = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(limit);
  QImage image = reader.read();
  QImageReader::setAllocationLimit(saved);
  if (image.isNull()) error_ = reader.errorString();
  if (budget_ && !image.isNull()) {
    // What it decoded: its own size, whatever it was scaled to.
    const QSize size = declared.isValid() ? declared : image.size();
    const int64_t pixels = int64_t(size.width()) * size.height();
    budget_->Pixels -= pixels;
    budget_->Work -= pixels;
  }
  return image;
}

QImage TPictureFile::ReadJpeg(int limit) {
  // Held by the bytes it takes, decoded and while decoding (a picture read
  // at an eighth of its size holds an eighth each way, but a progressive one
  // is held whole while its scans are read).
  TJpegDecode how;
  how.ScaledSize = scaled_;
  how.MaxBytes = size_t(std::max(limit, 0)) << 20;
  how.MaxPixels = INT64_MAX;
  TJpegSpent spent;
  if (budget_) {
    const QSize full = Size();
    const QSize decoded = JpegDecodedSize(full, scaled_);
    if (full.isValid() && int64_t(decoded.width()) * decoded.height() > budget_->Pixels) {
      Refuse("its " + std::to_string(decoded.width()) + " x " + std::to_string(decoded.height()) +
             " pixels are more than the " + std::to_string(budget_->Pixels) + " pixels");
      return {};
    }
    // Its first scan reads every block at the full size, however small the
    // picture is read.
    if (full.isValid() && int64_t(full.width()) * full.height() > budget_->Work) {
      Refuse("decoding it takes more than the " + std::to_string(budget_->Work) + " pixel passes");
      return {};
    }
    how.MaxDecodedPixels = budget_->Pixels;
    how.MaxWork = budget_->Work;
    how.Spent = &spent;
  }
  std::string fault;
  QImage image = DecodeJpegFile(QFile::encodeName(path_).toStdString(), how, &fault);
  if (image.isNull()) error_ = QString::fromStdString("JPEG picture refused: " + fault);
  if (budget_) {
    if (image.isNull() && spent.Work > budget_->Work) {
      const int64_t left = budget_->Work;
      budget_->Work = 0;
      Refuse("decoding it takes more than the " + std::to_string(left) + " pixel passes");
      return {};
    }
    budget_->Pixels -= image.isNull() ? 0 : spent.Pixels;
    budget_->Work -= spent.Work;
  }
  return image;
}

QImage ReadPictureFile(const QString &path) { return TPictureFile(path).Read(); }

QIcon PictureFileIcon(const QString &path) {
  TPictureFile file(path);
  if (file.Format() != "jpeg") return QIcon(path);
  const QImage picture = file.Read();
  return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}
