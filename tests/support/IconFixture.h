#pragma once
// Picture files that say one size and hold another: an icon file whose
// directory declares a small icon over a large PNG picture. The PNG is grey
// and blank, so a picture of 4096 x 4096 is some 70 KB on disk. Made by the
// picture fixture generator (tools/picturegen).

#include "tools/picturegen/PictureGen.h"

#include <QByteArray>

namespace testing_support {

// A blank 8-bit grey PNG picture of width x height.
inline QByteArray BlankGreyPng(int width, int height) { return picturegen::Png(width, height); }

// An icon file of one entry whose directory declares declaredSide a side
// (256 is written as 0, as icon files do) and whose picture is a PNG of
// width x height.
inline QByteArray LyingIcon(int declaredSide, int width, int height) {
  return picturegen::Ico(declaredSide, picturegen::Png(width, height));
}

} // namespace testing_support
