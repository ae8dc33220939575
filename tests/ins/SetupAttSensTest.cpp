// The setup window with the attitude-sensor unit's node: made, keyed and
// switched with the window, its poll timer following the hub's and the
// plain unit's records, edited navigation-unit records re-applied, the
// unit's own record handed to the programming node's head, its reports on
// the window's status line; the attitude heads' dialog made for the
// programming node.
#include "InsTestSupport.h"
#include "core/globals/ConGlobals.h"
#include "heads/programming/ConSetup.h"
#include "heads/setup/SetupForm.h"
#include "ins/AttitudeCfgSetup.h"
#include "ins/ConZephAttSen.h"
#include "tools/inssim/XsensModuleSim.h"

#include <gtest/gtest.h>

using namespace ins_test;
using inssim::XsensModuleSim;

namespace {

struct SetupWithUnit : ::testing::Test {
  testing_support::MessageRecorder boxes;
  Bench bench;
  std::unique_ptr<TbaSetupForm> form;

  SetupWithUnit() {
    TAppFormArgs args;
    args.name = "Setup";
    args.regPath = "Apps\\Setup\\Setup";
    args.settings = &bench.settings.reg;
    TSetupFormParts parts;
    parts.AttSens = [](QObject *owner) -> TAttSensHead * { return new TConZephAttSen(owner); };
    parts.CfgDialogs = MakeInsUserCfgDialog;
    form = std::make_unique<TbaSetupForm>(args, &bench.x, nullptr, nullptr, parts);
  }
  TConZephAttSen *Unit() { return qobject_cast<TConZephAttSen *>(form->AHRSSens); }
  void FromHead(TNodes n, uint8_t type, const std::vector<uint8_t> &body) {
    const TConMsg m = headsim::ReplyFrom(n, type, ByteSpan(body.data(), body.size()));
    bench.x.Send(bench.link.get(), n, m, false);
    form->SetupClient->Write(m);
  }
  void Configured(TNodes n, uint8_t headType, uint8_t aliveWord5 = 0) {
    std::vector<uint8_t> alive(8, 0);
    alive[5] = aliveWord5;
    FromHead(n, mtAlive, alive);
    FromHead(n, mtAlive, alive);
    std::vector<uint8_t> version(11, 0);
    version[1] = 15;
    version[10] = n;
    FromHead(n, mtVersionData, version);
    std::vector<uint8_t> cfg(250, 0);
    cfg[4] = 248;
    cfg[6] = 15;
    cfg[46] = headType;
    FromHead(n, mtBBUserData, cfg);
  }
  void FromModule(const std::string &frame) {
    std::vector<uint8_t> body = {uint8_t(frame.size()), 0, 6, 0};
    body.insert(body.end(), frame.begin(), frame.end());
    bench.FromHead(76, mtGenericData, body);
  }
};

} // namespace

TEST_F(SetupWithUnit, TheUnitsNodeLivesWithTheWindow) {
  TConZephAttSen *unit = Unit();
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->objectName(), "AHRSSens");
  EXPECT_EQ(unit->Key(), "Heads\\AHRSSens 76");
  EXPECT_FALSE(unit->AutoGetData());
  EXPECT_TRUE(unit->Active());
  EXPECT_EQ(unit->Node(), 76);
  EXPECT_EQ(bench.x.FirstNodeAt(76), unit);
  EXPECT_FALSE(unit->PollTimerEnabled());
  // Attitude heads are edited in their own dialog, from the programming node too.
  auto dialog = form->SetupClient->CfgDialogFactory(TUserCfgDialogClass::AttitudeCfgSetup, *form->SetupClient);
  EXPECT_NE(dynamic_cast<TfrmAttitudeCfgSetup *>(dialog.get()), nullptr);
  form.reset();
  EXPECT_EQ(bench.x.FirstNodeAt(76), nullptr);
}

// The hub's record switches the unit's polling on, the plain unit's off; an
// edited navigation-unit record goes to the unit to be applied.
TEST_F(SetupWithUnit, RecordsSwitchThePollAndEditsAreApplied) {
  Configured(90, 13);
  EXPECT_TRUE(Unit()->PollTimerEnabled());
  Configured(75, 23);
  EXPECT_FALSE(Unit()->PollTimerEnabled());

  std::vector<uint8_t> edited(250, 0);
  edited[6] = 15;
  edited[46] = 42;
  edited[165] = 41;                                     // filter profile
  edited[51] = 0x80, edited[52] = 0x04, edited[53] = 9; // 1152, 9: as the unit has
  edited[177] = 10;
  form->SetupClientBBUser(76, ByteSpan(edited));
  EXPECT_TRUE(Unit()->Configuring());
  EXPECT_EQ(Unit()->FilterProfileValue(), 41);
  EXPECT_EQ(Unit()->PendingSteps(),
            TConZephAttSen::stGoToConfig | TConZephAttSen::stSetFilterProfile | TConZephAttSen::stGoToMeasurement);
  // Records of other head types are not.
  edited[46] = 23;
  form->SetupClientBBUser(77, ByteSpan(edited));
  EXPECT_EQ(Unit()->FilterProfileValue(), 41);
}

// The unit's record, with what its module reports, reaches the programming
// node's head of the unit; its reports show on the status line.
TEST_F(SetupWithUnit, TheUnitsRecordAndReportsReachTheWindow) {
  Configured(76, 42, 76);
  TConHead *head = form->SetupClient->NodeHead(76);
  ASSERT_NE(head, nullptr);
  std::vector<uint8_t> alive(8, 0);
  alive[5] = 76;
  alive[7] = 0x80;
  FromHead(76, mtAlive, alive); // configuration valid: the module's set-up begins
  ASSERT_TRUE(Unit()->Initialising());
  EXPECT_TRUE(form->StatusText().contains("Processing Configuration Data...Please Wait."))
      << form->StatusText().toStdString();

  XsensModuleSim module;
  module.period = 960;
  module.skip = 3;
  FromModule(XsensModuleSim::F(0x31));
  FromModule(XsensModuleSim::F(0x0D, module.Configuration()));
  EXPECT_EQ(GetLE<uint16_t>(head->UserCfg(), 51), 960);
  EXPECT_EQ(GetLE<uint16_t>(head->UserCfg(), 53), 3);
  EXPECT_EQ(head->UserCfg()[46], 42);
}
