#include "heads/dialogs/AttSensCfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

struct AttSensSetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  AttSensSetup() { globals.SetServiceMode(true); }

  static Record Clean(uint32_t seed) {
    Record r = MadeUpRecord(seed, 15, 23);
    const MutableByteSpan m(r);
    for (size_t at = 47; at <= 50; ++at) r[at] &= 1;
    r[51] = 2;
    StoreLE<uint32_t>(m, 52, 1234567);
    StoreLE<uint16_t>(m, 58, 200);
    for (int k = 0; k < 12; ++k) StoreLE<float>(m, size_t(110 + 4 * k), 1.0f + float(k));
    return r;
  }
};

} // namespace

// The sensor groups: which sensors, headings and rows; a scale shows with
// seven decimals, a temperature correction of -3 as -3; the compass only
// with the magnetic sensors, in the record's order Xmin, Ymin, Xmax, Ymax.
TEST_F(AttSensSetup, GroupsShowTheirSensors) {
  Record r = Clean(1);
  r[158 + 10] = 0xFD;
  StoreLE<int16_t>(MutableByteSpan(r), 172, -7);
  TfrmAttSensCfgSetup d(nullptr);
  d.UserCfg = r;
  d.show();
  EXPECT_EQ(d.se_SerialNumber->text(), "12345-67");
  EXPECT_EQ(d.gr_Cal->horizontalHeaderItem(1)->text(), "X-Axis");
  EXPECT_EQ(d.gr_Cal->Cell(2, 1), "1.0000000");
  EXPECT_FALSE(d.gr_CompassCal->isVisible());
  d.cb_Sensor->setCurrentIndex(4);
  EXPECT_EQ(d.gr_Cal->horizontalHeaderItem(2)->text(), "T_Int");
  EXPECT_EQ(d.gr_Cal->horizontalHeaderItem(3)->text(), "");
  EXPECT_EQ(d.gr_Cal->Cell(3, 1), "-3");
  EXPECT_EQ(d.gr_Cal->Cell(2, 2), "12.0000000");
  EXPECT_EQ(d.gr_Cal->Cell(0, 3), "");
  d.cb_Sensor->setCurrentIndex(2);
  EXPECT_EQ(d.gr_Cal->Cell(0, 0), "Offset");
  EXPECT_EQ(d.gr_Cal->Cell(1, 0), "");
  d.cb_Sensor->setCurrentIndex(1);
  EXPECT_TRUE(d.gr_CompassCal->isVisible());
  EXPECT_EQ(d.gr_CompassCal->Cell(0, 2), "-7");
  QCoreApplication::processEvents(); // the layout takes the grid shown
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
  // The dialog grew for the compass grid: it shows whole, with nothing to
  // scroll to.
  for (QWidget *w : {static_cast<QWidget *>(d.gr_CompassCal), static_cast<QWidget *>(d.gr_Cal)}) {
    const QRect whole(w->mapTo(&d, QPoint(0, 0)), w->size());
    QRect seen = whole;
    for (const QWidget *p = w->parentWidget(); p && p != &d; p = p->parentWidget())
      seen &= QRect(p->mapTo(&d, QPoint(0, 0)), p->size());
    EXPECT_EQ(seen & d.rect(), whole) << w->objectName().toStdString();
  }
}

// Edits of a group survive a switch to another group and reach the record
// on OK; the other groups keep their bytes; the serial number, the checks,
// the format and the interval write their bytes.
TEST_F(AttSensSetup, EditsReachTheirBytes) {
  using D = TfrmAttSensCfgSetup;
  const Record r = Clean(2);
  D d(nullptr);
  const std::map<int, int> changed = ChangedByOk<D>(d, r, [](D &d) {
    d.gr_Cal->SetCell(3, 2, "-3");  // gravity Y temperature correction
    d.cb_Sensor->setCurrentIndex(1); // magnetic
    d.gr_Cal->SetCell(2, 1, "0.5"); // magnetic X scale
    d.gr_CompassCal->SetCell(0, 3, "258");
    d.gr_Cal->SetCell(3, 3, "-128"); // magnetic Z temperature correction
    d.se_SerialNumber->setText("12345-68");
    d.se_IntervalTime->setValue(500);
    d.cb_OpFormat->setCurrentIndex(6);
  });
  std::map<int, int> expected = {{159, 0xFD}, {163, 0x80}, {174, 2}, {175, 1}, {58, 0xF4}, {59, 1}, {51, 6}};
  const float half = 0.5f;
  for (int i = 0; i < 4; ++i) expected[122 + i] = reinterpret_cast<const uint8_t *>(&half)[i];
  for (int i = 0; i < 4; ++i) expected[52 + i] = uint8_t(1234568 >> (8 * i));
  EXPECT_EQ(changed, NewValues(r, expected));

  // A cell that is no number keeps the group on view and says why.
  D e(nullptr);
  e.UserCfg = r;
  e.show();
  e.gr_Cal->SetCell(0, 1, "x");
  e.cb_Sensor->setCurrentIndex(3);
  EXPECT_EQ(e.cb_Sensor->currentIndex(), 0);
  EXPECT_EQ(boxes.messages.back().text, "Gravity X Min: 'x' is not a valid integer value");
  e.gr_Cal->SetCell(0, 1, "5");
  e.gr_Cal->SetCell(3, 1, "200"); // beyond a signed byte: refused, not cut to its low byte
  e.cb_Sensor->setCurrentIndex(3);
  EXPECT_EQ(boxes.messages.back().text, "Gravity X T_Corr: 200 is outside -128 .. 127");
  e.gr_Cal->SetCell(3, 1, "-1");
  e.cb_Sensor->setCurrentIndex(3);
  EXPECT_EQ(e.gr_Cal->horizontalHeaderItem(1)->text(), "Pressure");
  EXPECT_EQ(GetLE<int16_t>(ByteSpan(e.UserCfg), 62), 5);
}

// Without service mode the calibration, the serial number and the start-up
// options cannot be changed; "Unit Inverted", the interval, the compass and
// "Use Gyros" can. Cancel and files (length word 178).
TEST_F(AttSensSetup, ServiceModeCancelFilesAndPicture) {
  using D = TfrmAttSensCfgSetup;
  CancelAndFiles<D>(Clean(3), [](D &d) { d.se_IntervalTime->setValue(60); }, D::kRecordLength);
  globals.SetServiceMode(false);
  D d(nullptr);
  d.UserCfg = Clean(4);
  d.show();
  for (QWidget *w : std::initializer_list<QWidget *>{d.gr_Cal, d.se_SerialNumber, d.ck_V4Mode, d.ck_ForceDefaults,
                                                       d.ck_AutoRun, d.cb_OpFormat})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  for (QWidget *w : std::initializer_list<QWidget *>{d.ck_Inverted, d.se_IntervalTime, d.gr_CompassCal, d.ck_UseGyros})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  d.btnOK->setFocus();
  OnlyItsPixelsChange(&d, d.gr_Cal, [&] {
    StoreLE<int16_t>(MutableByteSpan(d.UserCfg), 64, 999);
    d.LoadControls();
  });
}
