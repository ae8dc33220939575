// The LED control: its pictures coloured at their centre region, the
// picture stretched over the control, blinking on a timer list only, and
// colours kept across a change of style.
#include "core/base/TimerList.h"
#include "links/ALed.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

QRgb CentreOfGrab(TALed &led) {
  const QImage g = led.grab().toImage();
  return g.pixel(g.width() / 2, g.height() / 2) | 0xff000000u;
}

} // namespace

TEST(ALed, ShowsTheValueInItsColoursStretchedOverTheControl) {
  TALed led;
  EXPECT_EQ(led.size(), QSize(16, 16));
  led.resize(32, 32);
  led.show();
  EXPECT_EQ(CentreOfGrab(led), qRgb(192, 192, 192)); // off: silver
  led.SetValue(true);
  EXPECT_EQ(CentreOfGrab(led), qRgb(0, 255, 0)); // on: lime
  // The 16-pixel picture fills all 32: lit near the edges of the region too.
  const QImage g = led.grab().toImage();
  EXPECT_EQ(g.pixel(16, 6) | 0xff000000u, qRgb(0, 255, 0));
  EXPECT_EQ(qAlpha(led.Picture().pixel(0, 0)), 0); // outside the round LED

  // Only the lit region takes the colour: the rim stays.
  QImage pic = TALed::LoadPicture("ALEDLG");
  ASSERT_EQ(pic.size(), QSize(22, 22));
  const QRgb rim = pic.pixel(11, 0);
  TALed::Colour(pic, Qt::red);
  EXPECT_EQ(pic.pixel(11, 11), QColor(Qt::red).rgb());
  EXPECT_EQ(pic.pixel(11, 0), rim);
  EXPECT_EQ(TALed::LoadPicture("ALEDHZ").size(), QSize(22, 14));
  EXPECT_EQ(TALed::LoadPicture("ALEDVT").size(), QSize(14, 22));

  // A new style keeps the colours.
  led.SetTrueColor(QColor(255, 0, 255));
  led.SetLEDStyle(LEDSqLarge);
  EXPECT_EQ(led.Picture().size(), QSize(22, 22));
  EXPECT_EQ(CentreOfGrab(led), qRgb(255, 0, 255));
}

TEST(ALed, BlinksOnlyOnItsTimerList) {
  TTimerList list;
  list.SetExternalTicks(true);
  TALed led;
  led.SetValue(true);
  int ticks = 0;
  led.OnTimer = [&](QObject *) { ++ticks; };
  led.SetBlinking(true); // no list: steady
  list.Tick();
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(led.Picture().pixel(8, 8), QColor(0, 255, 0).rgb());

  led.SetTimerList(&list);
  EXPECT_EQ(list.ClientCount(), 1);
  list.Tick();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(led.Picture().pixel(8, 8), QColor(0, 255, 255).rgb()); // aqua
  list.Tick();
  EXPECT_EQ(led.Picture().pixel(8, 8), QColor(0, 255, 0).rgb());
  // A blink colour equal to the on colour looks steady.
  led.SetBlinkColor(led.TrueColor());
  list.Tick();
  EXPECT_EQ(led.Picture().pixel(8, 8), QColor(0, 255, 0).rgb());

  led.SetBlinking(false);
  EXPECT_EQ(list.ClientCount(), 0);
  list.Tick();
  EXPECT_EQ(ticks, 3);
  {
    TTimerList gone;
    led.SetBlinking(true);
    led.SetTimerList(&gone);
    EXPECT_EQ(gone.ClientCount(), 1);
  }
  EXPECT_EQ(led.TimerList(), nullptr); // the list went away
}
