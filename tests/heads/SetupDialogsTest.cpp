// The setup window's dialogs over a settings store of their own: the card's
// three settings, the firmware file names, and the multibeam network page
// (sonars heard in the last five seconds, octet edits, the new address
// stored in the selected sonar's own record with its programming request),
// and the update window's file choice.
#include "IntBoxTyping.h"
#include "LayoutCheck.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/globals/ConGlobals.h"
#include "heads/setup/QelSetup.h"
#include "heads/setup/SystemBinFiles.h"
#include "heads/setup/TalmiraSetup.h"
#include "heads/setup/UpdateBinFiles.h"
#include "links/ConQelTalmira.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::FakeClock;
using testing_support::LayoutFaults;
using testing_support::MessageRecorder;
using testing_support::TempSettings;

TEST(QelCardSetup, ShowsAndStoresTheCardSettings) {
  TempSettings s;
  MessageRecorder boxes;
  {
    TfrmQelSetup d(nullptr, &s.reg);
    d.show();
    EXPECT_EQ(LayoutFaults(&d), std::vector<std::string>{});
    EXPECT_FALSE(d.cbQelEnabled->isChecked());
    EXPECT_EQ(d.meQelBase->text(), "330");
    EXPECT_EQ(d.seQelIrq->value(), 10);
  }
  s.reg.WriteInteger("System", "IoBase", 0x300);
  TfrmQelSetup d(nullptr, &s.reg);
  d.show();
  EXPECT_EQ(d.meQelBase->text(), "300");
  d.cbQelEnabled->setChecked(true);
  d.meQelBase->setText("2F0");
  d.seQelIrq->setValue(12);
  d.OkButton->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(s.reg.ReadBool("System", "LanEnabled", false));
  EXPECT_EQ(s.reg.ReadInteger("System", "IoBase", 0), 752);
  EXPECT_EQ(s.reg.ReadInteger("System", "Irq", 0), 12);

  // Not a hexadecimal number: the reason is shown and the dialog stays.
  TfrmQelSetup bad(nullptr, &s.reg);
  bad.show();
  bad.meQelBase->setText("XYZ");
  bad.seQelIrq->setValue(9);
  bad.OkButton->click();
  EXPECT_TRUE(bad.isVisible());
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(s.reg.ReadInteger("System", "IoBase", 0), 752);
  EXPECT_EQ(s.reg.ReadInteger("System", "Irq", 0), 12);
}

// Keys typed into the IRQ box, Ok pressed with the mouse: a minus is never
// dropped to leave a positive IRQ, and one beyond 9 to 15 is refused whole;
// an Io Base with a sign is no hexadecimal number.
TEST(QelCardSetup, TheNumberBoxesTakeOnlyANumberWithinTheirLimits) {
  TempSettings s;
  MessageRecorder boxes;
  s.reg.WriteInteger("System", "Irq", 10);
  testing_support::CheckIntegerBox({"IRQ", 12, 16, 10, [&](const std::function<void(QWidget *)> &type) {
                                      TfrmQelSetup d(nullptr, &s.reg);
                                      d.show();
                                      type(d.seQelIrq);
                                      QTest::mouseClick(d.OkButton, Qt::LeftButton);
                                      return int(s.reg.ReadInteger("System", "Irq", -1));
                                    }});
  s.reg.WriteInteger("System", "IoBase", 0x330);
  TfrmQelSetup d(nullptr, &s.reg);
  d.show();
  testing_support::TypeOver(d.meQelBase, "-5");
  QTest::mouseClick(d.OkButton, Qt::LeftButton);
  EXPECT_TRUE(d.isVisible());
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages.back().text, "'-5' is not a valid integer value");
  EXPECT_EQ(s.reg.ReadInteger("System", "IoBase", 0), 0x330);
}

TEST(SystemBinFiles, TheDefaultFolderIsStoredAsNoneAndEveryNameAsEdited) {
  TempSettings s;
  s.reg.WriteString("System", "BinUserHead", "Son.bin");
  TfrmSystemBinFiles d(nullptr, &s.reg);
  d.show();
  EXPECT_EQ(LayoutFaults(&d), std::vector<std::string>{});
  EXPECT_EQ(d.beBinFilePath->text().toStdString(), TfrmSystemBinFiles::DefaultFolder());
  const auto &names = TfrmSystemBinFiles::ValueNames();
  const int head = int(std::find(names.begin(), names.end(), std::string_view("BinUserHead")) - names.begin());
  EXPECT_EQ(d.Files[size_t(head)]->text(), "Son.bin");
  d.Files[size_t(head)]->clear();
  d.Files[0]->setText("Boot.bin");
  d.StoreSettings();
  EXPECT_TRUE(s.reg.ValueExists("System", "BinFilePath"));
  EXPECT_EQ(s.reg.ReadString("System", "BinFilePath", "x"), "");
  EXPECT_EQ(s.reg.ReadString("System", "BinUserHead", "x"), "");
  EXPECT_EQ(s.reg.ReadString("System", names[0], ""), "Boot.bin");
  EXPECT_TRUE(s.reg.ValueExists("System", "BinUserXPonder"));

  d.beBinFilePath->setText("/data/firmware/");
  d.StoreSettings();
  EXPECT_EQ(s.reg.ReadString("System", "BinFilePath", ""), "/data/firmware/");
}

namespace {

struct TalmiraPage : ::testing::Test {
  TempSettings s;
  FakeClock clock;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};

  // A status heard `age` seconds ago from sonar id at address/mask.
  TTalmiraStatusEntry Status(uint16_t id, uint32_t address, uint32_t mask, double age, uint16_t fw2 = 0,
                             uint16_t model = 0) {
    TTalmiraStatusEntry e;
    e.Stamp = Now() - age / 86400.0;
    MutableByteSpan p(e.Status);
    StoreLE<uint16_t>(p, 8, 0x0304);
    StoreLE<uint16_t>(p, 10, id);
    StoreBE<uint32_t>(p, 16, address);
    StoreLE<uint16_t>(p, 24, model);
    StoreBE<uint32_t>(p, 58, mask);
    StoreLE<uint16_t>(p, 110, fw2);
    return e;
  }
  void Record(int node, uint16_t id, uint8_t marker) {
    std::array<uint8_t, 250> r{};
    r.fill(marker);
    StoreLE<uint16_t>(MutableByteSpan(r), talmira::uc::SonarId, id);
    s.reg.WriteBinary("Heads\\Talmira " + std::to_string(node), "BBUser", r.data(), r.size());
  }
  std::array<uint8_t, 250> ReadRecord(int node) {
    std::array<uint8_t, 250> r{};
    s.reg.ReadBinary("Heads\\Talmira " + std::to_string(node), "BBUser", r.data(), r.size());
    return r;
  }
};

} // namespace

TEST_F(TalmiraPage, ListsTheSonarsHeardInTheLastFiveSeconds) {
  Record(100, 0, 0);
  TfrmTalmiraSetup d(nullptr, &s.reg);
  d.StatusCopy[0] = Status(7, 0xC0A80114, 0xFFFFFF00, 1, 0x0102, 8000);
  d.StatusCopy[1] = Status(9, 0x0A000005, 0xFF000000, 6);
  d.StatusCopy[3] = Status(11, 0x0A000006, 0xFFFF0000, 2);
  d.show();
  EXPECT_EQ(LayoutFaults(&d), std::vector<std::string>{});
  EXPECT_EQ(d.DetectedCount(), 2); // 9 is six seconds old
  EXPECT_EQ(d.txt_NumDetected->text(), "2");
  ASSERT_EQ(d.cb_Sonars->count(), 2);
  EXPECT_EQ(d.cb_Sonars->itemText(1), "Talmira 11");
  EXPECT_EQ(d.SelectedId(), 7);
  EXPECT_EQ(d.txt_Firmware->text(), "03.04");
  EXPECT_TRUE(d.txt_Firmware2->isVisibleTo(&d));
  EXPECT_EQ(d.txt_Firmware2->text(), "01.02");
  EXPECT_EQ(d.txt_IPAddress->text(), "192.168.1.20");
  EXPECT_EQ(d.txt_Subnet->text(), "255.255.255.0");
  EXPECT_EQ(d.txt_AltA4->text(), "192");
  EXPECT_EQ(d.txt_AltA1->text(), "20");

  // Octet text that is not a number up to 255 becomes "0".
  d.txt_AltA1->setText("256");
  EXPECT_EQ(d.txt_AltA1->text(), "0");
  d.txt_AltA1->setText("12a");
  EXPECT_EQ(d.txt_AltA1->text(), "0");
  d.txt_AltA1->setText("21");
  EXPECT_EQ(d.NewAddress(), 0xC0A80115u);
  EXPECT_TRUE(d.txt_AltA1->styleSheet().contains("255,0,0"));
  EXPECT_TRUE(d.txt_SubA1->styleSheet().contains("255,255,255"));

  // The operator's edits stay over a refresh; when the selected sonar falls
  // silent the first one left is selected.
  d.RefreshSonars();
  EXPECT_EQ(d.txt_AltA1->text(), "21");
  d.StatusCopy[0].Stamp = Now() - 10 / 86400.0;
  d.RefreshSonars();
  EXPECT_EQ(d.SelectedId(), 11);
  EXPECT_FALSE(d.txt_Firmware2->isVisibleTo(&d));
  EXPECT_EQ(d.txt_AltA4->text(), "10");
}

TEST_F(TalmiraPage, ApplyWritesTheNewAddressIntoTheSelectedSonarsOwnRecord) {
  Record(100, 5, 0xAA); // the template names another sonar
  Record(101, 5, 0xAA);
  Record(104, 7, 0x55);
  TfrmTalmiraSetup d(nullptr, &s.reg);
  d.StatusCopy[2] = Status(7, 0x0A000005, 0xFFFFFF00, 0);
  d.show();
  ASSERT_EQ(d.SelectedId(), 7);
  d.txt_AltA4->setText("192");
  d.txt_AltA3->setText("168");
  d.txt_AltA2->setText("1");
  d.txt_AltA1->setText("30");
  d.cbTalmiraEnabled->setChecked(false);
  d.ApplySettings();
  EXPECT_FALSE(s.reg.ReadBool("System", "TalmiraEnabled", true));
  const auto r = ReadRecord(104);
  EXPECT_EQ(r[talmira::uc::AltAddress], 192);
  EXPECT_EQ(r[talmira::uc::AltAddress + 3], 30);
  EXPECT_EQ(r[talmira::uc::AltMask + 2], 255);
  EXPECT_EQ(r[talmira::uc::AltMask + 3], 0);
  EXPECT_EQ(r[0], 0x55); // the rest is this sonar's own
  EXPECT_EQ(r[100], 0x55);
  EXPECT_TRUE(s.reg.ReadBool("Heads\\Talmira 104", "TalmiraProgReq", false));
  EXPECT_EQ(ReadRecord(101)[talmira::uc::AltAddress], 0xAA); // another sonar's record untouched
  EXPECT_FALSE(s.reg.ValueExists("Heads\\Talmira 101", "TalmiraProgReq"));

  // The same address and mask again: no programming request.
  TfrmTalmiraSetup again(nullptr, &s.reg);
  again.StatusCopy[0] = Status(7, 0x0A000005, 0xFFFFFF00, 0);
  again.show();
  again.ApplySettings();
  EXPECT_FALSE(s.reg.ReadBool("Heads\\Talmira 104", "TalmiraProgReq", true));
}

// A sonar that no head record names: nothing is written, and the operator
// who confirmed the change hears so.
TEST_F(TalmiraPage, AnAddressChangeWithoutTheSonarsRecordIsSaid) {
  testing_support::MessageRecorder boxes;
  Record(101, 5, 0xAA);
  TfrmTalmiraSetup d(nullptr, &s.reg);
  d.StatusCopy[0] = Status(9, 0x0A000005, 0xFFFFFF00, 0);
  d.show();
  ASSERT_EQ(d.SelectedId(), 9);
  d.txt_AltA1->setText("30");
  d.ApplySettings();
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_TRUE(boxes.messages[0].text.contains("names sonar 9")) << boxes.messages[0].text.toStdString();
  EXPECT_EQ(ReadRecord(101)[talmira::uc::AltAddress], 0xAA);
}

TEST(UpdateBinFiles, ListsTheFolderByExtensionAndStoresTheChoice) {
  TempSettings s;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char *name : {"b.bin", "A.BIN", "f.mcs", "unit.UserBBCfg", "notes.txt"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QDir(dir.path()).mkdir("sub.bin");
  s.reg.WriteString("System", "BinFile", "old.bin");
  TfrmUpdateBinFiles d(nullptr, &s.reg);
  d.show();
  EXPECT_EQ(LayoutFaults(&d), std::vector<std::string>{});
  d.beBinFilePathChange(dir.path().toStdString());
  EXPECT_EQ(s.reg.ReadString("System", "BinFilePath", ""), dir.path().toStdString() + "/");
  ASSERT_EQ(d.cmbBinFiles->count(), 2); // the upper-case name too, not the folder
  EXPECT_EQ(d.cmbBinFiles->itemText(0), "A.BIN");
  EXPECT_EQ(d.cmbBinFiles->currentText(), "A.BIN");
  EXPECT_EQ(d.cmbFPGAFiles->currentText(), "f.mcs");
  EXPECT_EQ(d.cmbUserBBConfig->currentText(), "unit.UserBBCfg");
  d.cmbBinFiles->setCurrentIndex(1);
  d.cmbUserBBConfig->setEditText("");
  d.btnProgramAll->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(s.reg.ReadString("System", "BinFile", ""), "b.bin");
  EXPECT_EQ(s.reg.ReadString("System\\Generic", "FpgaFile", ""), "f.mcs");
  EXPECT_FALSE(s.reg.ValueExists("System", "UserBBConfig")); // empty: not stored
}
