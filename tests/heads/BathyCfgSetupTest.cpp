/*
 * Exercises the coefficient text format and the V3 and V4 bathy setup dialogs against raw record
 * bytes. Text cases go straight through WriteBathyCoeffs and ReadBathyCoeffs; dialog cases put a
 * made-up record into UserCfg, show the dialog, set controls, press OK and read the bytes back at
 * fixed offsets. The dialog cases share a fixture that starts in service mode, which the Save and
 * Load buttons need in order to be visible. V3 keeps its coefficients as doubles, while the V4
 * coefficient checked here is a float, so the same value sits at different offsets.
 */
#include "heads/dialogs/BathyCfgSetup.h"
#include "CfgDialogFixtures.h"
#include "LayoutCheck.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/dialogs/BathyCoeffFile.h"
#include "platform/Print.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace cfg_test;
using testing_support::MessageRecorder;

namespace {

// Member order matters: current points at globals, so globals must be declared first to be built
// before it and destroyed after it. boxes records the messages that the bad-file case reads back.
struct BathySetup : ::testing::Test {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  MessageRecorder boxes;

  BathySetup() { globals.SetServiceMode(true); }

  // Opened without the text flag, so CR LF or a bare LF reaches the disk exactly as the case
  // spells it. The file is closed when f leaves scope, before a caller opens the returned path.
  static QString WriteText(const std::string &name, const std::string &text) {
    const QString file = QString::fromStdString(testing_support::TempDir() + "/" + name);
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qint64(text.size()));
    return file;
  }
};

// One complete line of 21 fields: the DQ serial number, 14 DQ coefficients (1.5, -2, 3 to 14), the
// CT serial number 654321, then TL 1.5, TH 31.5, CL 2, CH 12.25 and K 0.001.
const char *const kLine1 = "123456,1.5,-2,3,4,5,6,7,8,9,10,11,12,13,14,654321,1.5,31.5,2,12.25,0.001";

} // namespace

// The coefficient file: the header line and one data line, CR LF; reading
// skips the header, stops at a short line, keeps the last complete line and
// names a bad field (the lines before it count, the bad one does not).
TEST(BathyCoeffFile, WritesAndReadsTheLines) {
  TBathyCoeffs c;
  c.DqSerial = 123456;
  for (int i = 0; i < 14; ++i) c.Dq[size_t(i)] = i + 0.5;
  // A small negative number pins the exponent form, -1E-5, while 0.000123 and 12345678.25 below
  // must come out as plain decimals.
  c.Dq[2] = -1e-5;
  c.CtSerial = 7;
  c.Ct = {1.5, 31.5, 0.1, 12345678.25, 0.000123};
  EXPECT_EQ(WriteBathyCoeffs(c),
            "DQ_S/N,U0,Y1,Y2,Y3,C1,C2,C3,D1,D2,T1,T2,T3,T4,T5,CT_S/N,TL,TH,CL,CH,K\r\n"
            "123456,0.5,1.5,-1E-5,3.5,4.5,5.5,6.5,7.5,8.5,9.5,10.5,11.5,12.5,13.5,7,1.5,31.5,0.1,12345678.25,0.000123\r\n");
  const TBathyCoeffsRead back = ReadBathyCoeffs(WriteBathyCoeffs(c));
  ASSERT_TRUE(back.Found);
  EXPECT_EQ(back.Coeffs.Dq, c.Dq);
  EXPECT_EQ(back.Coeffs.Ct, c.Ct);
  EXPECT_EQ(back.Coeffs.CtSerial, 7u);

  const struct {
    const char *what;
    std::string text;
    bool found;
    double u0;
    std::string error;
  } cases[] = {
      {"header only", "DQ_S/N\r\n", false, 0, ""},
      {"two lines", std::string("h\n") + kLine1 + "\n" + "9,2.5,2,3,4,5,6,7,8,9,10,11,12,13,14,9,1,2,3,4,5\n", true,
       2.5, ""},
      {"short line ends", std::string("h\n") + kLine1 + "\n1,2,3\n9,7,2,3,4,5,6,7,8,9,10,11,12,13,14,9,1,2,3,4,5", true,
       1.5, ""},
      {"blanks and quotes", "h\r\n\"1\" 3 2 3 4 5 6 7 8 9 10 11 12 13 14 15 6 1 2 3 4 5", true, 3, ""},
      {"bad field", std::string("h\n") + kLine1 + "\n9,2.5,x,3,4,5,6,7,8,9,10,11,12,13,14,9,1,2,3,4,5\n", true, 1.5,
       "line 3, field 3: 'x' is not a valid number"},
      {"bad serial", "h\n1.5,2.5,2,3,4,5,6,7,8,9,10,11,12,13,14,9,1,2,3,4,5", false, 0,
       "line 2, field 1: '1.5' is not a valid serial number"},
  };
  for (const auto &k : cases) {
    const TBathyCoeffsRead r = ReadBathyCoeffs(k.text);
    EXPECT_EQ(r.Found, k.found) << k.what;
    // Without a complete line there is no coefficient to compare, so u0 is only a filler in those
    // rows.
    if (k.found) {
      EXPECT_EQ(r.Coeffs.Dq[0], k.u0) << k.what;
    }
    EXPECT_EQ(r.Error, k.error) << k.what;
  }
}

// V3: the coefficients and serial numbers write their bytes; storing adds
// the counter clock, TH - TL, CH - CL, 5/4096 and clears bytes 238-249 (the
// trailing word too); a coefficient holding no number shows 0 and stores 0.
TEST_F(BathySetup, V3StoresTheCalibrationAndWhatFollowsFromIt) {
  Record r = MadeUpRecord(1, 2);
  const MutableByteSpan m(r);
  // Offset 58 is the second DQ coefficient: they start at 50 and take 8 bytes each, so 50 + 8 * 1.
  StoreLE<double>(m, 58, std::nan(""));
  StoreLE<double>(m, 174, 7.0);
  TfrmBathyV3CfgSetup d(nullptr);
  d.UserCfg = r;
  d.show();
  EXPECT_EQ(d.ceDq[1]->value(), 0);
  d.ceCt[0]->setValue(1.5);  // TL
  d.ceCt[1]->setValue(31.5); // TH
  d.ceCt[2]->setValue(2);
  d.ceCt[3]->setValue(12.25);
  // Above 2147483647, the largest signed 32-bit number, so the serial number has to survive as
  // unsigned from the box to the record.
  d.seDqSerNo->setValue(4000000000.0);
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  const ByteSpan u(d.UserCfg);
  EXPECT_EQ(GetLE<double>(u, 58), 0.0);
  EXPECT_EQ(GetLE<uint32_t>(u, 46), 4000000000u);
  EXPECT_EQ(GetLE<double>(u, 162), 10000000.0);
  // TH - TL is 31.5 - 1.5 = 30, and CH - CL below is 12.25 - 2 = 10.25.
  EXPECT_EQ(GetLE<double>(u, 214), 30.0);
  EXPECT_EQ(GetLE<double>(u, 222), 10.25);
  EXPECT_EQ(GetLE<double>(u, 230), 0.001220703125);
  for (size_t at = 238; at < 250; ++at) EXPECT_EQ(d.UserCfg[at], 0) << at;
  // The expected values are copied from the stored record, so this map settles which bytes may
  // change; what they hold is checked by the reads above. K at 206 and the CT serial number at 170
  // are left out because they must stay as they were.
  std::map<int, int> expectedChanges;
  for (int at : {46, 47, 48, 49}) expectedChanges[at] = d.UserCfg[size_t(at)];
  for (int at = 58; at < 66; ++at) expectedChanges[at] = d.UserCfg[size_t(at)];
  for (int at = 174; at < 206; ++at) expectedChanges[at] = d.UserCfg[size_t(at)];
  for (int at = 162; at < 170; ++at) expectedChanges[at] = d.UserCfg[size_t(at)];
  for (int at = 214; at < 250; ++at) expectedChanges[at] = d.UserCfg[size_t(at)];
  EXPECT_EQ(Changed(r, d.UserCfg), NewValues(r, expectedChanges));
}

// V4: single coefficients, the stand-alone settings (nearest whole numbers,
// halves to even) and the derived values at their own places.
TEST_F(BathySetup, V4StoresItsLayout) {
  using D = TfrmBathyV4CfgSetup;
  Record r = MadeUpRecord(2, 4);
  // TL and TH in the V4 layout; their difference, 3 - 1 = 2, is expected at 154 after OK.
  StoreLE<double>(MutableByteSpan(r), 114, 1.0);
  StoreLE<double>(MutableByteSpan(r), 122, 3.0);
  r[226] = 2;
  D d(nullptr);
  const std::map<int, int> changed = ChangedByOk<D>(d, r, [](D &d) {
    d.ceDq[13]->setValue(0.5); // T5
    d.ceDQTempN->setValue(2.5);
    d.ceAltOffset->setValue(-3.5);
    d.cbOutputFormat->setCurrentIndex(6);
    ClickBox(d.cbComputeVos);
  });
  const ByteSpan u(d.UserCfg);
  EXPECT_EQ(GetLE<float>(u, 102), 0.5f);
  // Halves go to the even neighbour: 2.5 is stored as 2, and -3.5 as -4 in the signed field below.
  EXPECT_EQ(GetLE<uint32_t>(u, 192), 2u);
  EXPECT_EQ(GetLE<int32_t>(u, 214), -4);
  EXPECT_EQ(d.UserCfg[226], 6);
  EXPECT_EQ(d.UserCfg[224], r[224] ? 0 : 1);
  EXPECT_EQ(GetLE<uint32_t>(u, 106), 10000000u);
  EXPECT_EQ(GetLE<double>(u, 154), 2.0);
  EXPECT_EQ(GetLE<double>(u, 170), 0.001220703125);
  // A one-way check: a changed byte must lie in a listed range, but a listed byte need not change.
  // The made-up flags may already be 1 or 0, in which case storing them alters nothing.
  for (const auto &[at, value] : changed) {
    const bool documented = (at >= 102 && at < 110) || (at >= 154 && at < 190) || (at >= 192 && at < 200) ||
                            (at >= 214 && at < 218) || at == 190 || at == 222 || at == 224 || at == 226; // flags store 1 or 0
    EXPECT_TRUE(documented) << at;
  }
}

// "Save Coeffs" writes the record as last stored, "Load Coeffs" puts the
// last complete line into the controls (the record takes it on OK); a bad
// field is named and the controls keep the lines before it; both buttons
// are service work; "Print" prints the dialog's picture.
TEST_F(BathySetup, V3CoefficientFilesAndPrint) {
  const Record r = MadeUpRecord(3, 2);
  TfrmBathyV3CfgSetup d(nullptr);
  d.UserCfg = r;
  d.show();
  EXPECT_TRUE(d.btnSaveCoeffs->isVisible());
  d.ceDq[0]->setValue(99); // pending: not in the file
  const QString out = QString::fromStdString(testing_support::TempDir() + "/bathy.ZQB");
  {
    FileAnswers answers;
    answers.names.push_back(out);
    QTest::mouseClick(d.btnSaveCoeffs, Qt::LeftButton);
    ASSERT_EQ(answers.requests.size(), 1u);
    EXPECT_EQ(answers.requests[0].title, "Save Bathy Coefficients");
    EXPECT_EQ(answers.requests[0].fileName, "BathySNxxxxxx");
    EXPECT_EQ(answers.requests[0].filter, TfrmBathyV3CfgSetup::kCoeffFilter);
  }
  const std::vector<uint8_t> bytes = testing_support::ReadBytes(out.toStdString());
  TBathyCoeffsRead saved = ReadBathyCoeffs(std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(saved.Found);
  EXPECT_EQ(saved.Coeffs.DqSerial, GetLE<uint32_t>(ByteSpan(r), 46));
  // The file keeps 15 significant digits.
  EXPECT_EQ(FloatToStr(saved.Coeffs.Ct[4]), FloatToStr(GetLE<double>(ByteSpan(r), 206)));

  // The last line has three fields of the 21, so kLine1 remains the last complete line and its
  // values are the ones expected in the controls.
  const QString in = WriteText("in.ZQB", std::string("h\r\n") + kLine1 + "\r\n9,2.5,x\r\n");
  {
    FileAnswers answers;
    answers.names.push_back(in);
    QTest::mouseClick(d.btnLoadCoeffs, Qt::LeftButton);
    // The load dialog must open in the folder the coefficients were just saved to.
    EXPECT_EQ(answers.requests.at(0).folder, QFileInfo(out).absolutePath());
  }
  EXPECT_EQ(d.ceDq[0]->value(), 1.5);
  EXPECT_EQ(d.seCtSerNo->value(), 654321);
  EXPECT_EQ(d.UserCfg, r);
  // The bad line is the first data line, so no line precedes it. The controls must still show 1.5
  // from the earlier load, not the 2.5 read just before the bad field.
  const QString bad = WriteText("bad.ZQB", "h\r\n9,2.5,x,3,4,5,6,7,8,9,10,11,12,13,14,9,1,2,3,4,5\r\n");
  EXPECT_FALSE(d.LoadCoeffsFile(bad));
  EXPECT_EQ(boxes.messages.back().text, "bad.ZQB, line 2, field 3: 'x' is not a valid number");
  EXPECT_EQ(d.ceDq[0]->value(), 1.5);
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  // The loaded U0 has replaced the pending 99, and the derived TH - TL, 31.5 - 1.5 = 30, follows
  // from the loaded values as well.
  EXPECT_EQ(GetLE<double>(ByteSpan(d.UserCfg), 50), 1.5);
  EXPECT_EQ(GetLE<double>(ByteSpan(d.UserCfg), 214), 30.0);

  std::vector<platform::PrintRequest> printed;
  const platform::PrintHandler old = platform::SetPrintHandler([&](const platform::PrintRequest &p) {
    printed.push_back(p);
    return true;
  });
  TfrmBathyV4CfgSetup v4(nullptr);
  v4.show();
  QTest::mouseClick(v4.btnPrint, Qt::LeftButton);
  // Restored before the assertions because the handler refers to the local vector printed, and a
  // failing ASSERT leaves the test at once.
  platform::SetPrintHandler(old);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].title, "V4 Bathy Setup");
  EXPECT_EQ(printed[0].image.size(), v4.grab().size());

  globals.SetServiceMode(false);
  TfrmBathyV3CfgSetup plain(nullptr);
  plain.show();
  EXPECT_FALSE(plain.btnSaveCoeffs->isVisible());
  EXPECT_FALSE(plain.btnLoadCoeffs->isVisible());
}

TEST_F(BathySetup, CancelFilesAndPicture) {
  CancelAndFiles<TfrmBathyV4CfgSetup>(MadeUpRecord(4, 4), [](TfrmBathyV4CfgSetup &d) { d.seSlot->setValue(3); },
                                      std::nullopt);
  TfrmBathyV3CfgSetup d(nullptr);
  d.UserCfg = MadeUpRecord(5, 2);
  d.show();
  EXPECT_EQ(testing_support::LayoutFaults(&d), std::vector<std::string>{});
  // Focus is parked on OK so that a focus frame or text cursor in a number box does not disturb
  // the pixel comparison.
  d.btnOK->setFocus();
  OnlyItsPixelsChange(&d, d.seCtSerNo, [&] {
    // Offset 170 holds the V3 CT serial number, so after reloading only the pixels of seCtSerNo
    // may differ.
    StoreLE<uint32_t>(MutableByteSpan(d.UserCfg), 170, 4242);
    d.LoadControls();
  });
}
