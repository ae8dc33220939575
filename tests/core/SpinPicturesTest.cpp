// The program's own spin-panel pictures: at the sizes the windows give
// their panels, a caption box in the middle and a button at each end that
// a real click reaches; the arrows, the caption and the pressed button in
// the picture; drawn again when the panel's height changes.
#include "core/widgets/SpinPictures.h"
#include "core/widgets/SpinImgPanel.h"

#include "WidgetTestUtil.h"

#include <QTest>
#include <gtest/gtest.h>
#include <vector>

using namespace widget_test;

namespace {

// Whether any pixel of the rectangle is black (an arrow).
bool HasBlack(const QImage &pic, const QRect &r) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (pic.pixel(x, y) == qRgb(0, 0, 0)) return true;
  return false;
}

// Whether the rectangle holds dark pixels (text, drawn smoothed).
bool HasInk(const QImage &pic, const QRect &r) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(pic.pixel(x, y)) < 100) return true;
  return false;
}

} // namespace

// The tool bars' 64 x 20 and 80 x 20, the profiler's 56 x 20 stretched to
// its row, the sonar frequency pop-up's wider and taller panel, a small
// one: each has both buttons with an arrow and the caption box between
// them, and a click at each end spins that way, in the box not at all.
TEST(SpinPictures, EveryPanelSizeHasACaptionBoxAndAButtonAtEachEnd) {
  for (const QSize size : {QSize(64, 20), QSize(80, 20), QSize(56, 26), QSize(120, 25), QSize(40, 14)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    TSpinImgPanel panel;
    new TSpinPictures(&panel);
    panel.resize(size);
    std::vector<TBut> spins;
    panel.OnSpin = [&](QObject *, TBut b) { spins.push_back(b); };
    panel.SetCaption(QStringLiteral("1"));
    panel.show();

    const QRect box = panel.CaptionRect();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_TRUE(panel.rect().contains(box));
    EXPECT_EQ(panel.ButtonRect(bLeft), QRect(0, 0, box.left(), size.height()));
    EXPECT_EQ(panel.ButtonRect(bRight).right(), size.width() - 1);
    // Each end is a button a thumb can hit; the box takes the rest.
    for (TBut b : {bLeft, bRight}) EXPECT_GE(panel.ButtonRect(b).width(), 6);
    EXPECT_GE(box.width(), size.width() / 2 - 4);
    EXPECT_GE(box.height(), size.height() - 4);

    const QImage pic = Picture(&panel);
    EXPECT_TRUE(HasBlack(pic, panel.ButtonRect(bLeft))) << "left arrow";
    EXPECT_TRUE(HasBlack(pic, panel.ButtonRect(bRight))) << "right arrow";

    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(2, size.height() / 2));
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(size.width() - 3, size.height() / 2));
    QTest::mouseClick(&panel, Qt::LeftButton, {}, box.center());
    EXPECT_EQ(spins, (std::vector<TBut>{bLeft, bRight}));
  }
}

// The caption stands in the box in black on the face colour (the
// highlight when highlighted, over the buttons too); a held button takes
// the pressed tint and keeps its arrow.
TEST(SpinPictures, CaptionHighlightAndPressedButtonInThePicture) {
  TSpinImgPanel panel;
  new TSpinPictures(&panel);
  panel.resize(64, 20);
  panel.SetCaption(QStringLiteral("48%"));
  panel.show();
  const QRect box = panel.CaptionRect();
  const QImage pic = Picture(&panel);
  EXPECT_TRUE(HasInk(pic, box)) << "the caption's text";
  EXPECT_EQ(pic.pixel(box.left(), box.top()), panel.Color().rgb());

  panel.SetHighlight(true);
  const QImage lit = Picture(&panel);
  EXPECT_EQ(lit.pixel(box.left(), box.top()), panel.HighlightColor().rgb());
  EXPECT_EQ(lit.pixel(2, 2), panel.HighlightColor().rgb()) << "the button's face";
  panel.SetHighlight(false);

  const QPoint left(2, 10);
  QTest::mousePress(&panel, Qt::LeftButton, {}, left);
  const QImage held = Picture(&panel);
  EXPECT_EQ(held.pixel(2, 2), panel.ButColor().rgb());
  EXPECT_TRUE(HasBlack(held, panel.ButtonRect(bLeft))) << "the arrow stays";
  EXPECT_EQ(held.pixel(61, 2), panel.Color().rgb()) << "the other button is not pressed";
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, left);
  EXPECT_EQ(Picture(&panel).pixel(2, 2), panel.Color().rgb());
}

// A panel a layout makes taller or shorter gets pictures of its new
// height: the box and the buttons reach its bottom, not the old one.
TEST(SpinPictures, FollowThePanelsHeight) {
  TSpinImgPanel panel;
  auto *pictures = new TSpinPictures(&panel);
  panel.resize(64, 20);
  panel.show();
  EXPECT_EQ(pictures->Height(), 20);
  EXPECT_EQ(panel.CaptionRect().bottom(), 17);
  panel.resize(64, 30);
  EXPECT_EQ(pictures->Height(), 30);
  EXPECT_EQ(panel.CaptionRect().bottom(), 27);
  EXPECT_EQ(panel.ButtonRect(bLeft).height(), 30);
  EXPECT_EQ(pictures->Image(0).height(), 30);
}
