/*
 * Paints image-drawn panels from small synthetic pictures and reads single pixels back, so each
 * expected colour follows from the masks. SpinImages supplies the picture set; the plain panel
 * tests use it directly, while SpinFixture hands it to a TStepPanel whose value and recorded spins
 * show what the mouse did. Presses are aimed through ButtonRect and CaptionRect, and repeats are
 * driven through the panel's own RepeatTimer. The two image helpers, fitting and tinting, are also
 * checked alone on one-row images.
 */
#include "core/widgets/ImgPanel.h"
#include "core/widgets/ImageList.h"
#include "core/widgets/SpinImgPanel.h"

#include "WidgetTestUtil.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace widget_test;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
// Differs from every colour the tests set on a panel, so a pixel of this value can only be
// untinted face.
const QRgb kFace = qRgb(200, 200, 200);

QImage Filled(int w, int h, QRgb c) {
  // RGB32 pixels read back with full alpha, as qRgb builds them, so the tests can compare the two
  // for equality.
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

// Black inside r, white elsewhere.
QImage Mask(int w, int h, const QRect &r) {
  QImage img = Filled(w, h, kWhite);
  // QRect's bottom() and right() are the last row and column inside, hence <=. QRect(20, 4, 20,
  // 12) blackens x 20..39 and y 4..15. The rectangle must lie within the image.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) img.setPixel(x, y, kBlack);
  return img;
}

// A 60 x 20 spin panel set: grey face tinted everywhere but a two-pixel
// frame, the caption box at x 20..39, y 4..15, and the two button masks.
std::unique_ptr<TImageList> SpinImages() {
  auto list = std::make_unique<TImageList>(nullptr, 60, 20);
  // The images carry no names, so the order of these calls is what tells the panel which is which:
  // face, tint mask, caption box, left button, right button.
  list->Add(Filled(60, 20, kFace));
  list->Add(Mask(60, 20, QRect(2, 2, 56, 16)));
  list->Add(Mask(60, 20, QRect(20, 4, 20, 12)));
  list->Add(Mask(60, 20, QRect(2, 2, 18, 16)));
  list->Add(Mask(60, 20, QRect(40, 2, 18, 16)));
  return list;
}

// A row of pixels as letters, for the fitting table.
QImage Row(const std::string &letters) {
  QImage img(int(letters.size()), 1, QImage::Format_RGB32);
  // The letter's code goes into the red channel, where Letters reads it back. Plain ASCII fits
  // without loss.
  for (size_t i = 0; i < letters.size(); ++i) img.setPixel(int(i), 0, qRgb(letters[i], 0, 0));
  return img;
}
std::string Letters(const QImage &img) {
  std::string s;
  for (int x = 0; x < img.width(); ++x) s += char(qRed(img.pixel(x, 0)));
  return s;
}

// A spin panel bound to a value the way a head control is: it steps the
// value by Increment before telling OnSpin.
class TStepPanel : public TSpinImgPanel {
public:
  using TSpinImgPanel::TSpinImgPanel;
  int value = 0;
  // Increment() is read afresh at each spin, so a step changed by acceleration counts from the
  // next spin on. The base call must stay, as the fixture records its spins through OnSpin.
  void DoSpin(TBut button) override {
    value += button == bRight ? Increment() : -Increment();
    TSpinImgPanel::DoSpin(button);
  }
};

struct SpinFixture : ::testing::Test {
  // Declared before the panel and so destroyed after it, since the panel is given only a raw
  // pointer.
  std::unique_ptr<TImageList> images = SpinImages();
  TStepPanel panel;
  std::vector<std::pair<int, TBut>> spins;
  SpinFixture() {
    // With auto size on, the panel takes the list's 60 x 20, on which the pixel positions in these
    // tests rely.
    panel.SetAutoSizeImageList(true);
    panel.SetImageList(images.get());
    panel.SetColor(QColor(0, 0, 255));
    panel.SetButColor(QColor(0, 255, 0));
    panel.OnSpin = [this](QObject *, TBut b) { spins.push_back({-1, b}); };
    panel.show();
  }
  // Found by object name; the result is null if the panel has no timer child of that name.
  QTimer *Timer() { return panel.findChild<QTimer *>(QStringLiteral("RepeatTimer")); }
  QPoint LeftButton() { return panel.ButtonRect(bLeft).center(); }
  QPoint RightButton() { return panel.ButtonRect(bRight).center(); }
};

} // namespace

// The middle column is the one at width / 2. ABCD at 8 keeps AB and D and repeats C five times.
// When cutting, the two ends are kept and an odd width gives the spare column to the left:
// ABCDEFGH at 5 is ABC and GH.
TEST(ImgPanel, FitsImagesToThePanelWidth) {
  struct Case {
    std::string image;
    int width;
    std::string fitted;
  } cases[] = {
      {"ABCD", 8, "ABCCCCCD"},                           // middle column stretched over the gap
      {"ABCDE", 7, "ABCCCDE"}, {"ABCDEFGH", 5, "ABCGH"}, // middle cut out
      {"ABCDEFGH", 4, "ABGH"}, {"ABC", 3, "ABC"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.image + " to " + std::to_string(c.width));
    EXPECT_EQ(Letters(FitImageToWidth(Row(c.image), c.width)), c.fitted);
  }
}

TEST(ImgPanel, TintShowsTheColourWhereTheMaskIsBlack) {
  QImage image = Filled(3, 1, qRgb(10, 200, 30));
  QImage mask = Filled(3, 1, kWhite);
  mask.setPixel(0, 0, kBlack);
  mask.setPixel(2, 0, qRgb(0x0F, 0xF0, 0xFF));
  TintImage(image, mask, QColor(0x80, 0x40, 0x20));
  EXPECT_EQ(image.pixel(0, 0), qRgb(0x80, 0x40, 0x20));
  EXPECT_EQ(image.pixel(1, 0), qRgb(10, 200, 30));
  // Part-grey masks mix bit by bit: brush ^ (mask & (image ^ brush)).
  EXPECT_EQ(image.pixel(2, 0), qRgb(0x80 ^ (0x0F & (10 ^ 0x80)), 0x40 ^ (0xF0 & (200 ^ 0x40)), 30));
}

TEST(ImgPanel, FindsTheCaptionBoxAndRefitsOnResize) {
  auto images = SpinImages();
  TImgPanel panel;
  panel.SetAutoSizeImageList(true);
  panel.SetImageList(images.get());
  EXPECT_EQ(panel.size(), QSize(60, 20));
  EXPECT_EQ(panel.CaptionRect(), QRect(20, 4, 20, 12));
  panel.show();
  // The 20 extra columns go in at column 30, which lies inside the box at 20..39. Its left edge
  // therefore stays at 20 while its width grows from 20 to 40.
  panel.resize(80, 20); // the box's middle column is stretched
  EXPECT_EQ(panel.CaptionRect(), QRect(20, 4, 40, 12));
}

TEST(ImgPanel, DrawsTheFaceTintedWithTheFaceColourAndTheCaption) {
  auto images = SpinImages();
  TImgPanel panel;
  panel.SetAutoSizeImageList(true);
  panel.SetImageList(images.get());
  panel.SetColor(QColor(0, 0, 255));
  panel.SetHighlightColor(QColor(255, 255, 0));
  panel.SetCaption(QStringLiteral("x"));
  EXPECT_EQ(panel.GetCaption(), QStringLiteral("x"));
  EXPECT_TRUE(panel.Text().isEmpty()) << "with an image list the caption is the panel's own";

  QImage pic = Picture(&panel);
  EXPECT_EQ(pic.pixel(5, 10), qRgb(0, 0, 255)) << "mask black: face colour";
  EXPECT_EQ(pic.pixel(0, 10), kFace) << "mask white: face image";
  EXPECT_EQ(pic.pixel(20, 4), qRgb(0, 0, 255)) << "caption box in the face colour";
  // Any pixel off the face colour counts as text, so the check depends on neither the font nor
  // smoothed glyph edges.
  bool text = false;
  for (int y = 4; y < 16; ++y)
    for (int x = 20; x < 40; ++x) text |= pic.pixel(x, y) != qRgb(0, 0, 255);
  EXPECT_TRUE(text) << "the caption text is drawn in the box";

  // The highlight colour takes the place of the face colour in both the tinted face and the
  // caption box.
  panel.SetHighlight(true);
  EXPECT_EQ(PixelAt(&panel, 5, 10), qRgb(255, 255, 0));
  EXPECT_EQ(PixelAt(&panel, 20, 4), qRgb(255, 255, 0));
}

TEST(ImgPanel, WithoutAnImageListItIsAPlainPanel) {
  auto images = std::make_unique<TImageList>(nullptr, 60, 20);
  images->Add(Filled(60, 20, kFace));
  TImgPanel panel;
  panel.SetImageList(images.get());
  panel.resize(60, 20);
  panel.SetColor(QColor(0, 128, 0));
  // The list holds only the face and no tint mask, so the green set above does not show.
  EXPECT_EQ(PixelAt(&panel, 30, 2), kFace);
  images.reset(); // the list goes; the panel forgets it
  EXPECT_EQ(panel.ImageList(), nullptr);
  panel.SetCaption(QStringLiteral("Gain"));
  // With no list left, the caption goes to the base panel's text, the opposite of the case with
  // images.
  EXPECT_EQ(panel.Text(), QStringLiteral("Gain"));
  const QImage pic = Picture(&panel);
  EXPECT_EQ(pic.pixel(3, 3), qRgb(0, 128, 0));
  EXPECT_EQ(pic.pixel(0, 0), qRgb(255, 255, 255)) << "raised bevel";
  EXPECT_EQ(pic.pixel(59, 19), TPanel::BtnShadow().rgb());
}

// The button areas run to the panel's edges and over its full height, although their masks start
// two pixels in. A click on the frame beside a button therefore still belongs to it.
TEST_F(SpinFixture, ButtonsLieEitherSideOfTheCaptionBox) {
  EXPECT_EQ(panel.ButtonRect(bLeft), QRect(0, 0, 20, 20));
  EXPECT_EQ(panel.ButtonRect(bRight), QRect(40, 0, 20, 20));
}

TEST_F(SpinFixture, AHeldButtonSpinsAtOnceThenAfterDelayPlusSpeedThenEverySpeed) {
  TimerDriver driver(Timer());
  QTest::mousePress(&panel, Qt::LeftButton, {}, RightButton());
  std::vector<int> at = {0};
  ASSERT_EQ(spins.size(), 1u);
  EXPECT_EQ(spins[0].second, bRight);
  // The callback notes the time once for each spin added since its last call, so two spins in one
  // step would show as a repeated time. The run stops at 560, short of the spin due at 600.
  driver.Advance(560, [&](int t) {
    while (at.size() < spins.size()) at.push_back(t);
  });
  EXPECT_EQ(at, (std::vector<int>{0, 300, 400, 500}));
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, RightButton());
  EXPECT_FALSE(Timer()->isActive());
  driver.Advance(1000);
  EXPECT_EQ(spins.size(), 4u);
  EXPECT_EQ(panel.value, 4);
}

TEST_F(SpinFixture, RepeatAcceleratesAfterAccelDelayUntilRelease) {
  panel.SetAccelDelay(250);
  panel.SetAccelIncrement(10);
  TimerDriver driver(Timer());
  QTest::mousePress(&panel, Qt::LeftButton, {}, RightButton());
  std::vector<int> values = {panel.value};
  // The tick at 200 ms only ends the delay, which is why 1 appears twice. At 400 ms the repeat has
  // run for 200 ms, less than 250, so the step is still 1; at 500 ms it has run for 300.
  driver.Advance(700, [&](int) { values.push_back(panel.value); });
  // 0 ms +1, 200 restart, 300 +1, 400 +1, 500 +10 (250 ms of repeating), 600 +10, 700 +10.
  EXPECT_EQ(values, (std::vector<int>{1, 1, 2, 3, 13, 23, 33}));
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, RightButton());
  EXPECT_EQ(panel.Increment(), 1) << "the step returns to its value before the repeat";
}

TEST_F(SpinFixture, ACaptionClickLeavesTheIncrementAndTheNextSpinUsesIt) {
  panel.SetIncrement(5);
  // This press starts no spin, so its release must leave the step of 5 as it is.
  QTest::mouseClick(&panel, Qt::LeftButton, {}, panel.CaptionRect().center());
  EXPECT_TRUE(spins.empty());
  EXPECT_EQ(panel.Increment(), 5);
  QTest::mouseClick(&panel, Qt::LeftButton, {}, LeftButton());
  EXPECT_EQ(panel.value, -5);
}

TEST_F(SpinFixture, MovingWhileHeldSwitchesButtonsAndLeavingReleases) {
  TimerDriver driver(Timer());
  QTest::mousePress(&panel, Qt::LeftButton, {}, LeftButton());
  EXPECT_EQ(panel.value, -1);
  QTest::mouseMove(&panel, RightButton());
  EXPECT_TRUE(panel.Pressed());
  EXPECT_EQ(panel.value, -1) << "a change of button only changes the button";
  // The move did not restart the wait: 300 ms after the press comes one spin, now to the right,
  // taking -1 to 0.
  driver.Advance(300);
  EXPECT_EQ(panel.value, 0) << "the repeat goes on with the right button";
  QTest::mouseMove(&panel, panel.CaptionRect().center());
  EXPECT_FALSE(panel.Pressed());
  EXPECT_FALSE(Timer()->isActive());
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, panel.CaptionRect().center());
}

TEST_F(SpinFixture, ThePressedButtonIsTintedWhileHeld) {
  EXPECT_EQ(PixelAt(&panel, 10, 10), qRgb(0, 0, 255));
  QTest::mousePress(&panel, Qt::LeftButton, {}, LeftButton());
  const QImage held = Picture(&panel);
  EXPECT_EQ(held.pixel(10, 10), qRgb(0, 255, 0));
  EXPECT_EQ(held.pixel(50, 10), qRgb(0, 0, 255)) << "the other button is not";
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, LeftButton());
  EXPECT_EQ(PixelAt(&panel, 10, 10), qRgb(0, 0, 255));
}

TEST_F(SpinFixture, AHiddenOrDisabledPanelDoesNotSpinOnTicks) {
  QTest::mousePress(&panel, Qt::LeftButton, {}, RightButton());
  TimerDriver driver(Timer());
  panel.setEnabled(false);
  driver.Advance(1000);
  EXPECT_EQ(panel.value, 1);
  panel.setEnabled(true);
  driver.Advance(300);
  // One spin in 300 ms, not three: the ticks while disabled did not use up the delay, so the whole
  // 200 + 100 ms is waited for. The button was held throughout, so no new press is needed.
  EXPECT_EQ(panel.value, 2);
  QTest::mouseRelease(&panel, Qt::LeftButton, {}, RightButton());
}
