// The program's application command server with the data module's
// handlers, driven by real clients on 127.0.0.1: global values read, set
// (clamped) and pushed to every client, text boxes, the application,
// logging started inside the log folder and refused outside it.

#include "AppCmdTestClient.h"
#include "ShellFixtures.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/remote/AppCommsServerSocket.h"
#include "core/remote/EventLogThrottle.h"
#include "core/settings/RegistryCtrlV4.h"
#include "logging/Logger.h"
#include "shell/AppCommandServer.h"
#include "core/images/PictureFile.h"
#include "tools/picturegen/PictureGen.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTcpSocket>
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
  // Where the refusals of clients' commands are held before the event log.
  TEventLogThrottle &Refusals() const {
    return *server->Socket()->findChild<TEventLogThrottle *>(QStringLiteral("AppCommandRefusals"));
  }
  std::unique_ptr<AppCmdTestClient> Connect() {
    const int before = server->Socket()->ActiveConnections();
    auto c = std::make_unique<AppCmdTestClient>(server->Socket()->ListeningPort());
    EXPECT_TRUE(testing_support::WaitFor([&] { return server->Socket()->ActiveConnections() == before + 1; }));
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
  TLogger &logger = *r.dm->Logger();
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

// A log named by a client is made in the clients' log root, by default the
// folder "Logs" of the data folder (made when the server opens); a name that
// leads out of it is refused with a reply that says so, and nothing is
// logged. The logger's own folder, which follows whatever log the operator
// opens, widens nothing.
TEST(AppCommandServer, LogsStartOnlyInsideTheClientsLogRoot) {
  CommandRig r;
  const std::string root = r.home + "/Logs";
  EXPECT_EQ(r.server->LogRoot(), std::filesystem::weakly_canonical(root).string());
  ASSERT_TRUE(std::filesystem::is_directory(root));
  TLogger &logger = *r.dm->Logger();
  const std::string elsewhere = r.home + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  logger.SetLogPath(elsewhere); // as a replay chosen by the operator leaves it
  auto a = r.Connect();

  struct Refusal {
    uint8_t code;
    std::string name;
  } refusals[] = {{33, "../outside"}, {33, elsewhere + "/run0"}, {25, "/etc/passwd"}};
  for (const Refusal &c : refusals) {
    const auto refused = r.Exchange(*a, AppCmdText(c.code, c.name));
    ASSERT_EQ(refused.size(), 1u) << c.name;
    EXPECT_EQ(uint8_t(refused[0][2]), c.code) << c.name;
    EXPECT_EQ(refused[0].substr(3, 9), TAppCommandServer::kRefused) << c.name;
    EXPECT_FALSE(logger.IsLogging() || logger.IsReplaying()) << c.name;
  }

  const auto started = r.Exchange(*a, AppCmdText(33, "run1"));
  ASSERT_TRUE(logger.IsLogging());
  EXPECT_EQ(std::filesystem::path(logger.LogFileName()).parent_path(), std::filesystem::path(root));
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(uint8_t(started[0][2]), 34); // log file pushed
  const auto stopped = r.Exchange(*a, AppCmdNone(35));
  EXPECT_FALSE(logger.IsLogging());
  ASSERT_FALSE(stopped.empty());
  EXPECT_EQ(stopped.back(), AppCmdNone(35));
}

// Set log info from a client cannot move the log folder out of the root
// (and so cannot widen what the later commands may name), nor make the
// automatic names leave the folder; inside the root it is taken, relative
// folders from the root, and later relative names follow it.
TEST(AppCommandServer, SetLogInfoChoosesAFolderOnlyInsideTheRoot) {
  CommandRig r;
  r.dm->AppReg()->WriteString("System", "AppCommandLogFolder", r.home + "/clients");
  r.server->CloseAll();
  ASSERT_TRUE(r.server->Open());
  const std::string root = std::filesystem::weakly_canonical(r.home + "/clients").string();
  TLogger &logger = *r.dm->Logger();
  logger.SetLogInfo(root + ",AutoLog,0,0,0");
  auto a = r.Connect();
  for (const char *text : {"/,AutoLog,0,0,0", "/,AutoLog,1,0,0", "..,AutoLog,0,0,0", ",AutoLog,0,0,0",
                           "day1,../../x,1,0,0", "day1,a/b,0,0,0"}) {
    const auto refused = r.Exchange(*a, AppCmdText(39, text));
    ASSERT_EQ(refused.size(), 1u) << text;
    EXPECT_EQ(uint8_t(refused[0][2]), 39) << text;
    EXPECT_EQ(refused[0].substr(3, 9), TAppCommandServer::kRefused) << text;
    EXPECT_EQ(logger.LogPath(), root) << text;
    EXPECT_FALSE(logger.AutoLogOn()) << text;
  }
  // After the refused move, an absolute name outside is still refused.
  EXPECT_EQ(r.Exchange(*a, AppCmdText(33, r.home + "/evil")).size(), 1u);
  EXPECT_FALSE(logger.IsLogging());

  const auto taken = r.Exchange(*a, AppCmdText(39, "day1,Run,0,0,0"));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0], AppCmdText(38, JoinCommaText({root + "/day1", "Run", "0", "0", "0"})));
  EXPECT_EQ(logger.LogPath(), root + "/day1");
  std::filesystem::create_directories(root + "/day1");
  r.Exchange(*a, AppCmdText(33, "run2"));
  ASSERT_TRUE(logger.IsLogging());
  EXPECT_EQ(logger.LogFileName(), root + "/day1/run2.V4LOG");
  r.Exchange(*a, AppCmdNone(35));
}

// A name holding line feeds cannot forge a line of the event log: the
// refusal is one line, its control characters escaped.
TEST(AppCommandServer, RefusedNamesCannotForgeEventLogLines) {
  CommandRig r;
  auto a = r.Connect();
  const std::string forged = "x\n01/01/2030 00:00:00, Remote connection refused from 10.9.9.9\r\ny";
  ASSERT_EQ(r.Exchange(*a, AppCmdText(33, "../" + forged)).size(), 1u);
  r.dm->Logger()->CloseEventLog();
  const std::string log = testing_support::ReadFile(r.home + "/EventLog.txt");
  for (const QString &line : QString::fromStdString(log).split('\n'))
    EXPECT_FALSE(line.startsWith("01/01/2030")) << log;
  EXPECT_NE(log.find("x\\x0A01/01/2030 00:00:00, Remote connection refused from 10.9.9.9\\x0D\\x0Ay"),
            std::string::npos)
      << log;
}

// Refused clients of the command server reach the event log as the
// exchange server's do: one line a host at once, the count of the rest when
// the server closes (or the minute ends). One host holds no more than
// "AppCommandMaxConnectionsPerHost" connections.
TEST(AppCommandServer, RefusedAndDroppedClientsReachTheEventLogOncePerHost) {
  CommandRig r;
  r.dm->AppReg()->WriteInteger("System", "AppCommandMaxConnectionsPerHost", 1);
  r.server->CloseAll();
  ASSERT_TRUE(r.server->Open());
  EXPECT_EQ(r.server->Socket()->MaxConnectionsPerHost(), 1);
  auto a = r.Connect();
  QTcpSocket second;
  second.connectToHost(QHostAddress::LocalHost, quint16(r.server->Socket()->ListeningPort()));
  ASSERT_TRUE(testing_support::WaitFor([&] { return second.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(r.server->Socket()->ActiveConnections(), 1);

  r.server->Socket()->SetAllowedHosts({}, false);
  for (int i = 0; i < 20; ++i) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(r.server->Socket()->ListeningPort()));
    ASSERT_TRUE(testing_support::WaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }));
  }
  r.server->CloseAll();
  r.dm->Logger()->CloseEventLog();
  const QStringList lines = QString::fromStdString(testing_support::ReadFile(r.home + "/EventLog.txt")).split('\n');
  auto count = [&](const QString &text) {
    return std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.endsWith(text); });
  };
  EXPECT_EQ(count(", Application command connection from 127.0.0.1 dropped: already 1 connections from this host"), 1);
  EXPECT_EQ(count(", Application command connection refused from 127.0.0.1"), 1);
  EXPECT_EQ(count(", Application command connection refused from 127.0.0.1 (and 19 more times in 60 s)"), 1);
}

TEST(AppCommandServer, ClientLogNamesStayInTheRoot) {
  const std::string dir = testing_support::TempDir();
  std::filesystem::create_directories(dir + "/logs/day1");
  std::filesystem::create_symlink("/tmp", dir + "/logs/out");
  const std::string root = dir + "/logs";
  struct Case {
    std::string folder, name;
    bool ok;
    std::string path;
  } cases[] = {
      {root, "run1", true, root + "/run1"},
      {root, "day1/run2.V4LOG", true, root + "/day1/run2.V4LOG"},
      {root, "./day1/../run3", true, root + "/run3"},
      {root, root + "/run4", true, root + "/run4"},
      {root + "/day1", "run8", true, root + "/day1/run8"}, // from the logger's folder inside the root
      {"/tmp", "run9", true, root + "/run9"},              // from the root: the folder is outside
      {root, "../run5", false, ""},
      {root, "day1/../../run6", false, ""},
      {root, "/etc/passwd", false, ""},
      {root, "out/run7", false, ""},
      {"/tmp", "/tmp/run10", false, ""},
      {root, "", false, ""},
      {root, ".", false, ""},
  };
  for (const Case &c : cases) {
    std::string path;
    EXPECT_EQ(TAppCommandServer::ResolveClientLogName(root, c.folder, c.name, path), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(path, std::filesystem::weakly_canonical(c.path).string()) << c.name;
    }
  }
  std::string path;
  EXPECT_TRUE(TAppCommandServer::ResolveClientLogFolder(root, ".", path));
  EXPECT_EQ(path, std::filesystem::weakly_canonical(root).string());
  EXPECT_TRUE(TAppCommandServer::ResolveClientLogFolder(root, "day1/new", path));
  for (const char *outside : {"..", "/", "out", "out/x"})
    EXPECT_FALSE(TAppCommandServer::ResolveClientLogFolder(root, outside, path)) << outside;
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

// The rig with a main window that has a form, shown.
struct FormRig : CommandRig {
  FormWindow w;
  explicit FormRig(QRect bounds = {}) {
    if (bounds.isValid()) w.form.setGeometry(bounds);
    w.form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w.form));
    dm->SetMainWindow(&w);
  }
  ~FormRig() { dm->SetMainWindow(&window); }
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
  FormRig r;
  FormWindow &w = r.w;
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

  // The window's place is pushed once the window system has placed it.
  a->Clear();
  a->Send(AppCmdRecord(24, TAppCmdFormPos{0, 10, 20, 300, 200}.Bytes()));
  ASSERT_TRUE(a->WaitRecords(1));
  const auto pos = a->Records();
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

  // Log settings inside the clients' log folder are taken and pushed.
  TLogger &logger = *r.dm->Logger();
  const auto info = r.Exchange(*a, AppCmdText(39, r.server->LogRoot() + ",AutoLog,0,0,0"));
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info.back(), AppCmdText(38, logger.GetLogInfo()));
  EXPECT_EQ(logger.GetLogInfo(), r.server->LogRoot() + ",AutoLog,0,0,0");

  // The other client heard every push, and no reply to a.
  ASSERT_TRUE(testing_support::WaitFor([&] { return Codes(b->Records()).size() >= 5; }));
  EXPECT_EQ(Codes(b->Records()), (std::vector<int>{13, 16, 22, 45, 38}));
}

// A peer's Set Icon over the command server's socket: the file is read as
// every picture is, told by its content and held to the sizes an icon is
// shown at; one that lies about its size, or whose decoder cannot be
// bounded, is refused with its reason in the event log, leaves the window
// its icon and is neither stored nor pushed: Get Icon names the icon shown.
// The server answers the next command at once.
TEST(AppCommandServer, SetIconReadsThePictureAsEveryPictureIsRead) {
  FormRig r;
  FormWindow &w = r.w;
  auto a = r.Connect();
  std::vector<picturegen::TCase> cases;
  for (const picturegen::TCase &c : picturegen::FormatCases())
    if (c.File == "rgb.png" || c.File == "mac.icns" || c.File == "plain.tga" || c.File == "drawing.svg" ||
        !c.Reason.empty())
      cases.push_back(c);
  cases.push_back({"big.png", picturegen::Png(4096, 4096, 2), {4096, 4096}, ""});
  for (const picturegen::TCase &c : cases) {
    SCOPED_TRACE(c.File);
    const std::string icon = r.home + "/" + c.File;
    testing_support::WriteBytes(icon, std::vector<uint8_t>(c.Bytes.begin(), c.Bytes.end()));
    const QIcon before = w.form.windowIcon();
    const std::string stored = r.dm->AppReg()->IconFile();
    EXPECT_EQ(r.Exchange(*a, AppCmdText(18, icon)),
              c.Reason.empty() ? std::vector<std::string>{AppCmdText(16, icon)} : std::vector<std::string>{});
    int side = 0;
    for (const QSize size : w.form.windowIcon().availableSizes()) side = std::max({side, size.width(), size.height()});
    if (c.Reason.empty()) {
      EXPECT_EQ(side, std::min(std::max(c.Declared.width(), c.Declared.height()), kMaxIconSide));
    } else {
      EXPECT_EQ(w.form.windowIcon().cacheKey(), before.cacheKey());
      EXPECT_EQ(r.dm->AppReg()->IconFile(), stored);
      EXPECT_EQ(r.Exchange(*a, AppCmdNone(17)), (std::vector<std::string>{AppCmdText(16, stored)}));
      const std::string log = testing_support::ReadFile(r.home + "/EventLog.txt");
      EXPECT_NE(log.find("Application command 18 from 127.0.0.1 refused: icon file \"" + icon +
                         "\" not read: " + c.Reason),
                std::string::npos)
          << log;
      // The next refusal is written whole too, not counted with this one.
      r.Refusals().Flush();
    }
  }
}

// A peer that repeats refused commands in a loop (a 65,000-character log
// name, an icon file that is refused) cannot fill the event log: the first
// refusal of each command is written with the name cut, the rest counted in
// one line; the peer still hears every refusal, each as short.
TEST(AppCommandServer, APeersRefusalsInALoopKeepTheEventLogSmall) {
  FormRig r;
  FormWindow &w = r.w;
  auto a = r.Connect();
  const std::string longName = "../" + std::string(65000, 'x');
  const std::string icon = r.home + "/bad.tga";
  for (const picturegen::TCase &c : picturegen::FormatCases())
    if (!c.Reason.empty() && c.File.ends_with(".tga"))
      testing_support::WriteBytes(icon, std::vector<uint8_t>(c.Bytes.begin(), c.Bytes.end()));
  ASSERT_TRUE(std::filesystem::exists(icon));
  constexpr int kTimes = 150;
  for (int i = 0; i < kTimes; ++i) {
    a->Send(AppCmdText(appcmd::StartLog, longName));
    a->Send(AppCmdText(appcmd::Icon + 2, icon));
  }
  int refusals = 0;
  for (const std::string &reply : r.Exchange(*a, AppCmdText(appcmd::StartLog, longName))) {
    if (uint8_t(reply[2]) != appcmd::StartLog) continue;
    ++refusals;
    EXPECT_EQ(reply.substr(3, 9), TAppCommandServer::kRefused);
    EXPECT_LT(reply.size(), 1000u);
  }
  EXPECT_EQ(refusals, kTimes + 1);
  EXPECT_FALSE(r.dm->Logger()->IsLogging());
  r.server->CloseAll(); // writes the counts
  r.dm->Logger()->CloseEventLog();
  const std::string log = testing_support::ReadFile(r.home + "/EventLog.txt");
  EXPECT_LT(log.size(), 4000u) << log;
  const QStringList lines = QString::fromStdString(log).split('\n', Qt::SkipEmptyParts);
  auto count = [&](const QString &text) {
    return std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(text); });
  };
  EXPECT_EQ(count("Application command 33 from 127.0.0.1 refused: \"../xxx"), 1) << log;
  EXPECT_EQ(count("...\" (65003 characters) is not a file in the clients' log folder"), 1) << log;
  EXPECT_EQ(count(QStringLiteral("Application command 33 from 127.0.0.1 refused (and %1 more times in 60 s)").arg(kTimes)),
            1)
      << log;
  EXPECT_EQ(count("Application command 18 from 127.0.0.1 refused: icon file"), 1) << log;
  EXPECT_EQ(count(QStringLiteral("Application command 18 from 127.0.0.1 refused (and %1 more times in 60 s)")
                      .arg(kTimes - 1)),
            1)
      << log;
}

// Set App of an empty name, or of one that is no application, is refused
// with the reason, and the open application stays; Get App still answers it.
TEST(AppCommandServer, SetApplicationRefusesANameThatIsNoApplication) {
  CommandRig r;
  r.dm->AppReg()->CreateApp("Sonar");
  r.dm->AppReg()->SetCurrentApp("Sonar");
  auto a = r.Connect();
  for (const std::string name : {"", "Fresh Unknown", " ", "Sonar\\Nav"}) {
    const auto refused = r.Exchange(*a, AppCmdText(appcmd::App + 2, name));
    ASSERT_EQ(refused.size(), 1u) << name;
    EXPECT_EQ(refused[0], AppCmdText(appcmd::App + 2, "Refused: \"" + name + "\" is not an application")) << name;
    EXPECT_TRUE(r.window.calls.empty()) << name;
    EXPECT_EQ(r.dm->AppReg()->CurrentApp(), "Sonar") << name;
  }
}

// A replay a client asks for that does not start (no such log, or a file
// that is no log) leaves no replay file name: Get Replay File answers none.
TEST(AppCommandServer, GetReplayFileAfterARefusedReplayAnswersNone) {
  CommandRig r;
  testing_support::MessageRecorder boxes;
  testing_support::WriteBytes(r.server->LogRoot() + "/junk.V4LOG", std::vector<uint8_t>(300, 0x5A));
  auto a = r.Connect();
  for (const char *name : {"nosuch.V4LOG", "junk.V4LOG"}) {
    EXPECT_TRUE(r.Exchange(*a, AppCmdText(appcmd::ReplayFile, name)).empty()) << name;
    EXPECT_FALSE(r.dm->Logger()->IsReplaying()) << name;
    EXPECT_EQ(r.Exchange(*a, AppCmdNone(appcmd::GetReplayFile)),
              (std::vector<std::string>{AppCmdText(appcmd::ReplayFileName, "")}))
        << name;
  }
  EXPECT_EQ(boxes.messages.size(), 2u);
}

// Set window position: the pushed answer says where the window is once the
// window system has placed it: maximised with a zero rectangle, then normal
// at a place of its own.
TEST(AppCommandServer, SetFormPosAnswersWhereTheWindowIs) {
  FormRig r(QRect(50, 60, 400, 300));
  FormWindow &w = r.w;
  auto a = r.Connect();
  auto placed = [&](const TAppCmdFormPos &asked) {
    a->Clear();
    a->Send(AppCmdRecord(appcmd::FormPos + 2, asked.Bytes()));
    TAppCmdFormPos back;
    EXPECT_TRUE(a->WaitRecords(1));
    const auto records = a->Records();
    if (records.empty()) return back;
    EXPECT_EQ(uint8_t(records[0][2]), appcmd::FormPos);
    EXPECT_TRUE(back.Load(AsBytes(std::string_view(records[0]).substr(3))));
    return back;
  };
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const TAppCmdFormPos maximised = placed({2, 0, 0, 0, 0});
  EXPECT_EQ(maximised.WindowState, 2);
  EXPECT_TRUE(w.form.isMaximized());
  EXPECT_EQ(QRect(maximised.Left, maximised.Top, maximised.Width, maximised.Height), w.form.geometry());
  EXPECT_GE(maximised.Width, screen.width() / 2);
  const TAppCmdFormPos normal = placed({0, 120, 90, 347, 286});
  EXPECT_EQ(normal, (TAppCmdFormPos{0, 120, 90, 347, 286}));
  QTest::qWait(300); // nothing the window system still had to do moves it
  EXPECT_EQ(w.form.geometry(), QRect(120, 90, 347, 286));
  EXPECT_FALSE(w.form.isMaximized());
}
