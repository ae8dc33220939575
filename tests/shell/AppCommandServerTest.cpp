// The program's application command server with the data module's
// handlers, driven by real clients on 127.0.0.1: global values read, set
// (clamped) and pushed to every client, text boxes, the application,
// logging started inside the log folder and refused outside it.

#include "AppCmdTestClient.h"
#include "ShellFixtures.h"
#include "core/globals/ConGlobals.h"
#include "core/remote/AppCommsServerSocket.h"
#include "core/settings/RegistryCtrlV4.h"
#include "logging/Logger.h"
#include "shell/AppCommandServer.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>

using shell_test::FakeWindow;
using shell_test::ScopedEnv;
using testing_support::AppCmdTestClient;

namespace {

struct CommandRig {
  testing_support::FakeClock clock;
  testing_support::TempRegistry settings;
  std::string home = testing_support::TempDir();
  ScopedEnv homeEnv{"DROSNA_HOME", home};
  FakeWindow window;
  std::unique_ptr<TDataMod> dm;
  TAppCommandServer *server = nullptr;

  CommandRig() {
    dm = std::make_unique<TDataMod>();
    dm->TimerList()->SetExternalTicks(true);
    dm->SetMainWindow(&window);
    dm->AppReg()->WriteInteger("System", "AppCommandPort", 0);
    server = dynamic_cast<TAppCommandServer *>(dm->AppCommsServer());
    EXPECT_TRUE(server && server->Open());
  }
  std::unique_ptr<AppCmdTestClient> Connect() {
    const int before = server->Socket()->ActiveConnections();
    auto c = std::make_unique<AppCmdTestClient>(server->Socket()->ListeningPort());
    EXPECT_TRUE(testing_support::WaitFor([&] { return server->Socket()->ActiveConnections() == before + 1; }, 15000));
    return c;
  }
  // Sends the record, then a Get of the application, and waits for its
  // reply: whatever the first record brought has arrived by then.
  std::vector<std::string> Exchange(AppCmdTestClient &c, const std::string &record) {
    c.Clear();
    c.Send(record);
    c.Send(AppCmdNone(appcmd::App + 1));
    const std::string marker = AppCmdText(appcmd::App, dm->AppReg()->CurrentApp());
    EXPECT_TRUE(testing_support::WaitFor(
        [&] {
          const auto r = c.Records();
          return !r.empty() && r.back() == marker;
        },
        15000));
    auto records = c.Records();
    if (!records.empty()) records.pop_back();
    return records;
  }
};

} // namespace

TEST(AppCommandServer, GlobalValuesAreReadSetAndPushedToEveryClient) {
  CommandRig r;
  r.dm->ConGlobals1()->SetVOS(1475);
  auto a = r.Connect();
  auto b = r.Connect();
  EXPECT_EQ(r.Exchange(*a, AppCmdNone(3)), (std::vector<std::string>{AppCmdDouble(2, 1475)}));
  // Set: clamped by the global-state node, pushed to both clients.
  EXPECT_EQ(r.Exchange(*a, AppCmdDouble(4, 2500)), (std::vector<std::string>{AppCmdDouble(2, 2000)}));
  ASSERT_TRUE(b->WaitRecords(1));
  EXPECT_EQ(b->Records()[0], AppCmdDouble(2, 2000));
  // Text boxes: set with the index digit first, read back with it.
  EXPECT_TRUE(r.Exchange(*a, AppCmdText(77, "3ROV")).empty());
  EXPECT_EQ(r.Exchange(*a, AppCmdByte(76, 3)), (std::vector<std::string>{AppCmdText(75, "3ROV")}));
  EXPECT_TRUE(r.Exchange(*a, AppCmdText(77, "X1")).empty());
  EXPECT_TRUE(r.Exchange(*a, AppCmdText(77, "9Nine")).empty()); // there are eight boxes
  EXPECT_EQ(r.dm->ConGlobals1()->GetTextBox(3), "ROV");
  // Navigation units have no handler: 32 zero bytes.
  EXPECT_EQ(r.Exchange(*a, AppCmdNone(111)), (std::vector<std::string>{AppCmdRecord(110, std::string(32, '\0'))}));
}

// The application changes only when neither logging nor replaying, and
// only to another name.
TEST(AppCommandServer, SetApplicationOpensAnotherOneWhenNotLogging) {
  CommandRig r;
  r.dm->AppReg()->CreateApp("Sonar");
  r.dm->AppReg()->CreateApp("Bathy");
  r.dm->AppReg()->WriteAppAccess("Bathy", 1); // listed
  r.dm->AppReg()->SetCurrentApp("Sonar");
  auto a = r.Connect();
  r.Exchange(*a, AppCmdText(10, "Sonar"));
  EXPECT_TRUE(r.window.calls.empty());
  // Nor while logging.
  const std::string folder = r.home + "/logs";
  std::filesystem::create_directories(folder);
  TLogger &logger = *r.dm->Logger();
  logger.SetLogPath(folder);
  r.Exchange(*a, AppCmdText(33, "run1"));
  ASSERT_TRUE(logger.IsLogging());
  r.window.calls.clear();
  r.Exchange(*a, AppCmdText(10, "Bathy"));
  EXPECT_TRUE(r.window.calls.empty());
  r.Exchange(*a, AppCmdNone(35));
  ASSERT_FALSE(logger.IsLogging());
  r.window.calls.clear();
  r.Exchange(*a, AppCmdText(10, "Bathy"));
  EXPECT_EQ(r.window.calls, (std::vector<std::string>{"open Bathy"}));
  const auto apps = r.Exchange(*a, AppCmdNone(11));
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(uint8_t(apps[0][2]), 12);
  EXPECT_NE(apps[0].find("Bathy"), std::string::npos);
}

// A log named by a client is made in the log folder; a name that leads
// out of it is refused with a reply that says so, and nothing is logged.
TEST(AppCommandServer, LogsStartOnlyInsideTheLogFolder) {
  CommandRig r;
  const std::string folder = r.home + "/logs";
  std::filesystem::create_directories(folder);
  TLogger &logger = *r.dm->Logger();
  logger.SetLogPath(folder);
  auto a = r.Connect();

  const auto refused = r.Exchange(*a, AppCmdText(33, "../outside"));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(uint8_t(refused[0][2]), 33);
  EXPECT_EQ(refused[0].substr(3, 9), TAppCommandServer::kRefused);
  EXPECT_FALSE(logger.IsLogging());
  const auto replay = r.Exchange(*a, AppCmdText(25, "/etc/passwd"));
  ASSERT_EQ(replay.size(), 1u);
  EXPECT_EQ(uint8_t(replay[0][2]), 25);
  EXPECT_FALSE(logger.IsReplaying());

  const auto started = r.Exchange(*a, AppCmdText(33, "run1"));
  ASSERT_TRUE(logger.IsLogging());
  EXPECT_EQ(std::filesystem::path(logger.LogFileName()).parent_path(), std::filesystem::path(folder));
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(uint8_t(started[0][2]), 34); // log file pushed
  const auto stopped = r.Exchange(*a, AppCmdNone(35));
  EXPECT_FALSE(logger.IsLogging());
  ASSERT_FALSE(stopped.empty());
  EXPECT_EQ(stopped.back(), AppCmdNone(35));
}

TEST(AppCommandServer, ClientLogNamesStayInTheFolder) {
  const std::string dir = testing_support::TempDir();
  std::filesystem::create_directories(dir + "/logs/day1");
  std::filesystem::create_symlink("/tmp", dir + "/logs/out");
  struct Case {
    std::string name;
    bool ok;
    std::string path;
  } cases[] = {
      {"run1", true, dir + "/logs/run1"},
      {"day1/run2.V4LOG", true, dir + "/logs/day1/run2.V4LOG"},
      {"./day1/../run3", true, dir + "/logs/run3"},
      {dir + "/logs/run4", true, dir + "/logs/run4"},
      {"../run5", false, ""},
      {"day1/../../run6", false, ""},
      {"/etc/passwd", false, ""},
      {"out/run7", false, ""},
      {"", false, ""},
      {".", false, ""},
  };
  for (const Case &c : cases) {
    std::string path;
    EXPECT_EQ(TAppCommandServer::ResolveClientLogName(dir + "/logs", c.name, path), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(path, std::filesystem::weakly_canonical(c.path).string()) << c.name;
    }
  }
}

namespace {

// The main window's tool-bar groups and status bar, as the menu commands
// see them.
class BarsWindow : public FakeWindow {
public:
  bool LoggingToolsShown() const override { return logging; }
  bool PrintingToolsShown() const override { return printing; }
  bool StatusBarShown() const override { return status; }
  void ShowBars(bool p, bool l, bool s) override {
    printing = p;
    logging = l;
    status = s;
  }
  bool logging = true, printing = false, status = true;
};

} // namespace

// Get menu answers logging, printing, status bar; Set menu takes printing,
// logging, status bar: sending back what Get gave swaps the two tool-bar
// groups when they differ.
TEST(AppCommandServer, MenuGetThenSetSwapsTheLoggingAndPrintingBars) {
  CommandRig r;
  BarsWindow bars;
  r.dm->SetMainWindow(&bars);
  auto a = r.Connect();
  const auto got = r.Exchange(*a, AppCmdNone(73));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(testing_support::ToHex(std::vector<uint8_t>(got[0].begin(), got[0].end())), "07 00 48 00 01 00 01");
  EXPECT_TRUE(r.Exchange(*a, AppCmdRecord(74, got[0].substr(3))).empty());
  EXPECT_FALSE(bars.logging);
  EXPECT_TRUE(bars.printing);
  EXPECT_TRUE(bars.status);
  r.dm->SetMainWindow(&r.window);
}

namespace {

// A main window with a form of its own and a user message.
class FormWindow : public FakeWindow {
public:
  QWidget *Form() override { return &form; }
  QString UserMessage() const override { return message; }
  void SetUserMessage(const QString &text) override { message = text; }
  QWidget form;
  QString message;
};

std::vector<int> Codes(const std::vector<std::string> &records) {
  std::vector<int> codes;
  for (const std::string &r : records)
    if (codes.empty() || codes.back() != uint8_t(r[2])) codes.push_back(uint8_t(r[2]));
  return codes;
}

} // namespace

// Caption, icon, window position and border, and the log settings are set
// and then pushed to every client as read back; the user message is set
// and read.
TEST(AppCommandServer, WhatTheMainWindowsHandlersSetIsPushedToEveryClient) {
  CommandRig r;
  FormWindow w;
  w.form.show();
  r.dm->SetMainWindow(&w);
  auto a = r.Connect();
  auto b = r.Connect();

  EXPECT_EQ(r.Exchange(*a, AppCmdText(15, "Survey 7")), (std::vector<std::string>{AppCmdText(13, "Survey 7")}));
  EXPECT_EQ(w.form.windowTitle(), "Survey 7");
  EXPECT_EQ(r.Exchange(*a, AppCmdNone(14)), (std::vector<std::string>{AppCmdText(13, "Survey 7")}));

  const std::string icon = r.home + "/ship.png";
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(QString::fromStdString(icon)));
  EXPECT_EQ(r.Exchange(*a, AppCmdText(18, icon)), (std::vector<std::string>{AppCmdText(16, icon)}));
  EXPECT_FALSE(w.form.windowIcon().isNull());
  EXPECT_EQ(r.Exchange(*a, AppCmdNone(17)), (std::vector<std::string>{AppCmdText(16, icon)}));

  EXPECT_TRUE(r.Exchange(*a, AppCmdText(42, "Diver down")).empty());
  EXPECT_EQ(w.message, "Diver down");
  EXPECT_EQ(r.Exchange(*a, AppCmdNone(41)), (std::vector<std::string>{AppCmdText(40, "Diver down")}));

  const auto pos = r.Exchange(*a, AppCmdRecord(24, TAppCmdFormPos{0, 10, 20, 300, 200}.Bytes()));
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_EQ(uint8_t(pos[0][2]), 22);
  TAppCmdFormPos back;
  ASSERT_TRUE(back.Load(AsBytes(std::string_view(pos[0]).substr(3))));
  EXPECT_EQ(back.Width, 300);
  EXPECT_EQ(back.Height, 200);
  EXPECT_EQ(w.form.width(), 300);

  const auto border = r.Exchange(*a, AppCmdRecord(47, TAppCmdFormBorder{2, 7, 0}.Bytes()));
  ASSERT_EQ(border.size(), 1u);
  EXPECT_EQ(border[0].size(), 3 + TAppCmdFormBorder::kSize);
  EXPECT_EQ(uint8_t(border[0][2]), 45);

  TLogger &logger = *r.dm->Logger();
  const auto info = r.Exchange(*a, AppCmdText(39, logger.GetLogInfo()));
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info.back(), AppCmdText(38, logger.GetLogInfo()));

  // The other client heard every push, and no reply to a.
  ASSERT_TRUE(testing_support::WaitFor([&] { return Codes(b->Records()).size() >= 5; }, 15000));
  EXPECT_EQ(Codes(b->Records()), (std::vector<int>{13, 16, 22, 45, 38}));
  r.dm->SetMainWindow(&r.window);
}
