#include "video/world/WorldTextures.h"

#include "video/world/WorldLimits.h"

#include <QString>
#include <atomic>

TWorldTextures::TWorldTextures() { Clear(); }

void TWorldTextures::Clear() {
  entries_.clear();
  held_ = 0;
  budget_.Pixels = worldlimits::kWorldTexturePixels;
  budget_.Work = worldlimits::kWorldTextureWork;
  budget_.What = "the world's textures";
}

int64_t TWorldTextures::DecodedPixels() const { return worldlimits::kWorldTexturePixels - budget_.Pixels; }

std::shared_ptr<const TWorldTexture> TWorldTextures::Get(const std::string &file, std::string *why) {
  if (why) why->clear();
  if (const auto it = entries_.find(file); it != entries_.end()) return it->second;
  std::shared_ptr<const TWorldTexture> &entry = entries_[file];
  const QString path = QString::fromStdString(file);
  // Told by its content, read at the texture's side where its decoder can
  // (a JPEG picture through the program's one JPEG decoder and its budget
  // of scans, whatever the file is called).
  TPictureFile reader(path);
  reader.SetBudget(&budget_);
  // What any one picture may take while it is decoded (a progressive JPEG
  // picture holds two bytes a pixel and colour until its last scan): the
  // world's pixels at 32 bits.
  reader.SetAllocationLimit(int((worldlimits::kWorldTexturePixels * 4) >> 20));
  const QSize size = reader.Size();
  constexpr int side = worldlimits::kTextureSide;
  if (size.isValid() && (size.width() > side || size.height() > side))
    reader.SetScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  // Read also when it declares no size: the reader says why it is not
  // read, or refused.
  QImage image = reader.Read();
  if (image.isNull()) {
    if (why) {
      QString reason = reader.ErrorString();
      if (reason.isEmpty()) reason = QStringLiteral("it is no picture");
      *why =
          (reader.Refused() ? "Refused texture '" : "Unable to read texture '") + file + "': " + reason.toStdString();
    }
    return nullptr;
  }
  // What the world holds stays within what it may decode, whatever a
  // reader made of the file.
  if (image.width() > side || image.height() > side)
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  const int64_t pixels = int64_t(image.width()) * image.height();
  if (held_ + pixels > worldlimits::kWorldTexturePixels) {
    if (why)
      *why = "Refused texture '" + file + "': its " + std::to_string(pixels) + " pixels are more than the " +
             std::to_string(worldlimits::kWorldTexturePixels - held_) + " pixels left for " + budget_.What;
    return nullptr;
  }
  // Once, here: the view hands it over as it is.
  image.convertTo(QImage::Format_RGBA8888);
  image.mirror();
  static std::atomic<uint64_t> lastId{0};
  auto texture = std::make_shared<TWorldTexture>();
  texture->Id = ++lastId;
  held_ += pixels;
  texture->Image = std::move(image);
  entry = texture;
  return entry;
}
