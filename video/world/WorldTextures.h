#pragma once
// The pictures a world's models, pings and particles are drawn with. Each
// file is read once a world, when the item that names it is loaded (never
// while a frame is drawn), and held to the world's texture limits
// (WorldLimits.h): a picture larger than kTextureSide a side is scaled down
// as it is read, and the world's textures together decode at most
// kWorldTexturePixels pixels in at most kWorldTextureWork passes; a picture
// past what is left is refused with the reason. The textures belong to the
// world that read them: Clear lets them all go (the world does when it is
// closed or another one is loaded), so that the next world reads its
// textures afresh, a file that failed before included.

#include "core/images/PictureFile.h"

#include <QImage>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

// A texture ready for the view: 8 bits a channel in R, G, B, A order, the
// picture's bottom row first (as OpenGL numbers a texture's rows).
struct TWorldTexture {
  QImage Image;
  // Unique for the program's run: what a renderer keeps of the texture is
  // found by it.
  uint64_t Id = 0;
};

class TWorldTextures {
public:
  TWorldTextures();

  // The texture of file (a full path, inside the world's folder), read the
  // first time the world names it. Null when it cannot be read or is
  // refused, the first time with the reason in *why ("Refused texture
  // '...': ...").
  std::shared_ptr<const TWorldTexture> Get(const std::string &file, std::string *why = nullptr);
  // Every texture let go and the limits afresh.
  void Clear();

  // The pixels the world's textures decoded, and the pixels they hold.
  int64_t DecodedPixels() const;
  int64_t HeldPixels() const { return held_; }
  size_t Files() const { return entries_.size(); }

private:
  std::map<std::string, std::shared_ptr<const TWorldTexture>> entries_; // null: failed
  TPictureBudget budget_;
  int64_t held_ = 0;
};
