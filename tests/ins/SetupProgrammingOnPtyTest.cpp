// The setup window as an operator finds it on a real line: an older head
// and a navigation hub behind an interface card on a pseudo-terminal, the
// attitude-sensor unit's node with its absent module, and a code
// programming of the head that stops half-way because the head falls
// silent and then comes back.
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "heads/programming/ConSetup.h"
#include "heads/programming/PrgMessages.h"
#include "heads/setup/SetupForm.h"
#include "ins/ConZephAttSen.h"
#include "links/ConQelGroup.h"
#include "tests/links/LinkTestSupport.h"
#include "tests/links/QelLineSupport.h"
#include "tools/headsim/ProgrammableHead.h"

#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

using testing_support::WaitFor;

namespace {

// A firmware file of format 2 for board type 2: its header at byte 5, in
// the first block written.
std::vector<uint8_t> BathyFile(size_t size) {
  std::vector<uint8_t> f(size);
  for (size_t i = 0; i < size; ++i) f[i] = uint8_t(i * 7 + 3);
  const auto h = TVersionInfo{0x31u | 2u << 8, uint32_t(size), 0x5151, 0}.ToBytes();
  std::copy(h.begin(), h.end(), f.begin() + 5);
  return f;
}

} // namespace

TEST(SetupProgrammingOnPty, AHeadStoppedHalfWayStaysUpdateAndItsFailureStaysOnScreen) {
  links_test::PortTableScope ports;
  testing_support::MessageRecorder boxes; // "Program Node 40 with ... ?" answered OK
  testing_support::TempSettings settings;
  const std::string dir = testing_support::TempDir() + "/";
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TBasicConExchange main;
  TTimerList timers;
  timers.SetExternalTicks(true);
  QTimer ticker; // the shared second, faster
  QObject::connect(&ticker, &QTimer::timeout, [&timers] { timers.Tick(); });

  headsim::HeadLine line;
  headsim::ProgrammableHead bathy(*headsim::FindHeadKind("bathy"), 40, line);
  headsim::ProgrammableHead hub(*headsim::FindHeadKind("hub"), 90, line);
  settings.reg.WriteString("System", "BinFilePath", dir);
  settings.reg.WriteString("System", "BinUserBathy", "bathy.bin");
  const std::vector<uint8_t> file = BathyFile(8000); // 63 blocks from 384, and a padding block
  testing_support::WriteBytes(dir + "bathy.bin", file);

  const std::string link = testing_support::TempDir() + "/ttyA";
  ASSERT_TRUE(line.Start()) << line.Error();
  ASSERT_TRUE(line.LinkAs(link));
  TComPortMap::Instance().SetPath(31, link);
  links_test::AddCardChannel(settings.reg, "A", 31);
  TConQelGroup group(nullptr, &main, &settings.reg, &timers, nullptr);
  group.SetActive(true);
  bathy.StartAlives(40);
  hub.StartAlives(40);
  ticker.start(100);

  TAppFormArgs args;
  args.name = "Setup";
  args.regPath = "Apps\\Setup\\Setup";
  args.settings = &settings.reg;
  TSetupFormParts parts;
  parts.AttSens = [](QObject *owner) -> TAttSensHead * { return new TConZephAttSen(owner); };
  TbaSetupForm form(args, &main, &timers, nullptr, parts);
  form.resize(900, 300);
  form.show();
  auto *unit = qobject_cast<TConZephAttSen *>(form.AHRSSens);
  ASSERT_NE(unit, nullptr);
  auto status = [&form](TNodes n) {
    const int row = form.FindNodeRow(n);
    const QTableWidgetItem *item = row < 0 ? nullptr : form.grNodes->item(row, TNodeListForm::colStatus);
    return item ? item->text() : QString();
  };
  // The unit's reports reach the window through a tap that counts the ones
  // it takes back (each time it resets its module, which never answers).
  int unitClears = 0;
  auto windowsHandler = unit->OnPrgInfo;
  unit->OnPrgInfo = [&](TConHead *h, TNodes n, const std::string &t, uint16_t lo, uint16_t hi) {
    if (t.empty()) ++unitClears;
    windowsHandler(h, n, t, lo, hi);
  };
  ASSERT_TRUE(WaitFor([&] { return status(40) == "Update" && status(90) != "" && unit->PollTimerEnabled(); }));
  // The configurations the head reports, each judged against its file.
  int headRecords = 0;
  auto onBBUser = form.SetupClient->OnBBUser;
  form.SetupClient->OnBBUser = [&](TConHead *h, TNodes n, ByteSpan r) {
    if (n == 40) ++headRecords;
    onBBUser(h, n, r);
  };

  // The head stops answering (and sends nothing) once it has taken a
  // quarter of the blocks, and comes back three seconds later.
  int blocks = 0;
  bathy.OnCommand = [&](const TConMsg &cmd) {
    if (cmd.Type() != mtProgBlock || ++blocks != 16) return;
    bathy.faults.silent = true;
    QTimer::singleShot(3000, &bathy, [&bathy] { bathy.faults.silent = false; });
  };
  bool result = true, ended = false;
  ASSERT_TRUE(form.SetupClient->ProgramHeadCode(40, [&](bool ok) {
    result = ok;
    ended = true;
  }));
  ASSERT_TRUE(WaitFor([&] { return ended; }, 30000));
  EXPECT_FALSE(result);
  const QString failure = form.StatusText();
  EXPECT_TRUE(failure.startsWith("Node=40, Bad Reply To program Block 399")) << failure.toStdString();
  EXPECT_EQ(form.pbProgress->value(), form.pbProgress->minimum()) << "a failed run does not read part-way";

  // The first blocks (the header's among them) are in, the last are not.
  const std::vector<uint8_t> code = bathy.Flash().CodeArea();
  ASSERT_GE(code.size(), file.size());
  ASSERT_TRUE(std::equal(file.begin() + 128, file.begin() + 1024, code.begin() + 128));
  ASSERT_FALSE(std::equal(file.end() - 1024, file.end(), code.begin() + ptrdiff_t(file.size() - 1024)));
  // The head is back and has reported its version and configuration ...
  const int clearsAtFailure = unitClears, recordsAtFailure = headRecords;
  ASSERT_TRUE(WaitFor([&] { return !bathy.faults.silent && headRecords > recordsAtFailure; }, 20000));
  // ... and the unit has reset its module at least once more since.
  ASSERT_TRUE(WaitFor([&] { return unitClears > clearsAtFailure; }, 20000));
  QCoreApplication::processEvents();
  EXPECT_EQ(status(40), "Update") << "a half-written head is never OK";
  EXPECT_FALSE(form.SetupClient->FirmwareMatches(40));
  EXPECT_EQ(form.StatusText(), failure) << "the failure stays on screen";

  // Head nodes made afresh (the programming node switched off and on, as
  // the firmware files' dialog does; another window; the next start) know
  // it from the settings.
  EXPECT_TRUE(settings.reg.ReadBool("System\\CodeUnfinished", "40", false));
  form.SetupClient->SetActive(false);
  form.SetupClient->SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return form.SetupClient->IsConfigured(40); }, 20000));
  EXPECT_FALSE(form.SetupClient->FirmwareMatches(40));

  // A run that completes brings the row to OK.
  bathy.OnCommand = nullptr;
  ended = false;
  ASSERT_TRUE(form.SetupClient->ProgramHeadCode(40, [&](bool ok) {
    result = ok;
    ended = true;
  }));
  ASSERT_TRUE(WaitFor([&] { return ended; }, 60000));
  EXPECT_TRUE(result);
  ASSERT_TRUE(WaitFor([&] { return form.SetupClient->IsConfigured(40) && status(40) == "OK"; }, 20000));
  EXPECT_FALSE(settings.reg.ValueExists("System\\CodeUnfinished", "40"));
}
