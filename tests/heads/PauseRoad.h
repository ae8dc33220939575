#pragma once
// What the operator meets at a head window's master lamp and spin panels
// with a simulated head on its line: clicks given through the window, as
// the window system gives them, so that a control another one covers
// does not answer; and the lamp's pause, after which no further data
// request reaches the head however many alives the idle head sends, until
// a second click lets the requests go on.

#include "core/widgets/LED.h"
#include "heads/node/ConHead.h"
#include "tests/support/TestSupport.h"
#include "tools/headsim/HeadSim.h"

#include <QTest>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>

namespace pause_road {

// The data requests the head has received.
inline int DataRequests(const headsim::HeadSim &head) {
  return int(std::count_if(head.commands.begin(), head.commands.end(),
                           [](const TConMsg &m) { return m.Type() == mtSendData; }));
}

// A click, press or release of the left button at a point of a control,
// given to the window the control lies in.
inline QPoint InWindow(const QWidget *control, QPoint at) { return control->mapTo(control->window(), at); }
inline void Click(QWidget *control, QPoint at) {
  QTest::mouseClick(control->window()->windowHandle(), Qt::LeftButton, {}, InWindow(control, at));
}
inline void Press(QWidget *control, QPoint at) {
  QTest::mousePress(control->window()->windowHandle(), Qt::LeftButton, {}, InWindow(control, at));
}
inline void Release(QWidget *control, QPoint at) {
  QTest::mouseRelease(control->window()->windowHandle(), Qt::LeftButton, {}, InWindow(control, at));
}

// The node must be bringing its head's data (the head answering requests
// and sending alives).
template <class Node> void ExpectLampPausesRequests(TLED *lamp, Node &node, const headsim::HeadSim &head) {
  ASSERT_NE(lamp, nullptr);
  // The alives the node hears, counted beside the window's own handling.
  int alives = 0;
  const THeadBodyEvent windowAlive = node.OnAlive;
  node.OnAlive = [&](TConHead *sender, TNodes nd, ByteSpan body) {
    ++alives;
    if (windowAlive) windowAlive(sender, nd, body);
  };
  auto aliveMore = [&](int n) {
    const int from = alives;
    return testing_support::WaitFor([&] { return alives >= from + n; });
  };
  ASSERT_TRUE(testing_support::WaitFor([&] { return DataRequests(head) >= 5; })) << DataRequests(head);

  Click(lamp, lamp->rect().center());
  EXPECT_TRUE(node.Paused());
  EXPECT_EQ(lamp->LEDColour(), LED_Orange);
  EXPECT_EQ(lamp->LEDState(), LED_Blink);
  const int atClick = DataRequests(head);
  ASSERT_TRUE(aliveMore(10));
  // At most the one already on its way to the head when the lamp was
  // clicked arrives after.
  const int paused = DataRequests(head);
  EXPECT_LE(paused, atClick + 1);
  ASSERT_TRUE(aliveMore(10));
  EXPECT_EQ(DataRequests(head), paused) << "no request while paused";

  Click(lamp, lamp->rect().center());
  EXPECT_FALSE(node.Paused());
  EXPECT_EQ(lamp->LEDColour(), lamp->LEDTrueColour());
  EXPECT_EQ(lamp->LEDState(), LED_Data);
  EXPECT_TRUE(testing_support::WaitFor([&] { return DataRequests(head) >= paused + 5; })) << "the requests go on";
  node.OnAlive = windowAlive;
}

} // namespace pause_road
