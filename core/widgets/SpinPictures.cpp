/*
 * Draws the pictures of a spin panel and keeps them at the panel's height. Draw paints the face
 * first and then derives the masks from its finished pixels, while TSpinGeometry gives the face,
 * the caption marker and the button masks the same edges. The constructor draws once before
 * handing the list to the panel, and an event filter on the panel draws again when a resize
 * changes its height.
 */
#include "core/widgets/SpinPictures.h"

#include "core/widgets/Panel.h"
#include "core/widgets/SpinImgPanel.h"

#include <QEvent>
#include <QImage>
#include <algorithm>

namespace {

constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kWhite = 0xFFFFFFFFu;

QRgb Face() { return TPanel::BtnFace().rgb(); }
QRgb Highlight() { return TPanel::BtnHighlight().rgb(); }
QRgb Shadow() { return TPanel::BtnShadow().rgb(); }

// Sizes in pixels, bw being a button's width. For 64 by 20 with bw 12, the caption box covers
// columns 13 to 50 and rows 2 to 17, the left face columns 1 to 11 and the right face columns 52
// to 62.
struct TSpinGeometry {
  int w, h, bw;
  // The caption box, inclusive.
  int boxLeft() const { return bw + 1; }
  int boxRight() const { return w - bw - 2; }
  int boxTop() const { return 2; }
  int boxBottom() const { return h - 3; }
  // The buttons' faces, inclusive.
  bool InLeftButton(int x, int y) const { return x >= 1 && x <= bw - 1 && y >= 1 && y <= h - 2; }
  bool InRightButton(int x, int y) const { return x >= w - bw && x <= w - 2 && y >= 1 && y <= h - 2; }
};

// Points outside the picture are dropped, so the line and arrow helpers need no clipping at very
// small sizes.
void Set(QImage &img, int x, int y, QRgb c) {
  if (x >= 0 && y >= 0 && x < img.width() && y < img.height()) img.setPixel(x, y, c);
}

void HLine(QImage &img, int x0, int x1, int y, QRgb c) {
  for (int x = x0; x <= x1; ++x) Set(img, x, y, c);
}

void VLine(QImage &img, int x, int y0, int y1, QRgb c) {
  for (int y = y0; y <= y1; ++y) Set(img, x, y, c);
}

// A filled triangle in a button whose left column is x0: its apex to the
// left (left button) or to the right.
void Arrow(QImage &img, const TSpinGeometry &g, int x0, bool pointsLeft) {
  // k is the number of columns after the apex, limited by both height and button width, and column
  // c is 2c + 1 pixels high. For a height of 20 and a button width of 12, k is 4: five columns, 1
  // to 9 pixels high, starting 3 to the right of x0.
  const int k = std::max(1, std::min((g.h - 8) / 3, (g.bw - 4) / 2 + 1));
  const int cy = g.h / 2;
  const int width = k + 1;
  const int start = x0 + (g.bw - 1 - width) / 2;
  for (int c = 0; c <= k; ++c) {
    const int x = pointsLeft ? start + c : start + k - c;
    VLine(img, x, cy - c, cy + c, kBlack);
  }
}

} // namespace

TSpinPictures::TSpinPictures(TSpinImgPanel *panel) : TImageList(panel), panel_(panel) {
  Draw(kDesignWidth, std::max(panel->height(), 1));
  panel->installEventFilter(this);
  panel->SetImageList(this);
}

// Three fifths of the height, but at most a quarter of the width and at least 5. At a width of 64,
// a height of 20 gives 12, and a height of 40 gives 16 instead of 24.
int TSpinPictures::ButtonWidth(int width, int height) { return std::max(5, std::min(height * 3 / 5, width / 4)); }

void TSpinPictures::Draw(int width, int height) {
  width = std::max(width, 8);
  height = std::max(height, 6);
  const TSpinGeometry g{width, height, ButtonWidth(width, height)};
  QImage face(width, height, QImage::Format_RGB32);
  face.fill(Face());
  // The raised panel.
  HLine(face, 0, width - 2, 0, Highlight());
  VLine(face, 0, 0, height - 2, Highlight());
  HLine(face, 0, width - 1, height - 1, Shadow());
  VLine(face, width - 1, 0, height - 1, Shadow());
  // The sunken caption box between the buttons.
  HLine(face, g.bw, width - g.bw - 1, 1, Shadow());
  VLine(face, g.bw, 1, height - 2, Shadow());
  HLine(face, g.bw + 1, width - g.bw - 1, height - 2, Highlight());
  VLine(face, width - g.bw - 1, 2, height - 2, Highlight());
  Arrow(face, g, 1, true);
  Arrow(face, g, width - g.bw, false);

  QImage mask(width, height, QImage::Format_RGB32), marker(width, height, QImage::Format_RGB32);
  QImage left(width, height, QImage::Format_RGB32), right(width, height, QImage::Format_RGB32);
  marker.fill(kWhite);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Reads the finished face, so the edges and arrows must be drawn before this loop. Whatever
      // differs from the face colour stays white in the masks.
      const bool plain = face.pixel(x, y) == Face();
      mask.setPixel(x, y, plain ? kBlack : kWhite);
      left.setPixel(x, y, plain && g.InLeftButton(x, y) ? kBlack : kWhite);
      right.setPixel(x, y, plain && g.InRightButton(x, y) ? kBlack : kWhite);
    }
  for (int y = g.boxTop(); y <= g.boxBottom(); ++y) HLine(marker, g.boxLeft(), g.boxRight(), y, kBlack);

  Clear();
  SetWidth(width);
  SetHeight(height);
  // The order is the numbering: TSpinImgPanel asks for 3 or 4 to tint a pressed button, so moving
  // an entry would tint the wrong pixels.
  for (const QImage *img : {&face, &mask, &marker, &left, &right}) Add(*img);
}

bool TSpinPictures::eventFilter(QObject *watched, QEvent *event) {
  // Before the panel finds its caption box for the new size.
  if (watched == panel_ && event->type() == QEvent::Resize && panel_->height() != Height()) {
    Draw(kDesignWidth, panel_->height());
    // The new marker can move the caption box, and the panel's two button rectangles are derived
    // from that box again in the same call.
    panel_->FindCaptionRect();
    panel_->update();
  }
  return TImageList::eventFilter(watched, event);
}
