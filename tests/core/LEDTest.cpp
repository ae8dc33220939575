/*
 * Checks the lamp widget from outside: its painted centre is compared with the same point of the
 * built-in pictures, and time passes by firing or driving the lamp's own timer. The state decides
 * whether that timer runs, at what interval, and what a tick does to the light. The settings tests
 * save one lamp and load a fresh one, first through a ByteStore and then through TRegistryCtrl
 * over an in-memory registry, so both directions are covered.
 */
#include "core/widgets/LED.h"
#include "core/settings/RegistryCtrl.h"

#include "WidgetTestUtil.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace widget_test;

namespace {

// For the 20 x 20 lamp this is point (10, 10), the one LampCentre reads from the picture. A lamp
// of another size would compare different points.
QRgb Centre(TLED &led) { return PixelAt(&led, led.width() / 2, led.height() / 2); }
QRgb LampCentre(TLEDColour colour, bool lit) { return LEDResource(LEDResourceName(colour, lit)).pixel(10, 10); }
QTimer *LampTimer(TLED &led) { return led.findChild<QTimer *>(QStringLiteral("Timer")); }

// Opens the lamp's menu with a right click and answers it.
void ChooseDisable(TLED &led) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), led.mapToGlobal(QPoint(5, 5)));
  // sendEvent returns after the event is handled, so the menu must already be open on the next
  // lines.
  QCoreApplication::sendEvent(&led, &event);
  QMenu *menu = led.PopupMenu();
  ASSERT_TRUE(menu->isVisible());
  // value(0) gives null for an empty menu instead of reading past its end, and the next line
  // catches that.
  QAction *item = menu->actions().value(0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), QStringLiteral("Disable this LED"));
  // Checked before the trigger, which changes the state the tick mark stands for.
  EXPECT_EQ(item->isChecked(), led.LEDState() == LED_Off);
  item->trigger();
  menu->close();
}

} // namespace

// A new lamp reports On but is dark. Only a call to SetLEDState brings the light into line with
// the state.
TEST(LED, StartsBlueOnAndDarkWithTheTimerRunning) {
  TLED led;
  EXPECT_EQ(led.size(), QSize(20, 20));
  EXPECT_EQ(led.LEDColour(), LED_Blue);
  EXPECT_EQ(led.LEDState(), LED_On);
  EXPECT_FALSE(led.Lit());
  ASSERT_NE(LampTimer(led), nullptr);
  EXPECT_TRUE(LampTimer(led)->isActive());
  EXPECT_EQ(LampTimer(led)->interval(), 100);
  EXPECT_EQ(Centre(led), LampCentre(LED_Blue, false));
}

TEST(LED, EveryColourHasTwoDistinctPictures) {
  // Walks the colours by number, so their values must stay consecutive from LED_Blue to
  // LED_Yellow.
  for (int c = LED_Blue; c <= LED_Yellow; ++c) {
    SCOPED_TRACE(c);
    const QImage on = LEDResource(LEDResourceName(TLEDColour(c), true));
    const QImage off = LEDResource(LEDResourceName(TLEDColour(c), false));
    ASSERT_FALSE(on.isNull());
    ASSERT_FALSE(off.isNull());
    EXPECT_NE(on.pixel(10, 10), off.pixel(10, 10));
    EXPECT_EQ(qAlpha(on.pixel(0, 0)), 0) << "transparent corners";
  }
  EXPECT_EQ(LEDResourceName(LED_Orange, true), QStringLiteral("LED_ORANGE_ON"));
  // An unknown name gives a null image, not a substitute picture.
  EXPECT_TRUE(LEDResource(QStringLiteral("LED_PINK_ON")).isNull());
}

TEST(LED, DataStateShowsALitCallAsAShortFlash) {
  TLED led;
  led.SetLEDColour(LED_Red);
  led.SetLEDState(LED_Data);
  EXPECT_EQ(LampTimer(led)->interval(), 100);
  led.SetLit(true);
  EXPECT_EQ(Centre(led), LampCentre(LED_Red, true));
  // In the Data state a single tick puts the lamp out, so each SetLit(true) shows for one 100 ms
  // interval at most.
  TimerDriver::Fire(LampTimer(led));
  EXPECT_FALSE(led.Lit());
  EXPECT_EQ(Centre(led), LampCentre(LED_Red, false));

  led.SetLEDState(LED_On);
  EXPECT_TRUE(led.Lit());
  EXPECT_FALSE(LampTimer(led)->isActive());
  // The timer is already stopped; firing it by hand shows that the tick itself also leaves a
  // steady lamp alone.
  TimerDriver::Fire(LampTimer(led));
  EXPECT_TRUE(led.Lit()) << "a steady lamp stays lit";
  EXPECT_EQ(Centre(led), LampCentre(LED_Red, true));
}

TEST(LED, OnAndOffAlwaysShowTheirSteadyState) {
  TLED led; // On but dark when new
  // The state is already On, so a setter that returned early on an equal value would leave the
  // lamp dark and its timer running.
  led.SetLEDState(LED_On);
  EXPECT_TRUE(led.Lit());
  EXPECT_FALSE(LampTimer(led)->isActive());
  led.SetLEDState(LED_Off);
  EXPECT_FALSE(led.Lit());
}

TEST(LED, BlinkTogglesEvery500ms) {
  TLED led;
  // Starting from Off makes the first toggle light the lamp: lit at 500 ms, dark at 1000, lit at
  // 1500.
  led.SetLEDState(LED_Off);
  led.SetLEDState(LED_Blink);
  ASSERT_TRUE(LampTimer(led)->isActive());
  EXPECT_EQ(LampTimer(led)->interval(), 500);
  TimerDriver driver(LampTimer(led));
  std::vector<bool> seen;
  driver.Advance(1500, [&](int) { seen.push_back(led.Lit()); });
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST(LED, DisableFromTheMenuTurnsOffAndBackToData) {
  TLED led;
  led.SetLEDState(LED_Blink);
  ChooseDisable(led);
  EXPECT_EQ(led.LEDState(), LED_Off);
  EXPECT_FALSE(LampTimer(led)->isActive());
  // The state before disabling is not remembered, so unticking the item leads to Data whatever the
  // lamp did before.
  ChooseDisable(led); // the item shows checked now
  EXPECT_EQ(led.LEDState(), LED_Data) << "not back to Blink";
}

TEST(LED, SettingsRoundTripAndDefaults) {
  ByteStore store;
  TLED led;
  // Nothing is stored yet, so these are the loader's defaults. They differ from a new lamp's On
  // and Blue, which shows that loading sets them.
  led.LoadFromRegistry(store, "Lamps\\Sonar");
  EXPECT_EQ(led.LEDState(), LED_Data);
  EXPECT_EQ(led.LEDColour(), LED_Green);
  EXPECT_EQ(led.LEDTrueColour(), LED_Green);

  led.SetLEDState(LED_Blink);
  led.SetLEDColour(LED_Orange);
  led.SetLEDTrueColour(LED_Purple);
  led.SaveToRegistry(store, "Lamps\\Sonar");
  // The numbers are the stored form: Blink is 2, Orange 3, Purple 4. Reordering the enumerations
  // would change the meaning of settings already saved.
  EXPECT_EQ(store.values.at({"Lamps\\Sonar", "LEDState"}), 2);
  EXPECT_EQ(store.values.at({"Lamps\\Sonar", "LEDColour"}), 3);
  EXPECT_EQ(store.values.at({"Lamps\\Sonar", "LEDTrueColour"}), 4);

  TLED copy;
  copy.LoadFromRegistry(store, "Lamps\\Sonar");
  EXPECT_EQ(copy.LEDState(), LED_Blink);
  EXPECT_EQ(copy.LEDColour(), LED_Orange);
  EXPECT_EQ(copy.LEDTrueColour(), LED_Purple);
  EXPECT_EQ(LampTimer(copy)->interval(), 500) << "loaded through the writers";

  // Bytes outside the enumerations count as missing.
  store.values[{"Bad", "LEDState"}] = 9;
  store.values[{"Bad", "LEDColour"}] = 200;
  TLED bad;
  bad.LoadFromRegistry(store, "Bad");
  EXPECT_EQ(bad.LEDState(), LED_Data);
  EXPECT_EQ(bad.LEDColour(), LED_Green);
}

TEST(LED, PropertiesByNameAndMouseEvents) {
  TLED led;
  // setProperty returns true only for a declared property that took the value; a misspelt name
  // would make a dynamic property and return false.
  EXPECT_TRUE(led.setProperty("LEDState", int(LED_Off)));
  EXPECT_EQ(led.LEDState(), LED_Off);
  EXPECT_TRUE(led.setProperty("LEDColour", QVariant::fromValue(LED_Yellow)));
  EXPECT_EQ(led.property("LEDColour").value<TLEDColour>(), LED_Yellow);

  int clicks = 0, enters = 0, leaves = 0;
  led.OnClick = [&](QObject *sender) {
    EXPECT_EQ(sender, &led);
    ++clicks;
  };
  led.OnMouseEnter = [&](QObject *) { ++enters; };
  led.OnMouseLeave = [&](QObject *) { ++leaves; };
  led.show();
  QTest::mouseClick(&led, Qt::LeftButton, {}, QPoint(10, 10));
  // The right button must not count as a click, so the total stays at one.
  QTest::mouseClick(&led, Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_EQ(clicks, 1);
  // Enter and leave are sent directly, so the result does not depend on where the real pointer is.
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
  QCoreApplication::sendEvent(&led, &enter);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&led, &leave);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(leaves, 1);
}

TEST(LED, KeepsItsStateInTheSettingsStore) {
  TRegistryCtrl reg;
  reg.SetRegistry(platform::Registry::OpenMemory());
  reg.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  TLED led;
  led.LoadFromRegistry(reg, "Apps\\Sonar\\Main");
  EXPECT_EQ(led.LEDState(), LED_Data);
  EXPECT_EQ(led.LEDColour(), LED_Green);
  led.SetLEDState(LED_Off);
  led.SetLEDColour(LED_Red);
  led.SaveToRegistry(reg, "Apps\\Sonar\\Main");
  EXPECT_EQ(reg.GetBinarySize("Apps\\Sonar\\Main", "LEDState"), 1u) << "one-byte values";
  TLED copy;
  copy.LoadFromRegistry(reg, "Apps\\Sonar\\Main");
  EXPECT_EQ(copy.LEDState(), LED_Off);
  EXPECT_EQ(copy.LEDColour(), LED_Red);
  // Setting the colour to red leaves the true colour at its loaded green; the two are stored
  // apart.
  EXPECT_EQ(copy.LEDTrueColour(), LED_Green);
}
