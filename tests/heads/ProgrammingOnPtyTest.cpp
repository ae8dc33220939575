// Head programming end to end over a pseudo-terminal: simulated heads with
// flash on a serial interface-card line, the link group, the main exchange
// and a head node per head, all with real timers. A whole code programming
// with its check after the restart, sector programming with its read-back,
// a read-out into a file, an FPGA programming, and the head's faults ending
// in failures that say what happened; the setup and update windows over
// the same heads.
#include "PrgFixtures.h"
#include "heads/programming/ConSetup.h"
#include "heads/programming/IntelHex.h"
#include "heads/setup/SetupForm.h"
#include "heads/setup/UpdateForm.h"
#include "links/ConQelCom.h"
#include "links/ConQelGroup.h"
#include "links/V4Codec.h"
#include "tests/links/LinkTestSupport.h"
#include "tools/headsim/ProgrammableHead.h"

#include <QEventLoop>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace heads_test;
using testing_support::MessageRecorder;
using testing_support::TempSettings;
using testing_support::WaitFor;

namespace {

// A head node as the programming node makes them: no data requests.
class PtyHead : public TConHead {
public:
  PtyHead(TBasicConExchange *x, TTimerList *timers, TRegistryCtrl *reg, TNodes nd) {
    SetNode(nd);
    SetPriority(1);
    SetConnection(x);
    SetTimerList(timers);
    SetRegCtrl(reg);
    SetAutoGetData(false);
    log.Attach(*this);
  }
  ~PtyHead() override { SetActive(false); }
  PrgLog log;
};

const headsim::HeadKind kSectorSonar = {"sector-sonar", 14, 15, 39, 0x30, 3 * 2048, 0x1111, 238, 64, 1};

struct ProgrammingOnPty : ::testing::Test {
  links_test::PortTableScope ports;
  MessageRecorder boxes;
  TempSettings settings;
  std::string dir = testing_support::TempDir() + "/";
  TConGlobals globals;
  TBasicConExchange main;
  TTimerList timers;
  QTimer ticker; // the shared second, faster
  headsim::HeadLine line;
  std::vector<std::unique_ptr<headsim::ProgrammableHead>> sims;
  std::unique_ptr<TConQelGroup> group;
  std::vector<std::unique_ptr<PtyHead>> heads;

  ProgrammingOnPty() {
    timers.SetExternalTicks(true);
    settings.reg.WriteString("System", "BinFilePath", dir);
    QObject::connect(&ticker, &QTimer::timeout, [this] { timers.Tick(); });
  }
  ~ProgrammingOnPty() override {
    heads.clear();
    group.reset();
  }

  headsim::ProgrammableHead &Sim(const headsim::HeadKind &kind) {
    sims.push_back(std::make_unique<headsim::ProgrammableHead>(kind, kind.node, line));
    sims.back()->powerCutMs = 300;
    return *sims.back();
  }

  // The line, the group and (unless the programming node makes them) a head
  // node for every simulated head, each through its start-up.
  void Start(bool headNodes = true, uint8_t baud = 12) {
    const std::string link = testing_support::TempDir() + "/ttyA";
    ASSERT_TRUE(line.Start()) << line.Error();
    ASSERT_TRUE(line.LinkAs(link));
    TComPortMap::Instance().SetPath(31, link);
    settings.reg.WriteByte("Comms\\A", "ComDevice", 1);
    settings.reg.WriteBool("Comms\\A", "Enabled", true);
    settings.reg.WriteInteger("Comms\\A", "Port", 31);
    settings.reg.WriteBool("Comms\\A", "ComUseEventChar", true);
    settings.reg.WriteByte("Comms\\A", "Baud", baud);
    group = std::make_unique<TConQelGroup>(nullptr, &main, &settings.reg, &timers, nullptr);
    group->SetActive(true);
    for (auto &sim : sims) {
      if (headNodes) {
        heads.push_back(std::make_unique<PtyHead>(&main, &timers, &settings.reg, sim->Node()));
        heads.back()->SetActive(true);
      }
      sim->StartAlives(40);
    }
    for (auto &h : heads) ASSERT_TRUE(WaitFor([&] { return h->ConfigValid; })) << int(h->Node());
    ticker.start(100);
  }

  // Waits for a run's result.
  static bool Ended(const PrgLog &log, int timeoutMs = 20000) {
    return WaitFor([&] { return !log.results.empty(); }, timeoutMs);
  }
};

std::vector<uint8_t> FormatTwoFile(size_t size, uint8_t board) {
  std::vector<uint8_t> f = Pattern(size, 11);
  const auto h = TVersionInfo{0x31u | uint32_t(board) << 8, uint32_t(size), 0x5151, 0}.ToBytes();
  std::copy(h.begin(), h.end(), f.begin() + 5);
  return f;
}

} // namespace

TEST_F(ProgrammingOnPty, CodeProgrammingReadOutAndFpgaOverTheLine) {
  auto &bathy = Sim(*headsim::FindHeadKind("bathy")); // board 2: blocks from 384
  auto &v7 = Sim(kSectorSonar);                       // sectors
  auto &sonar = Sim(*headsim::FindHeadKind("sonar")); // FPGA
  settings.reg.WriteString("System", "BinUserBathy", "bathy.bin");
  settings.reg.WriteString("System\\Generic", "39", "V7");
  settings.reg.WriteString("System\\Generic\\V7", "HdFile", "v7.HdCode");
  settings.reg.WriteString("System\\Generic", "1", "Sonar");
  settings.reg.WriteString("System\\Generic\\Sonar", "FpgaFile", "sonar.hex");
  testing_support::WriteBytes(dir + "bathy.bin", FormatTwoFile(3000, 2));
  const std::vector<uint8_t> v7code = Pattern(5000, 77);
  testing_support::WriteBytes(dir + "v7.HdCode", v7code);
  std::string hex;
  for (uint16_t a = 0; a < 1200; a += 16) hex += HexRecord(0, a, Pattern(16, uint8_t(a))) + "\n";
  testing_support::WriteFile(dir + "sonar.hex", hex + HexEnd() + "\n");
  Start();
  PtyHead &hb = *heads[0], &hv = *heads[1], &hs = *heads[2];

  // Three heads on one line, programmed at once.
  ASSERT_TRUE(hb.ProgramHeadCode(false, hb.log.Done()));
  ASSERT_TRUE(hv.ProgramHeadCode(false, hv.log.Done()));
  ASSERT_TRUE(hs.ProgramFpga(false, hs.log.Done()));
  ASSERT_TRUE(Ended(hb.log));
  ASSERT_TRUE(Ended(hv.log));
  ASSERT_TRUE(Ended(hs.log));
  EXPECT_EQ(hb.log.results, std::vector<int>{1});
  EXPECT_EQ(hv.log.results, std::vector<int>{1});
  EXPECT_EQ(hs.log.results, std::vector<int>{1});

  // The bathy's code is in; the run restarted it and its result came once
  // the head reported it.
  TProgramImage image(dir + "bathy.bin", 2);
  image.UpdateHeader(hb.VersionInfo(), false);
  const std::vector<uint8_t> code = bathy.Flash().CodeArea();
  EXPECT_TRUE(std::equal(image.Bytes().begin(), image.Bytes().end(), code.begin()));
  EXPECT_GE(bathy.Reboots(), 1);
  EXPECT_EQ(hb.RestartCheck, TConHead::TRestartCheck::Passed);
  EXPECT_EQ(hb.log.infos.back(), "Restart Check OK: the head runs with the header written (0, 100)");
  ASSERT_TRUE(WaitFor([&] { return hb.ConfigValid; }));
  EXPECT_TRUE(hb.FirmwareMatches);

  // The sector head took its code and read it back.
  std::vector<uint8_t> padded = v7code;
  padded.resize(3 * 2048, 0);
  EXPECT_EQ(v7.Flash().Code(), padded);
  EXPECT_EQ(hv.log.infos.back(), "Verify OK (0, 100)");
  // ... restarts with it, and reads it out into a file.
  ASSERT_TRUE(WaitFor([&] { return hv.ConfigValid; }));
  hv.log = PrgLog();
  hv.log.Attach(hv);
  ASSERT_TRUE(hv.StartCodeReadout(dir + "read.HdCode", hv.log.Done()));
  ASSERT_TRUE(Ended(hv.log));
  EXPECT_EQ(hv.log.results, std::vector<int>{1});
  EXPECT_EQ(testing_support::ReadBytes(dir + "read.HdCode"), padded);

  // The FPGA holds the file's image; its version says so.
  const TIntelHexImage want = LoadIntelHexFile(dir + "sonar.hex");
  EXPECT_EQ(sonar.Flash().FpgaDevice(devFpga).image, want.Bytes);
  EXPECT_TRUE(sonar.Flash().FpgaDevice(devFpga).complete);
  hs.FpgaFileChecks = true;
  hs.FpgaFileMatches = false;
  hs.SendHeadCommand(mtSendFpgaVersion);
  ASSERT_TRUE(WaitFor([&] { return hs.FpgaFileMatches; }));
  EXPECT_TRUE(boxes.messages.empty());
}

TEST_F(ProgrammingOnPty, EachFaultOfTheHeadEndsInAClearFailure) {
  auto &bathy = Sim(*headsim::FindHeadKind("bathy"));
  settings.reg.WriteString("System", "BinUserBathy", "bathy.bin");
  testing_support::WriteBytes(dir + "bathy.bin", FormatTwoFile(1000, 2));
  Start();
  PtyHead &h = *heads[0];
  const std::vector<uint8_t> old = bathy.Flash().CodeArea();
  // Acknowledges: erases of 3, 4, 5, then blocks 384, 385, ...
  struct Case {
    const char *what;
    headsim::PrgFaults faults;
    std::string last;
    bool intact;
  } cases[] = {
      {"refused erase", {.refuseAt = 1}, "Bad Reply To Erase Sector (3, 0)", true},
      {"refused block", {.refuseAt = 5}, "Bad Reply To program Block (385, 0)", false},
      {"stale acknowledge", {.staleAckAt = 5}, "Bad Reply To program Block (385, 0)", false},
      {"lost acknowledge", {.lostAckAt = 5}, "Bad Reply To program Block (385, 0)", false},
      {"power cut in a block", {.powerCutAt = 5}, "Bad Reply To program Block (385, 0)", false},
  };
  for (const Case &c : cases) {
    // Each case starts from the old code and counts from 1.
    bathy.NewFlash();
    ASSERT_TRUE(WaitFor([&] { return h.ConfigValid && !bathy.PoweredOff(); })) << c.what;
    bathy.Flash().faults = c.faults;
    h.log = PrgLog();
    h.log.Attach(h);
    const int reboots = bathy.Reboots();
    ASSERT_TRUE(h.ProgramHeadCode(false, h.log.Done())) << c.what;
    ASSERT_TRUE(Ended(h.log)) << c.what;
    EXPECT_EQ(h.log.results, std::vector<int>{0}) << c.what;
    EXPECT_EQ(h.log.infos.back(), c.last) << c.what;
    EXPECT_FALSE(h.log.Signalled(0)) << c.what;
    EXPECT_EQ(bathy.Reboots(), reboots) << c.what << ": no reset";
    if (c.intact) {
      EXPECT_EQ(bathy.Flash().CodeArea(), old) << c.what;
    }
  }
  EXPECT_EQ(bathy.PowerCuts(), 1);
}

// The programming node as the setup windows use it: it hears the heads
// through the link group, makes their head nodes and programs them.
TEST_F(ProgrammingOnPty, TheProgrammingNodeFindsTheHeadsAndProgramsThem) {
  Sim(*headsim::FindHeadKind("bathy"));
  auto &sonar = Sim(*headsim::FindHeadKind("sonar"));
  settings.reg.WriteString("System", "BinUserBathy", "bathy.bin");
  settings.reg.WriteString("System\\Generic", "1", "Sonar");
  settings.reg.WriteString("System\\Generic\\Sonar", "FpgaFile", "sonar.hex");
  testing_support::WriteBytes(dir + "bathy.bin", FormatTwoFile(2000, 2));
  testing_support::WriteFile(dir + "sonar.hex", HexRecord(0, 0x100, Pattern(64)) + "\n" + HexEnd() + "\n");
  TConSetup setup;
  setup.SetConnection(&main);
  setup.SetTimerList(&timers);
  setup.SetRegCtrl(&settings.reg);
  std::vector<std::string> infos;
  setup.OnPrgInfo = [&infos](TConHead *, TNodes n, const std::string &s, uint16_t lo, uint16_t hi) {
    infos.push_back(std::to_string(n) + ": " + s + " (" + std::to_string(lo) + ", " + std::to_string(hi) + ")");
  };
  Start(false);
  setup.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return setup.IsConfigured(40) && setup.IsConfigured(2); }));
  EXPECT_EQ(setup.GetBoardName(40), "Bathy");
  EXPECT_FALSE(setup.FirmwareMatches(40)) << "the registered file is another code";

  // Both at once: the bathy's code (asked first) and the sonar's FPGA.
  std::vector<std::string> results;
  ASSERT_TRUE(
      setup.ProgramHeadCode(40, [&](bool ok) { results.push_back(std::string("code ") + (ok ? "ok" : "failed")); }));
  EXPECT_TRUE(setup.ProgrammingBusy);
  EXPECT_EQ(boxes.messages.back().text, QString::fromStdString("Program Node 40 with " + dir + "bathy.bin ?"));
  ASSERT_TRUE(setup.ProgramFpga(2, [&](bool ok) { results.push_back(std::string("fpga ") + (ok ? "ok" : "failed")); }));
  ASSERT_TRUE(WaitFor([&] { return results.size() == 2; }));
  EXPECT_FALSE(setup.ProgrammingBusy);
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::string>{"code ok", "fpga ok"}));
  EXPECT_NE(std::find(infos.begin(), infos.end(), "40: Prog Done (0, 100)"), infos.end());
  EXPECT_NE(std::find(infos.begin(), infos.end(), "2: Program Fpga Done (0, 100)"), infos.end());
  EXPECT_EQ(sonar.Flash().FpgaDevice(devFpga).image, LoadIntelHexFile(dir + "sonar.hex").Bytes);

  // The run restarted the head; it came back with the new code, which now
  // matches its file.
  EXPECT_NE(
      std::find(infos.begin(), infos.end(), "40: Restart Check OK: the head runs with the header written (0, 100)"),
      infos.end());
  ASSERT_TRUE(WaitFor([&] { return setup.IsConfigured(40); }));
  EXPECT_TRUE(setup.FirmwareMatches(40));
  setup.SetActive(false);
}

namespace {

// The operator changes one byte of the record and accepts.
class AcceptingDialog : public TUserCfgDialog {
public:
  TModalResult result = mrNone;
  void LoadControls() override {}
  TModalResult ShowModal() override {
    UserCfg[100] = 0x5A;
    return result = mrOk;
  }
  TModalResult ModalResult() const override { return result; }
  void SetModalResult(TModalResult r) override { result = r; }
};

} // namespace

// A configuration the operator accepts in a head's dialog goes into the
// head's flash over the line; the head restarts and reports it.
TEST_F(ProgrammingOnPty, AnAcceptedConfigurationGoesIntoTheHeadAndComesBackFromIt) {
  auto &bathy = Sim(*headsim::FindHeadKind("bathy"));
  TConSetup setup;
  setup.SetConnection(&main);
  setup.SetTimerList(&timers);
  setup.SetRegCtrl(&settings.reg);
  std::vector<TUserCfgDialogClass> shown;
  setup.CfgDialogFactory = [&shown](TUserCfgDialogClass cls, TConHead &) {
    shown.push_back(cls);
    return std::unique_ptr<TUserCfgDialog>(std::make_unique<AcceptingDialog>());
  };
  std::vector<std::string> infos;
  setup.OnPrgInfo = [&infos](TConHead *, TNodes n, const std::string &s, uint16_t lo, uint16_t hi) {
    infos.push_back(std::to_string(n) + ": " + s + " (" + std::to_string(lo) + ", " + std::to_string(hi) + ")");
  };
  Start(false);
  setup.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return setup.IsConfigured(40); }));
  std::array<uint8_t, 250> before;
  setup.GetUserConfigRec(40, before);
  ASSERT_NE(before[100], 0x5A);
  const int reboots = bathy.Reboots();

  setup.EditUserConfig(40); // the question is answered OK
  EXPECT_EQ(shown, std::vector<TUserCfgDialogClass>{TUserCfgDialogClass::BathyV3CfgSetup});
  ASSERT_TRUE(WaitFor([&] { return bathy.Reboots() > reboots && setup.IsConfigured(40); }));
  EXPECT_NE(std::find(infos.begin(), infos.end(), "40: Prog Cfg Done (0, 100)"), infos.end());
  std::array<uint8_t, 250> after;
  setup.GetUserConfigRec(40, after);
  std::array<uint8_t, 250> want = before;
  want[100] = 0x5A;
  EXPECT_EQ(after, want) << "the head reports what the operator accepted";
  EXPECT_EQ(bathy.Flash().UserCfg(), std::vector<uint8_t>(want.begin(), want.end()));
  setup.SetActive(false);
}

namespace {

// The status cell's colour, read from the grid as drawn, above its text.
QColor StatusPixel(QTableWidget *grid, int row) {
  grid->clearSelection();
  QCoreApplication::processEvents(); // the columns take their widths
  const QRect cell = grid->visualItemRect(grid->item(row, TNodeListForm::colStatus));
  return grid->viewport()->grab().toImage().pixelColor(cell.left() + 2, cell.top() + 3);
}

TAppFormArgs WindowArgs(const char *name, TRegistryCtrl *reg) {
  TAppFormArgs args;
  args.name = name;
  args.regPath = std::string("Apps\\") + name + "\\" + name;
  args.settings = reg;
  return args;
}

} // namespace

// The setup window over the heads on the line: each head's row shows its
// state in its colour, and programming from the Action cell brings the
// row to OK once the head restarts with its new code.
TEST_F(ProgrammingOnPty, SetupWindowShowsTheHeadsStatesAndProgramsOne) {
  TScopedCurrentGlobals current{&globals};
  auto &bathy = Sim(*headsim::FindHeadKind("bathy"));
  Sim(*headsim::FindHeadKind("sonar"));
  settings.reg.WriteString("System", "BinUserBathy", "bathy.bin");
  testing_support::WriteBytes(dir + "bathy.bin", FormatTwoFile(2000, 2));
  Start(false);
  TbaSetupForm form(WindowArgs("Setup", &settings.reg), &main, &timers, nullptr);
  form.resize(900, 300);
  form.show();
  auto cell = [&form](TNodes n, int col) {
    const int row = form.FindNodeRow(n);
    return row < 0 || !form.grNodes->item(row, col) ? QString() : form.grNodes->item(row, col)->text();
  };
  ASSERT_TRUE(
      WaitFor([&] { return cell(40, TNodeListForm::colStatus) == "Update" && cell(2, TNodeListForm::colType) != ""; }));
  EXPECT_EQ(cell(40, TNodeListForm::colType), "Bathy");
  EXPECT_EQ(StatusPixel(form.grNodes, form.FindNodeRow(40)), QColor(255, 0, 0)) << "a head whose code differs";
  QWidget *action = form.grNodes->cellWidget(form.FindNodeRow(40), TbaSetupForm::colAction);
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->isEnabled());

  const int reboots = bathy.Reboots();
  ASSERT_TRUE(form.DoAction(40, TbaSetupForm::acProgram));
  EXPECT_EQ(boxes.messages.back().text, QString::fromStdString("Program Node 40 with " + dir + "bathy.bin ?"));
  ASSERT_TRUE(WaitFor([&] { return bathy.Reboots() > reboots && cell(40, TNodeListForm::colStatus) == "OK"; }));
  EXPECT_EQ(StatusPixel(form.grNodes, form.FindNodeRow(40)), QColor(0, 255, 0));
}

// The Setup window's progress bar after a configuration dialog's OK, with
// the heads on the line: a write that ended well reads full beside "Prog
// Cfg Done", and an erase the head never acknowledged does not read full
// beside "Erase Failed !" (it read 100% there, and 0% after a good write).
TEST_F(ProgrammingOnPty, SetupWindowsProgressReadsHowTheConfigurationWriteEnded) {
  TScopedCurrentGlobals current{&globals};
  Sim(*headsim::FindHeadKind("bathy"));
  headsim::HeadKind silent = *headsim::FindHeadKind("bathy");
  silent.node = 41;
  Sim(silent).Flash().faults.lostAckAt = 1; // its first acknowledge, the erase's
  Start(false);
  TSetupFormParts parts;
  parts.CfgDialogs = [](TUserCfgDialogClass, TConHead &) {
    return std::unique_ptr<TUserCfgDialog>(std::make_unique<AcceptingDialog>());
  };
  TbaSetupForm form(WindowArgs("Setup", &settings.reg), &main, &timers, nullptr, parts);
  form.resize(900, 300);
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.SetupClient->IsConfigured(40) && form.SetupClient->IsConfigured(41); }));
  const QString shots = qEnvironmentVariable("INSTRUMENT_SHOTS");

  form.DoAction(40, TbaSetupForm::acSetup); // the question is answered OK
  ASSERT_TRUE(WaitFor([&] { return form.StatusText() == "Node=40, Prog Cfg Done"; }, 20000))
      << form.StatusText().toStdString();
  EXPECT_EQ(form.pbProgress->text(), "100%");
  if (!shots.isEmpty()) form.grab().save(shots + "/SetupCfgDone.png");

  form.DoAction(41, TbaSetupForm::acSetup);
  ASSERT_TRUE(WaitFor([&] { return form.StatusText() == "Node=41, Erase Failed ! 6"; }, 20000))
      << form.StatusText().toStdString();
  EXPECT_EQ(form.pbProgress->text(), "0%");
  if (!shots.isEmpty()) form.grab().save(shots + "/SetupEraseFailed.png");
}

// The update sequence over the heads on the line: the FPGA, then (after
// node 2 is heard again) the firmware, each ending with what happened; a
// head that refuses its code ends the run as a failure and its former file
// stays registered.
TEST_F(ProgrammingOnPty, UpdateWindowRunsTheSequenceAndSaysWhatHappened) {
  TScopedCurrentGlobals current{&globals};
  auto &bathy = Sim(*headsim::FindHeadKind("bathy"));
  auto &sonar = Sim(*headsim::FindHeadKind("sonar"));
  settings.reg.WriteString("System", "BinUserBathy", "old.bin");
  settings.reg.WriteString("System\\Generic", "1", "Sonar");
  testing_support::WriteBytes(dir + "old.bin", FormatTwoFile(1500, 2));
  testing_support::WriteBytes(dir + "bathy.bin", FormatTwoFile(2000, 2));
  testing_support::WriteFile(dir + "sonar.hex", HexRecord(0, 0x100, Pattern(64)) + "\n" + HexEnd() + "\n");
  Start(false);
  TbaUpdateForm form(WindowArgs("Update", &settings.reg), &main, &timers, nullptr);
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.SetupClient->IsConfigured(40) && form.SetupClient->IsConfigured(2); }));
  auto run = [&](TNodes n, const std::string &fpga, const std::string &bin) {
    boxes.messages.clear();
    form.grNodes->setCurrentCell(form.FindNodeRow(n), 0);
    form.StartUpdate(n, fpga, bin, "");
    EXPECT_TRUE(WaitFor([&] { return !form.Updating(); }, 30000));
    return boxes.messages.empty() ? QString() : boxes.messages.back().text;
  };

  EXPECT_EQ(run(2, "sonar.hex", ""), "End of programming.");
  EXPECT_EQ(sonar.Flash().FpgaDevice(devFpga).image, LoadIntelHexFile(dir + "sonar.hex").Bytes);
  ASSERT_TRUE(WaitFor([&] { return form.SetupClient->IsConfigured(2); }));

  EXPECT_EQ(run(40, "", "bathy.bin"), "End of programming.");
  TProgramImage image(dir + "bathy.bin", 2);
  image.UpdateHeader(form.SetupClient->NodeHead(40)->VersionInfo(), false);
  const std::vector<uint8_t> code = bathy.Flash().CodeArea();
  EXPECT_TRUE(std::equal(image.Bytes().begin(), image.Bytes().end(), code.begin()));
  EXPECT_EQ(settings.reg.ReadString("System", "BinUserBathy", ""), "bathy.bin");

  // A configuration file: the run ends when the head has the record.
  ASSERT_TRUE(WaitFor([&] { return form.SetupClient->IsConfigured(40) && !bathy.PoweredOff(); }));
  {
    std::array<uint8_t, 250> unit{};
    form.SetupClient->GetUserConfigRec(40, unit);
    std::vector<uint8_t> file(unit.begin(), unit.end());
    file[100] = uint8_t(unit[100] ^ 0x5A);
    testing_support::WriteBytes(dir + "bathy.UserBBCfg", file);
    boxes.messages.clear();
    form.grNodes->setCurrentCell(form.FindNodeRow(40), 0);
    form.StartUpdate(40, "", "", "bathy.UserBBCfg");
    ASSERT_TRUE(WaitFor([&] { return !form.Updating(); }, 30000));
    ASSERT_FALSE(boxes.messages.empty());
    EXPECT_EQ(boxes.messages.back().text, "End of programming.");
    EXPECT_EQ(bathy.Flash().UserCfg()[100], file[100]);
  }
  // A head that refuses the record: the run ends as a failure and the head
  // keeps the record it had.
  {
    bathy.NewFlash(); // its acknowledges counted afresh
    ASSERT_TRUE(WaitFor([&] { return form.SetupClient->IsConfigured(40) && !bathy.PoweredOff(); }));
    const std::vector<uint8_t> kept = bathy.Flash().UserCfg();
    std::vector<uint8_t> file = testing_support::ReadBytes(dir + "bathy.UserBBCfg");
    file[100] = uint8_t(kept[100] ^ 0x33);
    testing_support::WriteBytes(dir + "bathy.UserBBCfg", file);
    bathy.Flash().faults = {.refuseAt = 1};
    boxes.messages.clear();
    form.grNodes->setCurrentCell(form.FindNodeRow(40), 0);
    form.StartUpdate(40, "", "", "bathy.UserBBCfg");
    ASSERT_TRUE(WaitFor([&] { return !form.Updating(); }, 30000));
    ASSERT_FALSE(boxes.messages.empty());
    EXPECT_EQ(boxes.messages.back().text, "Configuration programming failed.");
    EXPECT_EQ(bathy.Flash().UserCfg(), kept);
    bathy.Flash().faults = {};
  }

  settings.reg.WriteString("System", "BinUserBathy", "old.bin");
  bathy.NewFlash(); // its acknowledges counted afresh
  ASSERT_TRUE(WaitFor([&] { return form.SetupClient->IsConfigured(40) && !bathy.PoweredOff(); }));
  bathy.Flash().faults = {.refuseAt = 1};
  EXPECT_EQ(run(40, "", "bathy.bin"), "Firmware programming failed.");
  EXPECT_EQ(settings.reg.ReadString("System", "BinUserBathy", ""), "old.bin") << "the refused pick is not kept";

  // Every block acknowledged, but the one holding the header did not take:
  // the sequence waits for the head's restart and ends as a failure.
  bathy.NewFlash();
  ASSERT_TRUE(WaitFor([&] { return form.SetupClient->IsConfigured(40) && !bathy.PoweredOff(); }));
  bathy.Flash().faults = {.unwrittenAt = 4}; // erases 1 to 3, then the header's block
  EXPECT_EQ(run(40, "", "bathy.bin"), "Firmware programming failed.");
  EXPECT_EQ(settings.reg.ReadString("System", "BinUserBathy", ""), "old.bin");
}

// The update window's result box waits for the operator (here three
// seconds) while the line goes on: the heads stay in their rows, and what
// they are asked meanwhile they answer.
TEST_F(ProgrammingOnPty, UpdateWindowsResultBoxLeavesTheHeadsServed) {
  TScopedCurrentGlobals current{&globals};
  Sim(*headsim::FindHeadKind("bathy"));
  auto &sonar = Sim(*headsim::FindHeadKind("sonar"));
  settings.reg.WriteString("System\\Generic", "1", "Sonar");
  testing_support::WriteFile(dir + "sonar.hex", HexRecord(0, 0x100, Pattern(64)) + "\n" + HexEnd() + "\n");
  Start(false);
  TbaUpdateForm form(WindowArgs("Update", &settings.reg), &main, &timers, nullptr);
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.SetupClient->IsConfigured(40) && form.SetupClient->IsConfigured(2); }));
  int alives = 0, versions = 0;
  auto onAlive = form.SetupClient->OnAlive;
  form.SetupClient->OnAlive = [&](TConHead *h, TNodes n, ByteSpan b) {
    ++alives;
    onAlive(h, n, b);
  };
  auto onVersion = form.SetupClient->OnVersion;
  form.SetupClient->OnVersion = [&](TConHead *h, TNodes n, const TVersionInfo &v) {
    ++versions;
    onVersion(h, n, v);
  };
  auto status = [&form](TNodes n) { return form.grNodes->item(form.FindNodeRow(n), TNodeListForm::colStatus)->text(); };

  struct InBox {
    QString text;
    int alives = -1, versions = -1;
    QString status2, status40;
  } inBox;
  testing_support::AtScopeEnd restore([old = platform::SetMessageHandler([&](const platform::MessageRequest &r) {
        if (r.text != "End of programming.") return r.buttons & platform::mbYes ? platform::mbYes : platform::mbOK;
        inBox.text = r.text;
        const int alivesBefore = alives, versionsBefore = versions;
        form.SetupClient->NodeHead(2)->GetVersion();
        form.SetupClient->NodeHead(40)->GetVersion();
        QEventLoop open; // as a modal box's
        QTimer::singleShot(3000, &open, &QEventLoop::quit);
        open.exec();
        inBox.alives = alives - alivesBefore;
        inBox.versions = versions - versionsBefore;
        inBox.status2 = status(2);
        inBox.status40 = status(40);
        return platform::mbOK;
      })]() mutable { platform::SetMessageHandler(std::move(old)); });
  form.grNodes->setCurrentCell(form.FindNodeRow(2), 0);
  form.StartUpdate(2, "sonar.hex", "", "");
  ASSERT_TRUE(WaitFor([&] { return !form.Updating(); }, 30000));
  EXPECT_EQ(sonar.Flash().FpgaDevice(devFpga).image, LoadIntelHexFile(dir + "sonar.hex").Bytes);
  EXPECT_EQ(inBox.text, "End of programming.");
  EXPECT_GE(inBox.alives, 10) << "alives come every 40 ms";
  EXPECT_GE(inBox.versions, 2);
  EXPECT_NE(inBox.status2, "Timeout");
  EXPECT_NE(inBox.status40, "Timeout");
}

// The question whether to update the bootstrap from its new copy waits for
// the operator (here two seconds) while the line goes on: the other head
// keeps sending its alives, and the answer then updates the bootstrap.
TEST_F(ProgrammingOnPty, TheBootstrapQuestionLeavesTheLineServing) {
  Sim(*headsim::FindHeadKind("bathy"));
  Sim(*headsim::FindHeadKind("sonar"));
  testing_support::WriteBytes(dir + "boot.bin", Pattern(1000, 5));
  Start();
  PtyHead &hb = *heads[0], &hs = *heads[1];
  int alives = 0;
  auto onAlive = hs.OnAlive;
  hs.OnAlive = [&](TConHead *h, TNodes n, ByteSpan b) {
    ++alives;
    if (onAlive) onAlive(h, n, b);
  };
  int alivesInBox = -1;
  testing_support::AtScopeEnd restore([old = platform::SetMessageHandler([&](const platform::MessageRequest &r) {
        if (!r.text.contains("Update the bootstrap")) return platform::mbOK;
        const int before = alives;
        QEventLoop open; // as a modal box's
        QTimer::singleShot(2000, &open, &QEventLoop::quit);
        open.exec();
        alivesInBox = alives - before;
        return platform::mbOK;
      })]() mutable { platform::SetMessageHandler(std::move(old)); });
  ASSERT_TRUE(hb.ProgramBootCopy(dir + "boot.bin", hb.log.Done()));
  ASSERT_TRUE(Ended(hb.log, 30000));
  EXPECT_EQ(hb.log.results, std::vector<int>{1});
  EXPECT_TRUE(std::any_of(hb.log.infos.begin(), hb.log.infos.end(),
                          [](const std::string &i) { return i.rfind("Boot Update Done", 0) == 0; }))
      << ::testing::PrintToString(hb.log.infos);
  EXPECT_GE(alivesInBox, 10) << "alives come every 40 ms";
}

// "Find More Devices..." restarts the modems of nodes 85 to 89 at once: each
// reaches a line that serves none of them as a wake of its own, five in a
// row on a line waiting at 9600 for a responder behind a proxy modem. The
// line keeps its own rate through the burst: back at 9600 six seconds after
// the responder last talked, and six seconds after the wake when no
// responder answers at all.
TEST_F(ProgrammingOnPty, FindMoreDevicesWakesTheRespondersAndTheLineComesBackToItsRate) {
  TScopedCurrentGlobals current{&globals};
  Sim(*headsim::FindHeadKind("hub"));
  Start(false, br9600);
  ASSERT_EQ(line.Speed(), 9600u);
  TbaSetupForm form(WindowArgs("Setup", &settings.reg), &main, &timers, nullptr);
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.btnFindMore->isVisible(); }));
  TConQelCom *link = group->QelComs().at(0);
  QTimer *responderTimer = link->findChild<QTimer *>("ResponderTimer");
  ASSERT_NE(responderTimer, nullptr);
  auto wakes = [&] {
    size_t n = 0;
    for (size_t at = line.rawIn.find("%V4\n"); at != std::string::npos; at = line.rawIn.find("%V4\n", at + 1)) ++n;
    return n;
  };
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "the responder answers" : "no responder answers");
    const size_t before = wakes();
    QTest::mouseClick(form.btnFindMore, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return wakes() == before + 5; }));
    EXPECT_EQ(link->Codec().BaudRate(), br57600);
    EXPECT_EQ(line.Speed(), 57600u);
    if (answered) {
      TConMsg alive(kMsgHdrLen + 11);
      alive.SetSrc(85);
      alive.SetDest(nodes::Link);
      alive.SetType(mtAlive);
      alive.SetSeq(kSeqLast);
      alive.SetNode(85);
      line.WriteRaw(EncodeV4Frame(alive, true));
      ASSERT_TRUE(WaitFor([&] { return link->ResponderSeen(); }));
    }
    for (int second = 0; second < 5; ++second) FireTimer(responderTimer);
    EXPECT_EQ(line.Speed(), 57600u);
    FireTimer(responderTimer);
    EXPECT_EQ(link->Codec().BaudRate(), br9600);
    EXPECT_EQ(line.Speed(), 9600u);
    EXPECT_FALSE(link->ResponderSeen());
    EXPECT_FALSE(responderTimer->isActive());
  }
}
