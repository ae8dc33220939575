#pragma once
// An instrument window on an exchange of its own: its settings in a
// temporary store, its timers driven by the test and the global state its
// own; and, for the tests that drive it from a simulated head, the head's
// line on a pseudo-terminal and the link group that reads it. Each
// instrument's rig names its window and writes the settings it opens with.

#include "appform/BasicAppForm.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "links/ConQelGroup.h"
#include "links/QelLinks.h"
#include "tests/links/LinkTestSupport.h"
#include "tests/sonar/SonarFixtures.h"
#include "tests/support/TestSettings.h"
#include "tests/support/TestSupport.h"
#include "tools/headsim/HeadSim.h"

#include <QSize>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace instrument_test {

// Form is the window's class, Context what its constructor takes beside
// the window's arguments.
template <class Form, class Context> struct InstrumentWindowRig {
  links_test::PortTableScope ports;
  testing_support::MessageRecorder boxes;
  testing_support::TempSettings settings;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TConExchange main;
  TTimerList timers;
  Context context;
  std::unique_ptr<Form> form;
  // The road from a simulated head, for the tests that start it: the line
  // outlives the heads a test attaches to it, the group stops with the
  // window closed first.
  headsim::HeadLine line;
  std::optional<TQelLinks> serialLinks;
  std::optional<TConQelGroup> group;

  // The window's name, its settings key (empty: none) and the size it
  // opens at unless a test gives another.
  InstrumentWindowRig(std::string name, std::string regPath, QSize size)
      : name_(std::move(name)), regPath_(std::move(regPath)), size_(size) {
    main.SetAllowRemoteConnects(false);
    main.SetActive(true);
    timers.SetExternalTicks(true);
    context.Connection = &main;
    context.TimerList = &timers;
    if constexpr (requires(Context & c) { c.Globals; }) context.Globals = &globals;
  }
  ~InstrumentWindowRig() {
    form.reset();
    if (group) group->SetActive(false);
  }
  InstrumentWindowRig(const InstrumentWindowRig &) = delete;
  InstrumentWindowRig &operator=(const InstrumentWindowRig &) = delete;

  // The window made afresh (an open one closes after) and shown.
  Form &Open(QSize size = QSize(), bool replaying = false) {
    Form &f = Make(size, replaying);
    f.show();
    return f;
  }
  // The window made afresh but not shown.
  Form &Make(QSize size = QSize(), bool replaying = false) {
    TAppFormArgs args;
    args.replaying = replaying;
    args.name = name_;
    args.regPath = regPath_;
    args.settings = &settings.reg;
    form = std::make_unique<Form>(args, context);
    form->resize(size.isValid() ? size : size_);
    return *form;
  }

  // The head line on a pseudo-terminal, linked as `name` in the test's
  // folder and set up as the link group's card line.
  testing::AssertionResult StartHeadLine(const std::string &name) {
    if (!line.Start()) return testing::AssertionFailure() << line.Error();
    const std::string tty = testing_support::TempDir() + "/" + name;
    if (!line.LinkAs(tty)) return testing::AssertionFailure() << "no link " << tty;
    sonar_test::UseCardLine(settings.reg, tty);
    return testing::AssertionSuccess();
  }
  // The link group on the rig's exchange, settings and ticks, switched on.
  void StartGroup() {
    group.emplace(nullptr, &main, &settings.reg, &timers, nullptr);
    group->SetActive(true);
  }
  // A serial device of the kind comDevice on the terminal tty, its lines
  // ending in a line feed, read by the link group (serial devices are made
  // by the program's link kinds).
  void StartSerialGroup(const std::string &commsKey, uint8_t comDevice, const std::string &tty) {
    TComPortMap::Instance().SetPath(21, tty);
    settings.reg.WriteByte(commsKey, "ComDevice", comDevice);
    settings.reg.WriteBool(commsKey, "Enabled", true);
    settings.reg.WriteInteger(commsKey, "Port", 21);
    settings.reg.WriteByte(commsKey, "EventChar", 10);
    serialLinks.emplace();
    group.emplace(nullptr, &main, &settings.reg, nullptr, nullptr, &*serialLinks);
    group->SetActive(true);
  }

private:
  std::string name_, regPath_;
  QSize size_;
};

} // namespace instrument_test
