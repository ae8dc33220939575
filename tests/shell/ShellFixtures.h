#pragma once
// The data module on a settings file and a data folder of its own, with
// recording stand-ins for the link group, the command server, the
// sonification and attitude nodes and the main window.

#include "TestNodes.h"
#include "TestSupport.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ConNode.h"
#include "core/settings/RegistryCtrlV4.h"
#include "core/widgets/Popup.h"
#include "logging/Logger.h"
#include "platform/Trace.h"
#include "shell/AppClassTable.h"
#include "shell/DataMod.h"
#include "shell/DrosnaMainForm.h"
#include "shell/WindowClasses.h"
#include "sonar/node/ConSonarSound.h"
#include "sonar/node/SoundOutput.h"

#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QTest>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace shell_test {

using testing_support::ScopedEnv;

// Every switch of a stand-in goes to the trace, so that a test sees it in
// order with the data module's own traces.
// One record pushed to the command server's clients.
struct Push {
  uint8_t code = 0;
  std::string payload; // text, record bytes, "" for none
  double value = 0;    // doubles and bytes
  bool operator==(const Push &) const = default;
};

class FakeCommandServer : public TAppCommandServerPort {
public:
  bool Open() override {
    if (refuse) return false;
    open = true;
    return true;
  }
  std::string OpenFailure() const override { return refuse ? "port 4001: The bound address is already in use" : ""; }
  void CloseAll() override {
    open = false;
    platform::Trace("AppCommsServer closed");
  }
  void PushNone(uint8_t code) override { pushes.push_back({code, "", 0}); }
  void PushByte(uint8_t code, uint8_t value) override { pushes.push_back({code, "", double(value)}); }
  void PushDouble(uint8_t code, double value) override { pushes.push_back({code, "", value}); }
  void PushText(uint8_t code, const std::string &text) override { pushes.push_back({code, text, 0}); }
  void PushRecord(uint8_t code, std::string_view record) override { pushes.push_back({code, std::string(record), 0}); }
  void BroadcastAuxData(TNodes node, const std::string &text) override { pushes.push_back({70, text, double(node)}); }
  // The codes pushed, in order.
  std::vector<int> Codes() const {
    std::vector<int> out;
    for (const Push &p : pushes) out.push_back(p.code);
    return out;
  }

  bool open = false;
  bool refuse = false; // another program holds the port
  std::vector<Push> pushes;
};

// A node standing for one that later work builds (sonification, attitude).
class FakeNode : public TConNode {
public:
  FakeNode(QObject *owner, std::string name) : TConNode(owner), name_(std::move(name)) {
    SetNode(nodes::Globals);
    SetEnabled(true);
  }
  ~FakeNode() override { SetActive(false); }
  void SetActive(bool value) override {
    if (value != Active()) platform::Trace(name_ + (value ? " on" : " off"));
    TConNode::SetActive(value);
  }

private:
  std::string name_;
};

class FakeWindow : public TDataModWindow {
public:
  void SetStatusText(const QString &text) override { panels[5] = text; }
  void SetStatusPanel(int index, const QString &text) override {
    if (index >= 0 && index < 6) panels[size_t(index)] = text;
  }
  void SetStatusMessage(const QString &text) override { messages.push_back(text); }
  void ShowBeaconMessage(const QString &text) override { beaconMessages.push_back(text); }
  bool DisableLanCounter() const override { return disableLanCounter; }
  void SaveAllWindowSettings() override { calls.push_back("save windows"); }
  void ShowLogState() override { calls.push_back("log state"); }
  void UpdateLoggingDisplay() override { calls.push_back("logging display"); }
  void ShowReplayOpen() override { calls.push_back("replay open"); }
  void ShowReplayFinished() override { calls.push_back("replay finished"); }
  void OpenApp(const std::string &name) override { calls.push_back("open " + name); }
  void CloseApp() override { calls.push_back("close"); }
  bool ClosingWhileReplaying() const override { return closing; }

  std::array<QString, 6> panels;
  std::vector<QString> messages, beaconMessages;
  std::vector<std::string> calls;
  bool disableLanCounter = false;
  bool closing = false;
};

// The data module with every stand-in, on its own settings file and data
// folder, in virtual time. The link group is the real one, with no links
// configured.
struct DataModRig {
  testing_support::FakeClock clock;
  testing_support::TempRegistry settings;
  std::string home = testing_support::TempDir();
  ScopedEnv homeEnv{"DROSNA_HOME", home};
  FakeCommandServer *server = nullptr;
  FakeWindow window;
  std::unique_ptr<TDataMod> dm;

  // sound: the sonification node (a recording stand-in when none);
  // attitude: the attitude node (a stand-in when none); links: the link
  // kinds the link group builds (the program's own when none).
  explicit DataModRig(std::function<TConNode *(QObject *)> sound = {}, decltype(TDataModSeams::Attitude) attitude = {},
                      TQelLinkFactory *links = nullptr)
      : sound_(std::move(sound)), attitude_(std::move(attitude)), links_(links) {
    Make();
  }
  // The program started again: a new data module on the same settings file
  // and data folder (the one before goes first, as the program ends).
  void Restart() {
    dm.reset();
    server = nullptr;
    Make();
  }

private:
  void Make() {
    TDataModSeams seams;
    seams.QelLinks = links_;
    seams.CommandServer = [this](QObject *) {
      auto s = std::make_unique<FakeCommandServer>();
      server = s.get();
      return s;
    };
    seams.SonarSound = sound_ ? sound_ : [](QObject *owner) -> TConNode * { return new FakeNode(owner, "SonarSound"); };
    seams.Attitude = attitude_ ? attitude_ : [](QObject *owner, std::function<void(const TAttData &)>) {
      return static_cast<TConNode *>(new FakeNode(owner, "ConAttitude1"));
    };
    dm = std::make_unique<TDataMod>(seams);
    dm->TimerList()->SetExternalTicks(true);
    dm->SetMainWindow(&window);
  }

  std::function<TConNode *(QObject *)> sound_;
  decltype(TDataModSeams::Attitude) attitude_;
  TQelLinkFactory *links_;
};

// A log of this program's own making, with the settings as they are now:
// three records of a head at node 5. False when logging did not start.
inline bool RecordLog(DataModRig &data, const std::string &file) {
  TLogger &logger = *data.dm->Logger();
  data.dm->SwitchOnNodes(false);
  testing_support::RecordingNode head(data.dm->MainConnection(), 5);
  logger.LogOn(file);
  const bool logging = logger.IsLogging();
  TConMsg m(20);
  m.SetSrc(5);
  m.SetDest(255);
  m.SetSeq(kSeqLast);
  for (int i = 0; i < 3 && logging; ++i) data.dm->MainConnection()->LogMsg(m);
  logger.LogOff();
  data.dm->SwitchOffNodes();
  data.dm->SwitchOffExchange();
  return logging;
}

// A new operator's program: the data module on a new settings file and data
// folder, every window class, and the main window as the program makes it.
// The sonification node with no sound output (there is none here; the
// program says so once), for a data module's sound seam.
inline TConNode *SilentSonarSound(QObject *owner) {
  auto *node = new TConSonarSound(owner);
  node->OutputFactory = [] { return std::unique_ptr<TSoundOutput>(); };
  return node;
}

struct NewOperator {
  DataModRig data;
  TAppClassTable classes;
  std::unique_ptr<TDrosnaMainForm> main;

  // The data module's seams, as DataModRig takes them.
  explicit NewOperator(std::function<TConNode *(QObject *)> sound = {}, decltype(TDataModSeams::Attitude) attitude = {},
                       TQelLinkFactory *links = nullptr)
      : data(std::move(sound), std::move(attitude), links) {
    RegisterWindowClasses(classes, *data.dm);
  }
  ~NewOperator() {
    if (data.dm->Logger()->IsReplaying()) data.dm->Logger()->CloseReplayForm();
    main.reset();
  }
  // The program has started before: no setup wizard at this start.
  void PastFirstStart() { data.dm->AppReg()->WriteBool("\\", "firstRun", false); }
  // File > Exit and the program started again: the main window closed as
  // the operator closes it, then a new data module and main window on the
  // same settings and data folder, shown.
  TDrosnaMainForm &Restart(const QStringList &arguments = {}) {
    main->close();
    main.reset();
    data.Restart();
    classes = TAppClassTable();
    RegisterWindowClasses(classes, *data.dm);
    Start(arguments).show();
    return *main;
  }
  // The main window made with the command line's arguments, 1000 x 700.
  TDrosnaMainForm &Start(const QStringList &arguments = {}) {
    main = std::make_unique<TDrosnaMainForm>(*data.dm, classes, arguments);
    main->resize(1000, 700);
    return *main;
  }
  // The open application window of that class; null when there is none.
  template <class Form> Form *Window() const {
    for (QDockWidget *d : main->AppDocks())
      if (auto *f = qobject_cast<Form *>(TBasicAppForm::FormOf(d))) return f;
    return nullptr;
  }
};

// Chooses a menu item as the operator does: a click on the menu's title in
// the menu bar, then on the item.
inline void ChooseMenuItem(TDrosnaMainForm &main, QMenu *menu, QAction *item) {
  QMenuBar *bar = main.menuBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  QCoreApplication::processEvents();
  ASSERT_TRUE(menu->isVisible()) << menu->title().toStdString();
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  QCoreApplication::processEvents();
}

// The Applications menu's item of that name; null when there is none.
inline QAction *AppsMenuItem(TDrosnaMainForm &main, const QString &name) {
  for (QAction *a : main.Menus().apps->actions())
    if (a->text() == name) return a;
  return nullptr;
}

// The captions of a menu bar's menus an operator sees, in order.
inline QStringList VisibleMenuTitles(const QMenuBar *bar) {
  QStringList titles;
  for (QAction *a : bar->actions())
    if (a->isVisible()) titles << a->text();
  return titles;
}

// The share of a part of a popup (in its own coordinates) that the operator
// sees in the main window, found by what lies on top at each point.
inline double ShareInView(const TDrosnaMainForm &main, const TfrmPopup *popup, const QRect &part) {
  int seen = 0, all = 0;
  for (int y = part.top(); y <= part.bottom(); y += 2)
    for (int x = part.left(); x <= part.right(); x += 3) {
      const QWidget *top = main.childAt(popup->mapTo(&main, QPoint(x, y)));
      seen += top == popup || popup->isAncestorOf(top);
      ++all;
    }
  return all ? double(seen) / all : 0;
}

} // namespace shell_test
