/*
 * Both chart fonts come from one builder that lists the wanted face, the caller's fallback and a
 * generic sans serif, in that order.
 */
#include "positioning/charts/ChartFont.h"

#include <QStringList>
#include <algorithm>

namespace {

QFont Make(const QString &face, int pixelHeight, const QString &fallback) {
  QFont font;
  font.setFamilies(QStringList{face, fallback, QStringLiteral("Sans Serif")});
  // Qt rejects pixel sizes of zero or less, so a height of 0 or -5 becomes 1.
  font.setPixelSize(std::max(1, pixelHeight));
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

} // namespace

QFont ChartLabelFont(int pixelHeight, const QString &fallback) {
  return Make(QStringLiteral("Quarnel Font"), pixelHeight, fallback);
}

QFont ChartLayerFont(const QString &fallback) { return Make(QStringLiteral("Tahoma"), 16, fallback); }
