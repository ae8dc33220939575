// The transparent image control: its clear pixels show the parent's picture
// under it (also after a move), a tiled bitmap makes it opaque again, and
// mouse events over its children are its own too.

#include "sonar/controls/Image32Ex.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A panel painted with a horizontal gradient: red grows with x.
class GradientPanel : public QWidget {
public:
  using QWidget::QWidget;
  // The panel is 240 pixels wide, under the 256 where red would wrap, so each column has its own
  // colour and a pixel tells which part of the parent shows through.
  static QRgb At(int x) { return qRgb(x % 256, 40, 200); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    for (int x = 0; x < width(); ++x) {
      p.setPen(QColor(At(x)));
      p.drawLine(x, 0, x, height());
    }
  }
};

// A 20 x 20 bitmap: an opaque green square in the middle, clear around it.
QImage Square() {
  QImage img(20, 20, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 15; ++x) img.setPixel(x, y, qRgba(0, 255, 0, 255));
  return img;
}

struct ImageExScene {
  GradientPanel panel;
  // The panel owns the control as its parent and deletes it, so nothing here does. It must be
  // declared first, because this initialiser takes its address.
  TImage32Ex *image = new TImage32Ex(&panel);
  ImageExScene() {
    panel.resize(240, 60);
    // At (30, 10), panel pixel (31, 11) is the control's clear pixel (1, 1), and (40, 20) is its
    // green pixel (10, 10).
    image->setGeometry(30, 10, 20, 20);
    image->SetBitmap(Square());
    image->SetColor(Qt::black);
    panel.show();
  }
  // Grabs the panel with its children drawn over it. RGB32 drops the alpha, so pixels compare
  // directly with qRgb values.
  QImage Shown() { return panel.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

} // namespace

TEST(Image32Ex, ClearPixelsShowTheParentsPictureUnderIt) {
  ImageExScene s;
  s.image->SetTransparent(true);
  QImage pic = s.Shown();
  EXPECT_EQ(pic.pixel(31, 11), GradientPanel::At(31)) << "a clear pixel shows the gradient";
  EXPECT_EQ(pic.pixel(40, 20), qRgb(0, 255, 0)) << "the bitmap's own pixel";
  EXPECT_EQ(s.image->Buffer().pixel(1, 1), GradientPanel::At(31)) << "the buffer holds the parent's picture";

  s.image->move(150, 10);
  pic = s.Shown();
  EXPECT_EQ(pic.pixel(151, 11), GradientPanel::At(151)) << "moved: the part of the gradient now beneath";

  s.image->SetTransparent(false);
  EXPECT_EQ(s.Shown().pixel(151, 11), qRgb(0, 0, 0)) << "opaque: its own colour";
}

TEST(Image32Ex, ATiledBitmapMakesItOpaque) {
  ImageExScene s;
  s.image->SetTransparent(true);
  s.image->setGeometry(30, 10, 40, 40);
  // SetTransparent(true) still stands here, yet the clear corner must come out in the black of
  // SetColor. Control pixel (25, 25) is (5, 5) in the second 20-pixel tile, the first green one.
  s.image->SetBitmapAlign(TBitmapAlign::Tile);
  const QImage pic = s.Shown();
  EXPECT_EQ(pic.pixel(31, 11), qRgb(0, 0, 0));
  EXPECT_EQ(pic.pixel(30 + 25, 10 + 25), qRgb(0, 255, 0)) << "the second tile";
}

TEST(Image32Ex, ChildrensMouseEventsAreItsOwnAndLeavingRaisesExit) {
  ImageExScene s;
  s.image->resize(60, 40);
  auto *label = new QLabel(QStringLiteral("x"), s.image);
  label->setGeometry(20, 10, 20, 20);
  label->show();
  std::vector<std::pair<Qt::MouseButton, QPoint>> downs, ups;
  s.image->OnMouseDown = [&](TImage32Ex *, Qt::MouseButton b, QPoint p) { downs.emplace_back(b, p); };
  s.image->OnMouseUp = [&](TImage32Ex *, Qt::MouseButton b, QPoint p) { ups.emplace_back(b, p); };
  // The click lands on the label, but the handler gets control coordinates: (3, 4) plus the
  // label's corner (20, 10) is (23, 14).
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(3, 4));
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].first, Qt::LeftButton);
  EXPECT_EQ(downs[0].second, QPoint(23, 14));
  EXPECT_EQ(ups.size(), 1u);
  // A click on the control itself arrives unshifted, and the count of two shows that each click
  // was reported once.
  QTest::mouseClick(s.image, Qt::RightButton, {}, QPoint(5, 5));
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[1].second, QPoint(5, 5));

  int exits = 0;
  s.image->OnExit = [&](QObject *) { ++exits; };
  s.image->setFocusPolicy(Qt::StrongFocus);
  auto *other = new QLabel(&s.panel);
  other->setFocusPolicy(Qt::StrongFocus);
  other->show();
  // hasFocus() is true only in the active window, so the panel is activated before the focus
  // moves.
  QApplication::setActiveWindow(&s.panel);
  s.image->setFocus();
  ASSERT_TRUE(s.image->hasFocus());
  other->setFocus();
  EXPECT_EQ(exits, 1);
}
