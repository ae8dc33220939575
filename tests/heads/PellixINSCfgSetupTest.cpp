/*
 * Checks the settings dialog of a head at node 60 against a record held as raw bytes. The fixture
 * builds records with known doubles at fixed offsets and points the head at an in-memory registry,
 * so what OK writes can be read back byte for byte. The test compares the texts of both ports'
 * combo boxes, then Cancel, then OK, and last a record full of values that match no entry.
 */
#include "heads/dialogs/PellixINSCfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "heads/dialogs/CfgDialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

struct PellixSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;
  TRegistryCtrl store;
  // Declared after the store it is given a pointer to, so it is destroyed first.
  TConHead head;
  PellixSetup() {
    store.SetRegistry(platform::Registry::OpenMemory());
    head.SetNode(60);
    head.SetRegCtrl(&store);
  }
  // Sized from the registry before reading; the Cancel check relies on a size of 0 while nothing
  // has been written.
  std::vector<uint8_t> Stored() {
    std::vector<uint8_t> out(store.GetBinarySize("Heads\\PellixINS 60", "BBUser"));
    store.ReadBinary("Heads\\PellixINS 60", "BBUser", out.data(), out.size());
    return out;
  }
  // Port p's six values and the address.
  static Record WithPorts(const std::array<std::array<double, 6>, 2> &ports, double address) {
    Record r = MadeUpRecord(7, 15, 37);
    // Port 0 starts at byte 63 and port 1 at 127, eight bytes a value: port 1's stop bits (i = 3)
    // lie at 127 + 24 = 151.
    for (int p = 0; p < 2; ++p)
      for (int i = 0; i < 6; ++i)
        StoreLE<double>(MutableByteSpan(r), size_t((p == 0 ? 63 : 127) + 8 * i), ports[size_t(p)][size_t(i)]);
    StoreLE<double>(MutableByteSpan(r), 183, address);
    return r;
  }
};

// The order must match the order of the six values in WithPorts.
QStringList Shown(const TfrmPellixINSCfgSetup::TPort &k) {
  QStringList out;
  for (QComboBox *b : {k.cbBaud, k.cbData, k.cbParity, k.cbStop, k.cbTmo, k.cbPower}) out << b->currentText();
  return out;
}

} // namespace

// The values shown; OK stores the record unchanged in the unit's section,
// Cancel stores nothing.
TEST_F(PellixSetup, ShowsThePortsAndStoresTheRecordUnchanged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Record r = WithPorts({{{9600, 8, 2, 15, 3, 2}, {115200, 5, 0, 0, 9, 1}}}, 12.5);
  auto made = MakeUserCfgDialog(TUserCfgDialogClass::PellixINSCfgSetup, head);
  auto *d = dynamic_cast<TfrmPellixINSCfgSetup *>(made.get());
  ASSERT_NE(d, nullptr);
  d->UserCfg = r;
  d->show();
  EXPECT_EQ(Shown(d->Port[0]), (QStringList{"9600", "8 Bits", "Even", "1.5 Bits", "3", "Software Control"}));
  EXPECT_EQ(Shown(d->Port[1]), (QStringList{"115200", "5 Bits", "None", "1 Bit", "9", "Power On"}));
  EXPECT_EQ(d->panAddress->text(), "12.5");
  EXPECT_FALSE(d->Port[0].cbBaud->isEnabled());
  // A child widget counts as visible only once its window is shown, so this check means something
  // only after show().
  EXPECT_FALSE(d->btnBaudRates->isVisible());
  EXPECT_EQ(testing_support::LayoutFaults(d), std::vector<std::string>{});
  QTest::mouseClick(d->btnCancel, Qt::LeftButton);
  EXPECT_TRUE(Stored().empty());
  d->show();
  QTest::mouseClick(d->btnOK, Qt::LeftButton);
  // The made-up bytes around the values are compared too, so a stray write anywhere in the record
  // fails here.
  EXPECT_EQ(d->UserCfg, r);
  EXPECT_EQ(Stored(), std::vector<uint8_t>(r.begin(), r.end()));

  // Values without an entry show none; stop bits 1 show "1 Bit".
  TfrmPellixINSCfgSetup e(&head);
  e.UserCfg = WithPorts({{{9601, 9, 3, 1, 0, nan}, {nan, nan, -1, 2, -1e300, 3}}}, nan);
  e.show();
  EXPECT_EQ(Shown(e.Port[0]), (QStringList{"", "", "", "1 Bit", "", ""}));
  EXPECT_EQ(Shown(e.Port[1]), (QStringList{"", "", "", "2 Bits", "", ""}));
}
