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
  refused_ = true;
  error_ = QString::fromStdString(why + " left for " + budget_->What);
}

QImage TPictureFile::Read() {
  error_.clear();
  budgetRefused_ = false;
  refused_ = false;
  const int limit = limitMB_ >= 0 ? limitMB_ : QImageReader::allocationLimit();
  return Jpeg() ? ReadJpeg(limit) : ReadOther(limit);
}

namespace {

// The most bytes a pixel takes in any format the image reader decodes to (a
// picture of four 32-bit floats): an honest picture decodes within its
// declared pixels at that.
constexpr int64_t kMostPixelBytes = 16;

std::string SizeText(QSize size) { return std::to_string(size.width()) + " x " + std::to_string(size.height()); }

// Whether a decoded picture is no larger than the size its file declared
// (turned a quarter, as a picture the reader turns upright is).
bool WithinDeclared(QSize decoded, QSize declared) {
  return (decoded.width() <= declared.width() && decoded.height() <= declared.height()) ||
         (decoded.width() <= declared.height() && decoded.height() <= declared.width());
}

} // namespace

QImage TPictureFile::ReadOther(int limit) {
  QImageReader reader(path_, format_);
  reader.setDecideFormatFromContent(format_.isEmpty());
  // What a file declares is only its word: an icon file's directory may
  // say 256 x 256 over a picture of gigapixels. The reader decodes it
  // whole, once, at the size it finds; so it may allocate no more than the
  // declared pixels take, and whatever it decodes is charged and checked
  // before it is kept.
  const QSize declared = reader.size();
  const int64_t declaredPixels = declared.isValid() ? int64_t(declared.width()) * declared.height() : 0;
  if (budget_ && (declaredPixels > budget_->Pixels || declaredPixels > budget_->Work)) {
    Refuse("its " + SizeText(declared) + " pixels are more than the " +
           std::to_string(std::min(budget_->Pixels, budget_->Work)) + " pixels");
    return {};
  }
  int64_t most = limit > 0 ? int64_t(limit) : INT32_MAX;
  bool byDeclared = false;
  const auto tighten = [&most, &byDeclared](int64_t pixels, bool declaredSize) {
    const int64_t mb = std::max<int64_t>(1, (pixels * kMostPixelBytes + (int64_t(1) << 20) - 1) >> 20);
    if (mb < most) {
      most = mb;
      byDeclared = declaredSize;
    }
  };
  if (declared.isValid()) tighten(declaredPixels, true);
  // A format that declares no size may take what the budget has left.
  else if (budget_)
    tighten(std::max<int64_t>(0, std::min(budget_->Pixels, budget_->Work)), false);
  const int saved = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(int(most));
  QImage image = reader.read();
  QImageReader::setAllocationLimit(saved);
  if (image.isNull()) {
    if (byDeclared) {
      // Nothing decoded: the reader met more than the declared size asks
      // for (or a damaged file) and stopped before it allocated.
      refused_ = true;
      error_ = QString::fromStdString("it cannot be read within the " + std::to_string(most) + " MB its declared " +
                                      SizeText(declared) + " pixels take (" + reader.errorString().toStdString() + ")");
    } else {
      error_ = reader.errorString();
    }
    return {};
  }
  const int64_t pixels = int64_t(image.width()) * image.height();
  if (budget_) {
    // What it decoded, whatever it is shown at.
    budget_->Pixels -= pixels;
    budget_->Work -= pixels;
  }
  if (declared.isValid() && !WithinDeclared(image.size(), declared)) {
    refused_ = true;
    error_ = QString::fromStdString("it decodes to " + SizeText(image.size()) + " pixels, more than the " +
                                    SizeText(declared) + " it declares");
    return {};
  }
  // Scaled here, not by the reader: so the size checked is the one decoded.
  if (scaled_.isValid() && scaled_ != image.size())
    image = image.scaled(scaled_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
