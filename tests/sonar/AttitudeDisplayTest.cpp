// The heading and attitude instruments drawn at key pixels for a table of
// attitudes and headings, and the "Sonar Compass" popup that shows a head's
// auxiliary compass strings on them.

#include "sonar/controls/AttitudeDisplay.h"
#include "sonar/popups/PopupSonarCompass.h"

#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "SonarFixtures.h"
#include "core/widgets/LED.h"
#include "logging/CompassProcessor.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

QRgb Rgb(const QColor &c) { return c.rgb(); }

// A ball alone, 101 x 101: centre (50, 50), radius 50.
QImage Ball(double pitch, double roll) {
  QImage img(101, 101, QImage::Format_RGB32);
  TAttitudeLook look;
  look.CompassOn = false;
  PaintAttitude(img, look, TAttitude{0, pitch, roll, 0});
  return img;
}

} // namespace

TEST(AttitudeDisplay, TheBallShowsSkyAndGroundForATableOfAttitudes) {
  const TAttitudeLook look;
  const QRgb sky = Rgb(look.SkyColor), ground = Rgb(look.GroundColor);
  struct Case {
    double pitch, roll;
    QPoint at;
    bool isSky;
  } cases[] = {
      // Points clear of the ladder's rungs and the roll axis.
      {0, 0, {80, 30}, true},
      {0, 0, {80, 70}, false},
      // Nose up 30: the horizon moves down by R sin 30 = 25.
      {30, 0, {80, 68}, true},
      {30, 0, {80, 82}, false},
      {-30, 0, {80, 32}, false},
      {-30, 0, {80, 18}, true},
      // Rolled 90 to starboard: the ground is on the right.
      {0, 90, {70, 30}, false},
      {0, 90, {30, 30}, true},
      {0, -90, {70, 30}, true},
      {0, -90, {30, 30}, false},
      // Rolled 30: the horizon rises to the right.
      {0, 30, {80, 45}, false},
      {0, 30, {20, 45}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pitch << " " << c.roll << " at " << c.at.x() << "," << c.at.y());
    EXPECT_EQ(Ball(c.pitch, c.roll).pixel(c.at), c.isSky ? sky : ground);
  }
  // The fixed wings: black at the centre line outside the middle.
  EXPECT_EQ(Ball(10, 0).pixel(5, 50), qRgb(0, 0, 0));
}

TEST(AttitudeDisplay, TheHeadingTapeAndBoxForATableOfHeadings) {
  TAttitudeLook look;
  look.PitchRollOn = false;
  look.TargetBrgOn = true;
  QImage img(200, HeadingTapeHeight(look.Font), QImage::Format_RGB32);
  struct Case {
    double heading, target;
  } cases[] = {{0, 4}, {359.6, 4}, {90, 94}}; // targets clear of the labels and the box
  const int ppd = std::max(1, QFontMetrics(look.Font).height() / 2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.heading);
    PaintAttitude(img, look, TAttitude{c.heading, 0, 0, c.target});
    // The centre line, the tick of the next multiple of 10 and the target's
    // 3-pixel line, all where the heading puts them (the box at the bottom
    // covers the middle of the tape).
    EXPECT_EQ(img.pixel(100, 2), Rgb(look.TickColor));
    const double next10 = std::ceil(c.heading / 10 + 1e-9) * 10;
    const int x10 = int(std::lround(100 + (next10 - c.heading) * ppd));
    EXPECT_EQ(img.pixel(x10, 2), Rgb(look.TickColor)) << x10;
    double t = c.target - c.heading;
    if (t > 180) t -= 360;
    if (t < -180) t += 360;
    const int xt = int(std::lround(100 + t * ppd));
    if (xt != 100) {
      EXPECT_EQ(img.pixel(xt, img.height() / 2), Rgb(look.TargetBrgColor)) << xt;
    }
    // The heading box: grey with yellow text.
    int yellow = 0;
    for (int x = 81; x < 119; ++x)
      for (int y = img.height() - 10; y < img.height(); ++y) yellow += img.pixel(x, y) == qRgb(255, 255, 0);
    EXPECT_GT(yellow, 0);
    EXPECT_EQ(img.pixel(81, img.height() - 1), qRgb(128, 128, 128)) << "the box in grey";
  }
  EXPECT_EQ(DegreesLabel(0), QStringLiteral("000\u00B0"));
  EXPECT_EQ(DegreesLabel(10), QStringLiteral("010\u00B0"));
  EXPECT_EQ(DegreesLabel(350), QStringLiteral("350\u00B0"));
}

// The heading box holds the whole heading, three-figure headings too: a
// font wider than the box was drawn for cut "350.0" to "350.C" (and the
// "3" at its left) in a 40-pixel box. The yellow text lies inside the grey
// box with grey on both sides, as wide as the text's own width.
TEST(AttitudeDisplay, TheHeadingBoxHoldsEveryHeadingWhole) {
  TAttitudeLook look;
  look.PitchRollOn = false;
  look.TargetBrgOn = false;
  QFont boxFont = look.Font;
  boxFont.setPointSize(11);
  boxFont.setBold(true);
  for (const double heading : {0.0, 45.5, 99.9, 100.0, 350.0, 359.9}) {
    SCOPED_TRACE(heading);
    QImage img(200, 35, QImage::Format_RGB32);
    PaintAttitude(img, look, TAttitude{heading, 0, 0, 0});
    const int y = img.height() - 1;
    int boxLeft = img.width(), boxRight = -1, textLeft = img.width(), textRight = -1;
    for (int x = 0; x < img.width(); ++x) {
      if (img.pixel(x, y) == qRgb(128, 128, 128)) boxLeft = std::min(boxLeft, x), boxRight = std::max(boxRight, x);
      for (int row = img.height() - QFontMetrics(boxFont).height(); row < img.height(); ++row)
        if (img.pixel(x, row) == qRgb(255, 255, 0))
          textLeft = std::min(textLeft, x), textRight = std::max(textRight, x);
    }
    ASSERT_LE(boxLeft, boxRight);
    ASSERT_LE(textLeft, textRight);
    EXPECT_GE(boxRight - boxLeft + 1, 40);
    EXPECT_GT(textLeft, boxLeft);
    EXPECT_LT(textRight, boxRight);
    // Its ink as wide as the whole text's (within the rounding of the glyphs'
    // edges), none of it cut off.
    const QString text = QString::number(heading, 'f', 1);
    EXPECT_GE(textRight - textLeft + 1, QFontMetrics(boxFont).tightBoundingRect(text).width() - 3)
        << text.toStdString();
  }
}

// The tape shows whole degree labels only: half a number at an end read as
// a number the caption beside the tape ("Ship True N") covered. No label's
// ink reaches the tape's first or last column, at any heading.
TEST(AttitudeDisplay, TheHeadingTapeCutsNoLabelAtItsEnds) {
  TAttitudeLook look;
  look.PitchRollOn = false;
  look.TargetBrgOn = false;
  look.CompassBackColor = QColor(0, 0, 64);
  const int height = HeadingTapeHeight(look.Font);
  for (int width : {120, 306}) {
    QImage img(width, height, QImage::Format_RGB32);
    for (double heading = 0; heading < 360; heading += 3.5) {
      PaintAttitude(img, look, TAttitude{heading, 0, 0, 0});
      for (int x : {0, width - 1})
        for (int y = 10; y < height - QFontMetrics(look.Font).height() / 2; ++y)
          ASSERT_EQ(img.pixel(x, y), Rgb(look.CompassBackColor)) << width << " " << heading << " at " << x << "," << y;
      for (const QRect &box : HeadingTapeTextBoxes(img.size(), look, TAttitude{heading, 0, 0, 0}))
        EXPECT_TRUE(img.rect().contains(box)) << heading;
    }
  }
}

// The heading box covers no degree label in part: a label it would reach
// is left out ("230°" read "30°" beside the box), at every heading and in
// the navigation window's strip as in a wide tape.
TEST(AttitudeDisplay, TheHeadingBoxCoversNoLabel) {
  TAttitudeLook look;
  look.PitchRollOn = false;
  const int height = HeadingTapeHeight(look.Font);
  for (int width : {120, 200, 306})
    for (double heading = 0; heading < 360; heading += 0.5) {
      const QSize size(width, height);
      const TAttitude a{heading, 0, 0, 0};
      const QRect box = HeadingTapeHeadingBox(size, look, a);
      ASSERT_FALSE(box.isEmpty());
      const QList<QRect> labels = HeadingTapeTextBoxes(size, look, a);
      // A tape as narrow as the box and a label each side may show none.
      if (width >= 300) {
        ASSERT_FALSE(labels.isEmpty()) << width << " " << heading;
      }
      for (const QRect &label : labels) EXPECT_FALSE(label.intersects(box)) << width << " " << heading;
    }
}

TEST(AttitudeDisplay, TheCompassCardTurnsWithTheHeading) {
  // Full card, 161 x 161: north's label sits at radius R on the bearing
  // that the heading turns it to.
  TCompassLook look;
  QImage img(161, 161, QImage::Format_RGB32);
  struct Case {
    double heading;
    QPoint north, south; // directions from the centre
  } cases[] = {{0, {0, -1}, {0, 1}}, {90, {-1, 0}, {1, 0}}, {180, {0, 1}, {0, -1}}, {270, {1, 0}, {-1, 0}}};
  const QFontMetrics fm(look.Font);
  const int g = fm.horizontalAdvance(QStringLiteral("000\u00B0")) / 2 + 2;
  const int R = 161 / 2 - g;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.heading);
    PaintCompassCard(img, look, c.heading);
    const QPoint centre(80, 80);
    // One pixel inside the label box, off its text's middle.
    const QPoint n =
        centre + c.north * R + QPoint(-fm.horizontalAdvance(QStringLiteral(" N ")) / 2 + 1, -fm.height() / 2 + 1);
    const QPoint s =
        centre + c.south * R + QPoint(-fm.horizontalAdvance(QStringLiteral(" S ")) / 2 + 1, -fm.height() / 2 + 1);
    EXPECT_EQ(img.pixel(n), Rgb(look.NorthColor));
    EXPECT_EQ(img.pixel(s), Rgb(look.SouthColor));
    // The lubber mark stays at the top (beside the tick drawn over its tip).
    EXPECT_EQ(img.pixel(78, centre.y() - (R - g) + 7), Rgb(look.ArrowColor));
  }
}

TEST(AttitudeDisplay, TheControlsDrawTheirPictures) {
  TAttitudeDisplay att;
  att.resize(120, 120);
  att.SetAttitude(45, 0, 0);
  EXPECT_EQ(att.Bitmap().size(), QSize(120, 120));
  const QImage before = att.Bitmap();
  att.SetPitch(20);
  EXPECT_NE(att.Bitmap(), before);
  TCompassDisplay card;
  card.resize(100, 60);
  card.SetCompass(90);
  EXPECT_EQ(card.Bitmap().size(), QSize(100, 60));
  EXPECT_EQ(card.Bitmap().pixel(1, 1), Rgb(card.Look().BackColor));
}

// ---- Sonar Compass ----

namespace {

struct CompassPopupRig {
  sonar_test::Rig<> rig;
  popup_test::PopupHost host;
  QPointer<TfrmPopupSonarCompass> form;
  TfrmPopupSonarCompass *Open() { return host.Open(rig.node.get(), form); }
};

} // namespace

TEST(SonarCompassPopup, StringsShowOnThePanelsAndTheInstrumentsAndGreyOut) {
  CompassPopupRig r;
  TfrmPopupSonarCompass *p = r.Open();
  EXPECT_EQ(p->Caption(), QStringLiteral("Sonar Compass"));
  EXPECT_EQ(p->panHeading->Text(), QStringLiteral("N/A"));
  p->ShowRawAux("H1234P-12R5\r\n", false, 0);
  EXPECT_EQ(p->panHeading->Text(), QStringLiteral("123.4\u00B0"));
  EXPECT_EQ(p->panPitch->Text(), QStringLiteral("-1.2\u00B0"));
  EXPECT_EQ(p->panRoll->Text(), QStringLiteral("0.5\u00B0"));
  EXPECT_DOUBLE_EQ(p->CompassDisplay1->Compass(), 123.4);
  EXPECT_DOUBLE_EQ(p->AttitudeDisplay1->Pitch(), -1.2);
  EXPECT_EQ(p->rxLED->LEDColour(), LED_Green);
  EXPECT_EQ(p->rxLED->LEDState(), LED_On);
  p->TimerClientTimer();
  EXPECT_EQ(p->rxLED->LEDState(), LED_Off);

  // Nothing valid: red lamp, a beep, the old texts stay and grey out later.
  p->ShowRawAux("hello", false, 0);
  EXPECT_EQ(p->rxLED->LEDColour(), LED_Red);
  EXPECT_EQ(p->Beeps(), 1);
  EXPECT_EQ(p->panHeading->Text(), QStringLiteral("123.4\u00B0"));
  // Three ticks after its value a panel is still black, the fourth greys it.
  for (int tick = 2; tick <= 3; ++tick) {
    p->TimerClientTimer();
    EXPECT_EQ(p->panHeading->FontColour(), QColor(Qt::black)) << tick;
  }
  p->TimerClientTimer();
  EXPECT_EQ(p->panHeading->FontColour(), QColor(128, 128, 128));

  // The ship or vehicle compass record: only what it marks valid, no beep.
  TCompassRec rec;
  rec.Heading = 270;
  rec.Flags = TCompassRec::cfHeading;
  p->ShowCompass(rec);
  EXPECT_EQ(p->panHeading->Text(), QStringLiteral("270.0\u00B0"));
  EXPECT_EQ(p->panHeading->FontColour(), QColor(Qt::black));
  EXPECT_EQ(p->panPitch->FontColour(), QColor(128, 128, 128));
  EXPECT_EQ(p->Beeps(), 1);
  EXPECT_EQ(testing_support::LayoutFaults(p), std::vector<std::string>{});
}

TEST(SonarCompassPopup, AHeadWithAnAttitudeSensorHandsOverItsCalibration) {
  CompassPopupRig r;
  TfrmPopupSonarCompass *p = r.Open();
  std::array<uint8_t, 250> cfg{};
  auto put16 = [&cfg](size_t at, int v) {
    cfg[at] = uint8_t(v);
    cfg[at + 1] = uint8_t(v >> 8);
  };
  // Without the sensor byte nothing is handed over.
  put16(206, 1);
  p->SetConfigPayload(ByteSpan(cfg));
  EXPECT_EQ(p->Processor().AttSen, nullptr);
  cfg[161] = 1;
  const int table[][2] = {{170, -100}, {172, -110}, {174, -120}, {186, 100}, {188, 110}, {190, 120},
                          {176, -200}, {178, -210}, {180, -220}, {192, 200}, {194, 210}, {196, 220},
                          {162, -50},  {164, 50},   {166, -60},  {168, 60}};
  for (const auto &t : table) put16(size_t(t[0]), t[1]);
  p->SetConfigPayload(ByteSpan(cfg));
  ASSERT_NE(p->Processor().AttSen, nullptr);
  const TZephAttSenProcessor &z = *p->Processor().AttSen;
  EXPECT_EQ(z.ChannelMin[0], -100);
  EXPECT_EQ(z.ChannelMin[2], -120);
  EXPECT_EQ(z.ChannelMax[1], 110);
  EXPECT_EQ(z.ChannelMin[3], -200);
  EXPECT_EQ(z.ChannelMax[5], 220);
  EXPECT_EQ(z.MagXMin, -50);
  EXPECT_EQ(z.MagYMax, 60);
  EXPECT_FALSE(z.CalibratedOutput);
  EXPECT_EQ(p->HeadConfig(), cfg);
}
