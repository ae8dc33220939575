#include "core/images/PictureFile.h"

#include "core/images/JpegCodec.h"
#include "core/images/PictureProbe.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <algorithm>
#include <cstdint>

namespace {

// The names the image reader gives a format, and the one the probe finds.
QByteArray FormatName(const char *format) {
  QByteArray name = QByteArray(format).toLower();
  if (name == "jpg") return "jpeg";
  if (name == "tif") return "tiff";
  return name;
}

int64_t Area(QSize size) { return size.isValid() ? int64_t(size.width()) * size.height() : 0; }

std::string SizeText(QSize size) { return PictureSizeText(size.width(), size.height()); }

// The most bytes a pixel takes in any format the image reader decodes to (a
// picture of four 32-bit floats): an honest picture decodes within its
// pixels at that.
constexpr int64_t kMostPixelBytes = 16;

// Whether a decoded picture is no larger than the size expected (turned a
// quarter, as a picture the reader turns upright is).
bool Within(QSize decoded, QSize expected) {
  return (decoded.width() <= expected.width() && decoded.height() <= expected.height()) ||
         (decoded.width() <= expected.height() && decoded.height() <= expected.width());
}

// The image reader's process-wide allocation limit, set for one read and put
// back.
class TAllocationLimit {
public:
  explicit TAllocationLimit(int megabytes) : saved_(QImageReader::allocationLimit()) {
    QImageReader::setAllocationLimit(megabytes);
  }
  ~TAllocationLimit() { QImageReader::setAllocationLimit(saved_); }
  TAllocationLimit(const TAllocationLimit &) = delete;
  TAllocationLimit &operator=(const TAllocationLimit &) = delete;

private:
  int saved_;
};

} // namespace

TPictureFile::TPictureFile(const QString &path, const char *format)
    : path_(path), asked_(format ? FormatName(format) : QByteArray()) {}

bool TPictureFile::Probe() {
  if (!probed_) {
    probed_ = true;
    // Told by its content, once: a TGA picture whose first bytes an icon
    // file's might be, or a JPEG picture under another name, is what its
    // content is, for its size, its reading and the reasons given alike.
    probe_ = ProbePictureFile(path_, image_);
    if (probe_.Format.isEmpty()) {
      probe_.Images = 0;
      if (!QFile::exists(path_))
        probe_.Refusal = "it cannot be opened";
      else
        probe_.Refusal = "it is no picture of a format read here";
    } else if (!asked_.isEmpty() && asked_ != probe_.Format && !(asked_ == "svg" && probe_.Format == "svgz")) {
      probe_.Refusal = "it is a " + probe_.Format.toUpper().toStdString() + " picture, not a " +
                       asked_.toUpper().toStdString() + " one";
    }
  }
  return probe_.Refusal.empty();
}

void TPictureFile::SetUpReader(QImageReader &reader, QBuffer &text) {
  // The format the content shows, never another the reader might guess; an
  // SVG picture from the text read (unpacked) once.
  if (probe_.Vector) {
    text.setBuffer(&probe_.Text);
    text.open(QIODevice::ReadOnly);
    reader.setDevice(&text);
    reader.setFormat("svg");
  } else {
    reader.setFileName(path_);
    reader.setFormat(probe_.Format);
  }
  reader.setDecideFormatFromContent(false);
  if (image_ > 0) reader.jumpToImage(image_);
}

QByteArray TPictureFile::Format() {
  Probe();
  return probe_.Format;
}

int TPictureFile::ImageCount() {
  Probe();
  return probe_.Images;
}

QSize TPictureFile::Size() {
  error_.clear();
  if (!Probe()) {
    error_ = QString::fromStdString(probe_.Refusal);
    return {};
  }
  if (!sized_) {
    sized_ = true;
    if (probe_.Format == "jpeg") {
      probe_.Declared = JpegFileSize(QFile::encodeName(path_).toStdString());
      if (!probe_.Declared.isValid()) sizeError_ = QStringLiteral("The JPEG picture's header cannot be read");
    } else if (!probe_.Declared.isValid()) {
      QBuffer text;
      QImageReader reader;
      SetUpReader(reader, text);
      probe_.Declared = reader.size();
      // The reader says "Unknown error" when it simply could not read a
      // size: what it could not read is the header.
      if (!probe_.Declared.isValid())
        sizeError_ = reader.error() == QImageReader::UnknownError
                         ? QStringLiteral("The %1 picture's header cannot be read")
                               .arg(QString::fromLatin1(probe_.Format.toUpper()))
                         : reader.errorString();
    }
  }
  if (!probe_.Declared.isValid()) error_ = sizeError_;
  return probe_.Declared;
}

int64_t TPictureFile::DecodePixels() {
  const QSize full = Size();
  if (!full.isValid()) return -1;
  const bool wanted = scaled_.isValid() && !scaled_.isEmpty();
  if (probe_.Format == "jpeg") return Area(JpegDecodedSize(full, wanted ? scaled_ : QSize()));
  if (probe_.Vector) return Area(wanted ? scaled_ : full);
  return std::max(Area(full), probe_.PassedPixels);
}

int64_t TPictureFile::FailedWork(int64_t work) const {
  // Deflate unpacks a byte to 1032 at most, a byte holds eight pixels of
  // one bit: no decoder here makes more pixels of a file's bytes.
  constexpr int64_t kMostPixelsPerByte = 1032 * 8;
  const int64_t bytes = QFileInfo(path_).size();
  const int64_t most = bytes > (INT64_MAX / kMostPixelsPerByte / 64) ? INT64_MAX / 64 : bytes * kMostPixelsPerByte;
  return std::min(work, std::max(kLeastPictureWork, most * probe_.WorkPerPixel));
}

void TPictureFile::Refuse(const std::string &why) {
  refused_ = true;
  error_ = QString::fromStdString(why);
}

void TPictureFile::RefuseByBudget(const std::string &why) {
  budgetRefused_ = true;
  Refuse(why + " left for " + budget_->What);
}

QImage TPictureFile::Read() {
  error_.clear();
  budgetRefused_ = false;
  refused_ = false;
  if (!Probe()) {
    // Refused for what the file is, before anything is decoded; a file of
    // no format read here is only unreadable.
    if (probe_.Format.isEmpty())
      error_ = QString::fromStdString(probe_.Refusal);
    else
      Refuse(probe_.Refusal);
    return {};
  }
  const int limit = limitMB_ >= 0 ? limitMB_ : QImageReader::allocationLimit();
  return probe_.Format == "jpeg" ? ReadJpeg(limit) : ReadOther(limit);
}

QImage TPictureFile::ReadOther(int limit) {
  const QSize declared = Size();
  if (!declared.isValid()) return {};
  const QSize target = scaled_.isValid() && !scaled_.isEmpty() ? scaled_ : declared;
  // Where its reader can, it decodes straight at the size asked for (a
  // vector picture also larger than it declares); else whole, then scaled.
  const bool direct =
      target != declared && (probe_.Vector || (probe_.ScaledRead && target.width() <= declared.width() &&
                                               target.height() <= declared.height()));
  const QSize decode = direct ? target : declared;
  const int64_t perPixel = probe_.WorkPerPixel;
  // A vector picture's work: one pass over what it is drawn at, and for
  // each shape a share of one for the part it covers; any other's, its decoder's passes over all
  // it holds (a GIF frame's codes may hold more than its screen shows) and
  // what it reads once (an XPM picture's colours).
  const int64_t passed = probe_.Vector ? Area(decode) : std::max(Area(declared), probe_.PassedPixels);
  const int64_t work =
      std::max(kLeastPictureWork,
               probe_.Vector ? Area(decode) + probe_.Cover / kWholeCover * Area(decode) / kSvgShapesPerPass +
                                 probe_.Cover % kWholeCover * Area(decode) / (kSvgShapesPerPass * kWholeCover)
                             : passed * perPixel + probe_.TableWork);
  int64_t chargePixels = Area(decode), chargeWork = work;
  const int64_t kept = budget_ ? std::min(budget_->Kept, Area(target)) : 0;
  if (kept > 0) {
    // Reading it at the size it is kept is what showing it again takes.
    chargePixels = std::max<int64_t>(0, chargePixels - kept);
    chargeWork = std::max<int64_t>(0, chargeWork - kept * std::min(perPixel, kKeptPasses));
  }
  // Read alone, a vector picture is still held to what a group's pictures
  // may take together: its work is its shapes, not its size, which no
  // caller's bound on pixels reaches.
  if (!budget_ && probe_.Vector && work > kPictureGroupWork) {
    Refuse("drawing it at " + SizeText(decode) + " takes more than the " + std::to_string(kPictureGroupWork) +
           " pixel passes a picture read alone may take");
    return {};
  }
  if (budget_ && chargePixels > budget_->Pixels) {
    RefuseByBudget("its " + SizeText(decode) + " pixels are more than the " +
                   std::to_string(std::max<int64_t>(0, budget_->Pixels)) + " pixels");
    return {};
  }
  if (budget_ && chargeWork > budget_->Work) {
    RefuseByBudget((probe_.Vector ? "drawing it at " + SizeText(decode) : std::string("decoding it")) +
                   " takes more than the " + std::to_string(std::max<int64_t>(0, budget_->Work)) + " pixel passes");
    return {};
  }
  // The reader may allocate no more than the pixels it is to decode take:
  // an icon file's entry, a TIFF directory or any other part of a file that
  // says more than the size declared fails here, before it allocates.
  // The caller's limit counts pixels of 32 bits: a picture whose decoder
  // gives wider ones (16-bit channels) may take as much more.
  int64_t most = limit > 0 ? int64_t(limit) * std::max(4, probe_.PixelBytes) / 4 : INT32_MAX;
  bool byDeclared = false;
  if (const int64_t mb = std::max<int64_t>(1, (Area(decode) * kMostPixelBytes + (int64_t(1) << 20) - 1) >> 20);
      mb < most) {
    most = mb;
    byDeclared = true;
  }
  QImage image;
  QString readerError;
  {
    QBuffer text;
    QImageReader reader;
    SetUpReader(reader, text);
    if (direct) reader.setScaledSize(decode);
    const TAllocationLimit held{int(most)};
    image = reader.read();
    readerError = reader.errorString();
  }
  // A picture not read is charged what its decoder may have done before it
  // stopped (nothing of it is kept): no more than the work of the pixels
  // its bytes can unpack to, a damaged header-only file little.
  if (budget_) budget_->Work = std::max<int64_t>(0, budget_->Work - (image.isNull() ? FailedWork(work) : chargeWork));
  if (image.isNull()) {
    if (byDeclared) {
      // Nothing decoded: the reader met more than the declared size asks
      // for (or a damaged file) and stopped before it allocated.
      Refuse("it cannot be read within the " + std::to_string(most) + " MB its declared " + SizeText(declared) +
             " pixels take (" + readerError.toStdString() + ")");
    } else {
      error_ = readerError;
    }
    return {};
  }
  if (budget_) {
    budget_->Pixels -= chargePixels;
    budget_->Kept -= kept;
  }
  if (!Within(image.size(), decode)) {
    Refuse("it decodes to " + SizeText(image.size()) + " pixels, more than the " + SizeText(decode) +
           (direct ? " asked for" : " it declares"));
    return {};
  }
  if (scaled_.isValid() && !scaled_.isEmpty() && scaled_ != image.size())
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
  int64_t keptPixels = 0, keptWork = 0;
  bool capped = false; // its work held to what any one picture may take, not the budget's
  if (budget_) {
    const QSize full = Size();
    const QSize decoded = JpegDecodedSize(full, scaled_);
    if (full.isValid()) {
      keptPixels = std::min(budget_->Kept, Area(scaled_.isValid() && !scaled_.isEmpty() ? scaled_ : full));
      // Showing it again takes what any picture kept takes: its usual
      // scans come to some five passes, most of them excused.
      keptWork = keptPixels * kKeptPasses;
    }
    if (full.isValid() && Area(decoded) - keptPixels > budget_->Pixels) {
      RefuseByBudget("its " + SizeText(decoded) + " pixels are more than the " +
                     std::to_string(std::max<int64_t>(0, budget_->Pixels)) + " pixels");
      return {};
    }
    // Its first scan reads every block at the full size, however small the
    // picture is read.
    if (full.isValid() && Area(full) - keptWork > budget_->Work) {
      RefuseByBudget("decoding it takes more than the " + std::to_string(std::max<int64_t>(0, budget_->Work)) +
                     " pixel passes");
      return {};
    }
    const int64_t left = budget_->Work + keptWork;
    const int64_t own = full.isValid() ? kMostPicturePasses * Area(full) : INT64_MAX;
    capped = own < left;
    how.MaxDecodedPixels = budget_->Pixels + keptPixels;
    how.MaxWork = std::min(left, own);
    how.Spent = &spent;
  }
  std::string fault;
  QImage image = DecodeJpegFile(QFile::encodeName(path_).toStdString(), how, &fault);
  if (image.isNull()) error_ = QString::fromStdString("JPEG picture refused: " + fault);
  if (budget_) {
    if (image.isNull() && spent.Work > how.MaxWork) {
      budget_->Work = std::max<int64_t>(0, budget_->Work - spent.Work);
      if (capped) {
        Refuse("decoding it takes more than the " + std::to_string(kMostPicturePasses) +
               " passes over its pixels that any picture may take");
      } else {
        const int64_t left = how.MaxWork - keptWork;
        RefuseByBudget("decoding it takes more than the " + std::to_string(std::max<int64_t>(0, left)) +
                       " pixel passes");
      }
      return {};
    }
    budget_->Pixels -= image.isNull() ? 0 : std::max<int64_t>(0, spent.Pixels - keptPixels);
    budget_->Work = std::max<int64_t>(
        0, budget_->Work - (image.isNull() ? spent.Work : std::max<int64_t>(0, spent.Work - keptWork)));
    if (!image.isNull()) budget_->Kept -= keptPixels;
  }
  return image;
}

QImage ReadPictureFile(const QString &path) {
  TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the picture"};
  TPictureFile file(path);
  file.SetBudget(&budget);
  return file.Read();
}

QImage ReadIconPicture(const QString &path, int image, std::string *why) {
  if (why) why->clear();
  // Read as every picture from outside is, against a budget of its own, at
  // no more than the largest size an icon is shown at: an icon file's
  // entries, a GIF's frames or an SVG's shapes cost no more here than as a
  // marker's picture.
  TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the icon"};
  TPictureFile file(path);
  file.SetImage(image);
  file.SetBudget(&budget);
  // A progressive JPEG picture holds all its coefficients while its scans
  // are read (a 12-megapixel photograph some 72 MB).
  file.SetAllocationLimit(int((kPictureGroupPixels * 4) >> 20));
  const QSize size = file.Size();
  if (size.isValid() && (size.width() > kMaxIconSide || size.height() > kMaxIconSide))
    file.SetScaledSize(size.scaled(kMaxIconSide, kMaxIconSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  QImage picture = file.Read();
  if (picture.isNull()) {
    if (why) *why = file.ErrorString().toStdString();
    return {};
  }
  if (picture.width() > kMaxIconSide || picture.height() > kMaxIconSide)
    picture = picture.scaled(kMaxIconSide, kMaxIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return picture;
}

QIcon PictureFileIcon(const QString &path, std::string *why) {
  const QImage picture = ReadIconPicture(path, 0, why);
  return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}
