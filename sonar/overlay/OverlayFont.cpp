/*
 * Builds the overlay font from a family list tried in order and a pixel size.
 */
#include "sonar/overlay/OverlayFont.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

QFont OverlayFont(const QString &fallback, double scale, bool bold) {
  // 16 points at 96 dots an inch.
  constexpr double kPixels = 16.0 * 96 / 72;
  QFont font;
  font.setFamilies(QStringList{QStringLiteral("Tahoma"), fallback, QStringLiteral("Sans Serif")});
  // Scale 1 gives 21.33, rounded to 21 pixels; the minimum keeps tiny scales valid.
  font.setPixelSize(std::max(1, int(std::lround(kPixels * scale))));
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setBold(bold);
  return font;
}
