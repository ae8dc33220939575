#include "positioning/charts/MarkerPictures.h"

#include "platform/FileIdentity.h"

namespace {

TMarkerPictures::TRead ReadMarkerPictureFile(const QString &path, int maxSide, TPictureBudget *budget) {
  TMarkerPictures::TRead out;
  // Told by its content, read at the side asked where its decoder can (a
  // JPEG picture through the program's one JPEG decoder and its budget of
  // scans, a PNG picture of 8-bit colour a row at a time, a vector picture
  // drawn at that side), else decoded whole and scaled.
  TPictureFile reader(path);
  // The last word on what a decoder may take.
  reader.SetAllocationLimit(TMarkerPictures::kMaxDecodeMegabytes);
  reader.SetBudget(budget);
  const QSize size = reader.Size();
  if (size.isValid() && (size.width() > maxSide || size.height() > maxSide)) {
    reader.SetScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    out.Scaled = true;
  }
  if (reader.DecodePixels() > TMarkerPictures::kMaxDecodePixels) {
    out.Scaled = false;
    out.TooLarge = true;
    return out;
  }
  QImage image = reader.Read();
  if (image.isNull()) {
    out.Scaled = false;
    out.OverBudget = reader.BudgetRefused();
    const QString why = reader.ErrorString();
    out.Refused = why.isEmpty() ? std::string("it is no picture") : why.toStdString();
    return out;
  }
  // Whatever its file told of it, a picture is kept no larger than asked.
  if (image.width() > maxSide || image.height() > maxSide) {
    image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    out.Scaled = true;
  }
  out.Picture = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return out;
}

// A name from a file, as much of it as a line of the answer holds.
std::string ShortName(const std::string &path) {
  constexpr size_t kMost = 120;
  if (path.size() <= kMost) return path;
  return path.substr(0, kMost) + "...";
}

} // namespace

TMarkerPictures::TFileBudget::TFileBudget(TMarkerPictures &pictures, std::string what, bool shownBefore, bool on)
    : pictures_(pictures), id_(++pictures.budgets_) {
  budget_.Pixels = kFilePixels;
  budget_.Work = kFileWork;
  budget_.What = std::move(what);
  budget_.Kept = shownBefore ? kShownBeforePixels : 0;
  if (on) {
    outer_ = pictures_.budget_;
    pictures_.budget_ = this;
    on_ = true;
  }
}

TMarkerPictures::TFileBudget::~TFileBudget() {
  if (on_) pictures_.budget_ = outer_;
}

TMarkerPictures::TFileBudget::TOn::TOn(TFileBudget &budget) : budget_(budget) {
  if (budget_.on_) return;
  budget_.outer_ = budget_.pictures_.budget_;
  budget_.pictures_.budget_ = &budget_;
  budget_.on_ = mine_ = true;
}

TMarkerPictures::TFileBudget::TOn::~TOn() {
  if (!mine_) return;
  budget_.pictures_.budget_ = budget_.outer_;
  budget_.on_ = false;
}

std::string TMarkerPictures::TFileBudget::Text() const {
  if (refusedReads_ == 0) return {};
  std::string out = std::to_string(refusedReads_) + (refusedReads_ == 1 ? " marker picture" : " marker pictures") +
                    " refused: ";
  constexpr size_t kNamed = 3;
  for (size_t i = 0; i < refusals_.size() && i < kNamed; ++i)
    out += (i ? "; '" : "'") + ShortName(refusals_[i].Path) + "' (" + refusals_[i].Reason + ")";
  if (refusals_.size() > kNamed) out += "; and " + std::to_string(refusals_.size() - kNamed) + " more pictures";
  return out;
}

qint64 TMarkerPictures::Bytes(const Entry &e) {
  qint64 bytes = 0;
  for (const QImage *image : {&e.Read.Picture, &e.Shown})
    if (!image->isNull()) bytes += qint64(image->sizeInBytes());
  return bytes;
}

TMarkerPictures::Entry *TMarkerPictures::Find(const std::string &path, int maxSide, Key &key) {
  // One entry for a file however it is named.
  const std::optional<platform::FileIdentity> id = platform::RegularFileIdentity(path);
  if (!id) return nullptr;
  key = {id->Device, id->Inode, maxSide};
  Entry &e = entries_[key];
  // Read again when the file changed, or when a budget no longer on refused it.
  const bool refusedBefore = e.RefusedBy != 0 && (!budget_ || budget_->id_ != e.RefusedBy);
  if (e.FileSize != id->Size || e.ModifiedNs != id->ModifiedNs || refusedBefore) {
    bytes_ -= Bytes(e);
    TPictureBudget *budget = budget_ ? &budget_->budget_ : nullptr;
    e.Read = ReadMarkerPictureFile(QString::fromStdString(path), maxSide, budget);
    ++decodes_;
    // What the picture itself is stays refused while it is unchanged; what
    // a file's budget refused is tried again under another.
    e.RefusedBy = e.Read.OverBudget && budget_ ? budget_->id_ : 0;
    e.Shown = QImage();
    e.FileSize = id->Size;
    e.ModifiedNs = id->ModifiedNs;
    bytes_ += Bytes(e);
  }
  e.LastUse = ++uses_;
  return &e;
}

void TMarkerPictures::NoteRefusal(const std::string &path, const Key &key, const Entry &e) {
  if (!budget_ || e.Read.Refused.empty()) return;
  ++budget_->refusedReads_;
  // Each file once, at whatever side it was asked for.
  if (budget_->refused_.insert({std::get<0>(key), std::get<1>(key)}).second)
    budget_->refusals_.push_back({path, e.Read.Refused});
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
  Key key;
  Entry *e = Find(path, maxSide, key);
  if (!e) return {};
  NoteRefusal(path, key, *e);
  const TRead read = e->Read;
  Trim(e);
  return read;
}

QImage TMarkerPictures::Shown(const std::string &path, int maxSide) {
  Key key;
  Entry *e = Find(path, maxSide, key);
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
