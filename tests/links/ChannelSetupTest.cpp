// The channel setup dialog over a settings store of its own, a port table
// and a device interface list of the test's making: loading and naming the
// rows, new channels with their defaults, statuses and conflicts that keep
// the dialog open, port edits, deleting the last of a kind, locations from
// the device paths, the hub ports enabled, and the baud rules of a card
// channel's settings.
#include "IntBoxTyping.h"
#include "LayoutCheck.h"
#include "LinkTestSupport.h"
#include "TestSettings.h"
#include "WhenModal.h"
#include "core/globals/ConGlobals.h"
#include "links/ChannelSetupForm.h"
#include "links/CommFrm.h"
#include "links/QelSetupForm.h"
#include "links/SerialDeviceChooser.h"
#include "tools/headsim/Pty.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace links_test;
using testing_support::LayoutFaults;
using testing_support::MessageRecorder;
using testing_support::TempSettings;
using testing_support::WhenModal;

namespace {

struct ChannelSetup : ::testing::Test {
  TempSettings s;
  PortTableScope ports;
  FakeInterfaces devices;
  MessageRecorder boxes;

  void Present(std::initializer_list<uint32_t> numbers) {
    for (uint32_t n : numbers) TComPortMap::Instance().SetPath(n, "/dev/ttyFAKE" + std::to_string(n));
  }
  void Channel(const std::string &name, uint8_t kind, int32_t port, bool enabled) {
    const std::string key = "Comms\\" + name;
    s.reg.WriteByte(key, "ComDevice", kind);
    s.reg.WriteInteger(key, "Port", port);
    s.reg.WriteBool(key, "Enabled", enabled);
  }
  static QString Cell(TChannelSetupForm &d, int row, int col) { return d.tsgChans->item(row, col)->text(); }
  static int RowOf(TChannelSetupForm &d, const std::string &key) {
    for (int i = 0; i < int(d.Table().size()); ++i)
      if (d.Table()[size_t(i)].Key == key) return i;
    return -1;
  }
};

// A USB serial port of a hub: the code follows the hub's name in the path.
platform::DeviceInterfaceInfo HubPort(const std::string &hub, const std::string &code, int com) {
  return DeviceInterface("\\\\?\\ftdibus#vid_0403+pid_6011+" + hub + code + "#0000#{86e0d1e0}", "Usb Serial Port",
                         "Usb Serial Port (COM" + std::to_string(com) + ")");
}

} // namespace

TEST_F(ChannelSetup, NewChannelsGetTheirKeysAndDefaults) {
  Present({1});
  TChannelSetupForm d(nullptr, &s.reg);
  EXPECT_EQ(d.tsgChans->rowCount(), 0);
  d.mnuNewDeviceClick(TChannelSetupForm::kQel);
  ASSERT_EQ(d.tsgChans->rowCount(), 1);
  const std::string qel = "Comms\\Qel_1";
  EXPECT_EQ(d.Table()[0].Key, qel);
  EXPECT_EQ(s.reg.ReadByte(qel, "ComDevice", 0), 1);
  EXPECT_EQ(s.reg.ReadInteger(qel, "Port", 0), 1);
  EXPECT_EQ(s.reg.ReadByte(qel, "Baud", 0), br115200);
  EXPECT_FALSE(s.reg.ReadBool(qel, "Enabled", true));
  EXPECT_EQ(s.reg.ReadInteger(qel, "ComRxSleepTime", 0), 1);
  EXPECT_TRUE(s.reg.ValueExists(qel, "ComV3Mode"));
  EXPECT_EQ(Cell(d, 0, 0), " Qel");
  EXPECT_EQ(Cell(d, 0, 3), "115200  ");
  EXPECT_EQ(Cell(d, 0, 5), "Available");

  // Each new row starts on the lowest COM number no other row holds.
  struct Case {
    int tag;
    std::string key;
    uint8_t kind, baud, eventChar;
    int32_t port;
  };
  const Case cases[] = {{2, "GPS_1", 2, br9600, 10, 2},
                        {15, "SBGSHip_1", 15, br9600, 3, 3},
                        {18, "Generic Vehicle_1", 18, br9600, 0, 4},
                        {21, "Pellix INS_1", 21, br57600, 10, 5},
                        {23, "Direct Responder_1", 1, br9600, 0, 6}};
  for (const Case &c : cases) {
    d.mnuNewDeviceClick(c.tag);
    const std::string key = "Comms\\" + c.key;
    const TChanInfo &row = d.Table().back();
    EXPECT_EQ(row.Key, key) << c.tag;
    EXPECT_EQ(row.Kind, c.kind) << c.tag;
    EXPECT_EQ(row.Baud, c.baud) << c.tag;
    EXPECT_EQ(row.Port, c.port) << c.tag;
    EXPECT_EQ(s.reg.ReadInteger(key, "Port", 0), c.port) << c.tag;
    EXPECT_EQ(s.reg.ReadByte(key, "ComDevice", 0), c.kind) << c.tag;
    EXPECT_EQ(s.reg.ReadByte(key, "Baud", 99), c.baud) << c.tag;
    if (c.kind != 1) {
      EXPECT_EQ(s.reg.ReadByte(key, "EventChar", 99), c.eventChar) << c.tag;
      EXPECT_EQ(s.reg.ReadInteger(key, "BaudRate", 99), 0) << c.tag;
      EXPECT_EQ(s.reg.ReadByte(key, "RtsFlow", 99), 0) << c.tag;
    }
  }
  EXPECT_EQ(Cell(d, 5, 0), " Direct Responder");
  // Each kind is offered once, a Qel channel always, the responder once.
  d.mnuNewClick();
  EXPECT_TRUE(d.mnuNewDevice[1]->isEnabled());
  EXPECT_FALSE(d.mnuNewDevice[2]->isEnabled());
  EXPECT_FALSE(d.mnuNewDevice[23]->isEnabled());
  EXPECT_TRUE(d.mnuNewDevice[3]->isEnabled());
}

TEST_F(ChannelSetup, RowsAreNamedAndReadAsTheirKeysSay) {
  Channel("Nav Beacon_1", 13, 4, false);
  Channel("Nav Beacon_3", 13, 5, false);
  Channel("Nav Beacon_2", 13, 6, false);
  Channel("Direct Responder_1", 1, 7, false);
  Channel("Empty", 0, 8, true);
  Channel("Scope", 7, 9, true);
  TChannelSetupForm d(nullptr, &s.reg);
  ASSERT_EQ(d.Table().size(), 5u); // the kind-0 key is left out
  EXPECT_EQ(Cell(d, RowOf(d, "Comms\\Nav Beacon_1"), 0), " Nav Beacon B301");
  EXPECT_EQ(Cell(d, RowOf(d, "Comms\\Nav Beacon_3"), 0), " Nav Beacon B303");
  const int responder = RowOf(d, "Comms\\Direct Responder_1");
  EXPECT_EQ(Cell(d, responder, 0), " Direct Responder");
  EXPECT_EQ(d.Table()[size_t(responder)].Baud, br9600);
  EXPECT_EQ(d.Counter(23), 1);
  const int scope = RowOf(d, "Comms\\Scope");
  EXPECT_EQ(Cell(d, scope, 3), "N/A");
  EXPECT_FALSE(d.tsgChans->cellWidget(scope, 4)->isEnabled());
  d.mnuNewClick();
  EXPECT_FALSE(d.mnuNewDevice[13]->isEnabled()); // three beacons
  EXPECT_FALSE(d.mnuNewDevice[23]->isEnabled());
  // The responder row is never deletable; the last beacon is.
  d.tsgChans->selectRow(responder);
  EXPECT_FALSE(d.mnuDelete->isEnabled());
  int last = -1, first = -1;
  for (int i = 0; i < int(d.Table().size()); ++i)
    if (d.Table()[size_t(i)].Kind == 13) {
      if (first < 0) first = i;
      last = i;
    }
  const std::string lastName = d.Table()[size_t(last)].Key.substr(6);
  d.tsgChans->selectRow(last);
  ASSERT_TRUE(d.mnuDelete->isEnabled());
  d.mnuDeleteClick();
  EXPECT_EQ(d.Table().size(), 4u);
  EXPECT_FALSE(s.reg.KeyExists("Comms", lastName));
  EXPECT_EQ(d.Counter(13), 2);
  d.tsgChans->selectRow(first);
  EXPECT_FALSE(d.mnuDelete->isEnabled()); // not the last of its kind

  // The withheld entries are not offered.
  d.OfferEntries(false, false);
  d.mnuNewClick();
  EXPECT_FALSE(d.mnuNewDevice[15]->isVisible());
  EXPECT_FALSE(d.mnuNewDevice[18]->isVisible());
  EXPECT_TRUE(d.mnuNewDevice[13]->isVisible());
}

// Delete as the operator uses it, with the mouse: it is offered for the
// last row of a kind while more than one of that kind exists, and follows
// the rows as New adds them, not only the selection; the only row of a
// kind stays.
TEST_F(ChannelSetup, DeleteFollowsTheRowsAsTheOperatorClicks) {
  Present({1, 2, 3});
  Channel("Qel_1", 1, 1, false);
  Channel("Altimeter_1", 14, 2, false);
  TChannelSetupForm d(nullptr, &s.reg);
  d.show();
  auto clickRow = [&](const std::string &key) {
    const int row = RowOf(d, key);
    ASSERT_GE(row, 0) << key;
    QTest::mouseClick(d.tsgChans->viewport(), Qt::LeftButton, {},
                      d.tsgChans->visualItemRect(d.tsgChans->item(row, 0)).center());
    ASSERT_EQ(d.tsgChans->currentRow(), row) << key;
  };
  auto newQel = [&] {
    QTest::mouseClick(d.menuBar, Qt::LeftButton, {}, d.menuBar->actionGeometry(d.mnuNew->menuAction()).center());
    ASSERT_TRUE(d.mnuNew->isVisible());
    QAction *qel = d.mnuNewDevice[TChannelSetupForm::kQel];
    QTest::mouseClick(d.mnuNew, Qt::LeftButton, {}, d.mnuNew->actionGeometry(qel).center());
  };
  auto deleteEnabled = [&] { return d.mnuDelete->isEnabled(); };

  clickRow("Comms\\Altimeter_1");
  EXPECT_FALSE(deleteEnabled()) << "the only altimeter row";
  clickRow("Comms\\Qel_1");
  EXPECT_FALSE(deleteEnabled()) << "the only card row";
  newQel();
  ASSERT_EQ(d.Table().size(), 3u);
  EXPECT_FALSE(deleteEnabled()) << "Qel_1 is not the last card row now";
  clickRow("Comms\\Qel_2");
  EXPECT_TRUE(deleteEnabled());
  newQel();
  ASSERT_EQ(d.Table().size(), 4u);
  EXPECT_FALSE(deleteEnabled()) << "Qel_2 is no longer the last card row";
  clickRow("Comms\\Qel_3");
  ASSERT_TRUE(deleteEnabled());
  QTest::mouseClick(d.menuBar, Qt::LeftButton, {}, d.menuBar->actionGeometry(d.mnuDelete).center());
  EXPECT_EQ(d.Table().size(), 3u);
  EXPECT_EQ(RowOf(d, "Comms\\Qel_3"), -1);
  EXPECT_FALSE(s.reg.KeyExists("Comms", "Qel_3"));
  clickRow("Comms\\Qel_2");
  EXPECT_TRUE(deleteEnabled()) << "the last card row again";
}

TEST_F(ChannelSetup, ConflictsKeepTheDialogOpenAndPortEditsDisableTheRow) {
  Present({3});
  Channel("GPS_1", 2, 3, true);
  Channel("Ship Compass_1", 3, 3, true);
  Channel("Altimeter_1", 14, 4, true);
  TChannelSetupForm d(nullptr, &s.reg);
  d.show();
  EXPECT_EQ(LayoutFaults(&d), std::vector<std::string>{});
  const int gps = RowOf(d, "Comms\\GPS_1"), compass = RowOf(d, "Comms\\Ship Compass_1"),
            alt = RowOf(d, "Comms\\Altimeter_1");
  EXPECT_EQ(Cell(d, gps, 5), "OK");
  EXPECT_EQ(d.tsgChans->item(gps, 5)->background().color(), QColor(0, 255, 0));
  EXPECT_EQ(Cell(d, compass, 5), "Conflict");
  EXPECT_EQ(d.tsgChans->item(compass, 5)->background().color(), QColor(255, 0, 0));
  EXPECT_EQ(Cell(d, alt, 5), "Not Available");
  EXPECT_EQ(d.tsgChans->item(alt, 5)->background().color(), QColor(255, 255, 0));

  d.accept();
  EXPECT_TRUE(d.isVisible());
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, "There are some Devices are conflicting, please resolve");

  // Moving the compass to COM5 unchecks it; the dialog closes and saves.
  d.tsgChans->item(compass, 1)->setText("5");
  EXPECT_EQ(d.tsgChans->item(compass, 2)->checkState(), Qt::Unchecked);
  EXPECT_EQ(Cell(d, compass, 5), "Not Available");
  d.accept();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(s.reg.ReadInteger("Comms\\Ship Compass_1", "Port", 0), 5);
  EXPECT_FALSE(s.reg.ReadBool("Comms\\Ship Compass_1", "Enabled", true));
  EXPECT_TRUE(s.reg.ReadBool("Comms\\GPS_1", "Enabled", false));
  EXPECT_EQ(s.reg.ReadByte("Comms\\GPS_1", "Type", 99), 1); // a plain port

  // Opened again, the grid shows every row as it was saved.
  TChannelSetupForm again(nullptr, &s.reg);
  again.show();
  ASSERT_EQ(again.Table().size(), d.Table().size());
  for (const auto &chan : d.Table()) {
    const int was = RowOf(d, chan.Key), now = RowOf(again, chan.Key);
    ASSERT_GE(now, 0) << chan.Key;
    for (int col = 0; col <= 5; ++col) {
      const QTableWidgetItem *a = d.tsgChans->item(was, col), *b = again.tsgChans->item(now, col);
      ASSERT_EQ(a == nullptr, b == nullptr) << chan.Key << " " << col;
      if (!a) continue;
      EXPECT_EQ(b->text(), a->text()) << chan.Key << " " << col;
      EXPECT_EQ(b->checkState(), a->checkState()) << chan.Key << " " << col;
      EXPECT_EQ(b->background(), a->background()) << chan.Key << " " << col;
    }
  }
  EXPECT_EQ(Cell(again, RowOf(again, "Comms\\Ship Compass_1"), 5), "Not Available");
}

// The operator types a port into its cell: one digit as well as two, each
// taken when entered.
TEST_F(ChannelSetup, APortOfOneOrTwoDigitsIsTypedIntoItsCell) {
  Channel("GPS_1", 2, 3, true);
  TChannelSetupForm d(nullptr, &s.reg);
  d.show();
  const int gps = RowOf(d, "Comms\\GPS_1");
  for (const QString &typed : {QStringLiteral("5"), QStringLiteral("12")}) {
    d.tsgChans->setCurrentCell(gps, 1);
    d.tsgChans->editItem(d.tsgChans->item(gps, 1));
    QLineEdit *edit = nullptr;
    for (QLineEdit *e : d.tsgChans->findChildren<QLineEdit *>("ComPortMask"))
      if (e->isVisible()) edit = e;
    ASSERT_NE(edit, nullptr) << typed.toStdString();
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::processEvents(); // the view takes an entered edit once back in its loop
    EXPECT_EQ(Cell(d, gps, 1), typed);
    EXPECT_EQ(d.Table()[size_t(gps)].Port, typed.toInt());
  }
}

// A minus typed into the port cell is not dropped to leave a port, and a
// number beyond two digits is not taken: Enter ends the edit with the port
// in force shown, as leaving the cell does.
TEST_F(ChannelSetup, APortCellTakesOnlyAPortWithinItsLimits) {
  Channel("GPS_1", 2, 3, true);
  TChannelSetupForm d(nullptr, &s.reg);
  d.show();
  const int gps = RowOf(d, "Comms\\GPS_1");
  testing_support::CheckIntegerBox({"Port cell", 7, 150, 3, [&](const std::function<void(QWidget *)> &type) {
                                      d.tsgChans->setCurrentCell(gps, 1);
                                      d.tsgChans->editItem(d.tsgChans->item(gps, 1));
                                      QLineEdit *edit = nullptr;
                                      for (QLineEdit *e : d.tsgChans->findChildren<QLineEdit *>("ComPortMask"))
                                        if (e->isVisible()) edit = e;
                                      type(edit);
                                      QPointer<QLineEdit> open = edit;
                                      QTest::keyClick(edit, Qt::Key_Return);
                                      QCoreApplication::processEvents();
                                      EXPECT_TRUE(open.isNull() || !open->isVisible()) << "Enter closes the editor";
                                      EXPECT_EQ(Cell(d, gps, 1).toInt(), int(d.Table()[size_t(gps)].Port));
                                      return int(d.Table()[size_t(gps)].Port);
                                    }});
}

TEST_F(ChannelSetup, LocationsComeFromTheDescriptionAndTheHubCodeInThePath) {
  EXPECT_EQ(TChannelSetupForm::BrakkaPortCode("x#brakka02b#0000"), "02b");
  EXPECT_EQ(TChannelSetupForm::BrakkaPortCode("BRAKKA01xyzA#"), "01a");
  EXPECT_EQ(TChannelSetupForm::BrakkaPortCode("brakka0#"), "");
  EXPECT_EQ(TChannelSetupForm::PxdPortCode("usb#pxd00a#1"), "00a");
  EXPECT_EQ(platform::UsbInterfacePath(0x0403, 0x6011, "BRAKKA02", 0, "/dev/ttyUSB8"),
            "usb#vid_0403+pid_6011+brakka02a#/dev/ttyUSB8");
  EXPECT_EQ(TChannelSetupForm::ComNumber(TChannelSetupForm::ComNameFromFriendlyName("Usb Serial Port (COM12)")), 12);
  EXPECT_EQ(TChannelSetupForm::ComNumber(TChannelSetupForm::ComNameFromFriendlyName("Port (COMx)")), 0);

  struct Case {
    platform::DeviceInterfaceInfo device;
    uint8_t location;
  };
  const Case cases[] = {
      {HubPort("brakka", "02b", 12), 8},
      {HubPort("brakka", "03a", 12), 9},
      {HubPort("pxd", "02a", 12), 15},
      {HubPort("brakka", "07a", 12), 2},
      // A hub's USB port as this system lists it: serial number and interface.
      {DeviceInterface(platform::UsbInterfacePath(0x0403, 0x6011, "BRAKKA03", 1, "/dev/ttyUSB9"), "Usb Serial Port",
                       "Usb Serial Port (COM12)"),
       10},
      {DeviceInterface("/dev/ttyS0", "Communications Port", "Communications Port (COM12)"), 1},
      {DeviceInterface("/dev/ttyACM0", "Some usb modem", "Some usb modem (COM12)"), 2},
      {DeviceInterface("/dev/ttyX", "Serial Thing", "Serial Thing (COM12)"), 1},
  };
  Present({12});
  Channel("GPS_1", 2, 12, false);
  for (const Case &c : cases) {
    devices.list = {c.device};
    TChannelSetupForm d(nullptr, &s.reg);
    EXPECT_EQ(d.FindLocation(0), c.location) << c.device.path;
  }
  devices.list = {};
  TChannelSetupForm d(nullptr, &s.reg);
  d.RefreshStatus();
  EXPECT_EQ(d.Table()[0].Location, 1); // no device: a plain port, present
  TComPortMap::Instance().SetPath(12, "");
  d.Refresh1Click();
  EXPECT_EQ(d.Table()[0].Location, 0); // and none when the port is gone
}

TEST_F(ChannelSetup, HubPortsAreEnabledOnTheOperatorsWord) {
  Present({7, 9, 10});
  Channel("Qel_1", 1, 1, false);
  devices.list = {HubPort("brakka", "02a", 7), HubPort("brakka", "03b", 10)};
  {
    // No: asked once, not again at Refresh, nothing enabled.
    TChannelSetupForm d(nullptr, &s.reg);
    boxes.answers = {platform::mbNo};
    d.CheckHubs();
    d.Refresh1Click();
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].text, "Brakka\\Pxd detected on COM7.\nAuto Enable an \"Qel\" device?");
    EXPECT_FALSE(d.Table()[0].Enabled);
  }
  boxes.messages.clear();
  TChannelSetupForm d(nullptr, &s.reg);
  boxes.answers = {platform::mbYes};
  d.CheckHubs();
  ASSERT_EQ(boxes.messages.size(), 1u);
  ASSERT_EQ(d.Table().size(), 3u);
  const TChanInfo &qel = d.Table()[0];
  EXPECT_TRUE(qel.Enabled);
  EXPECT_EQ(qel.Port, 7);
  EXPECT_EQ(qel.Baud, br115200);
  EXPECT_EQ(qel.Location, 7); // BrakkaMain
  const TChanInfo &hs = d.Table()[1];
  EXPECT_EQ(hs.Key, "Comms\\KorNavDulmarHS_1");
  EXPECT_TRUE(hs.Enabled);
  EXPECT_EQ(hs.Port, 10);
  EXPECT_EQ(hs.Baud, br115200);
  const TChanInfo &aux = d.Table()[2];
  EXPECT_EQ(aux.Key, "Comms\\Qel_2");
  EXPECT_TRUE(aux.Enabled);
  EXPECT_EQ(aux.Port, 9);
  EXPECT_EQ(aux.Baud, br57600);
  d.CheckHubs(); // all in use: nothing more is asked
  EXPECT_EQ(boxes.messages.size(), 1u);
}

TEST_F(ChannelSetup, CardChannelSettingsKeepToTheRatesOfTheirPort) {
  Present({2, 12});
  Channel("Qel_1", 1, 12, false);
  Channel("Qel_2", 1, 2, false);
  devices.list = {HubPort("brakka", "03a", 12)}; // BrakkaE
  struct Case {
    const char *key;
    TBaudRate chosen;
    bool service;
    TBaudRate stored;
    QString message;
  };
  const Case cases[] = {
      {"Comms\\Qel_1", br57600, false, br57600, ""},
      {"Comms\\Qel_1", br115200, false, br57600, "This device must be set to 57600. Resetting..."},
      {"Comms\\Qel_2", br38400, false, br38400, ""},
      {"Comms\\Qel_2", br256000, false, br115200,
       "9600,19200,38400,57600,115200 are the only possible options with this device. Resetting to 115200Baud "
       "default..."},
      {"Comms\\Qel_2", br256000, true, br256000, ""},
  };
  for (const Case &c : cases) {
    TConGlobals globals;
    TScopedCurrentGlobals current(&globals);
    globals.SetServiceMode(c.service);
    boxes.messages.clear();
    TChannelSetupForm d(nullptr, &s.reg);
    d.RefreshStatus();
    const int row = RowOf(d, c.key);
    WhenModal<TQelSetupForm>([&](TQelSetupForm *q) {
      q->cmbComBaud->setCurrentIndex(c.chosen);
      q->accept();
    });
    qobject_cast<QPushButton *>(d.tsgChans->cellWidget(row, 4))->click();
    EXPECT_EQ(d.Table()[size_t(row)].Baud, c.stored) << c.chosen;
    EXPECT_EQ(s.reg.ReadByte(c.key, "Baud", 99), c.stored) << c.chosen;
    EXPECT_EQ(boxes.messages.empty() ? QString() : boxes.messages[0].text, c.message) << c.chosen;
  }
}

TEST_F(ChannelSetup, SerialChannelSettingsComeBackFromThePortWindow) {
  Present({2});
  Channel("GPS_1", 2, 2, false);
  TChannelSetupForm d(nullptr, &s.reg);
  WhenModal<TCommFrm>([](TCommFrm *f) {
    EXPECT_EQ(f->edComPort->value(), 2);
    f->edComPort->setValue(4);
    f->cbBaudRate->setCurrentIndex(br4800);
    f->accept();
  });
  d.tsgChansButtonClick(0);
  EXPECT_EQ(d.Table()[0].Port, 4);
  EXPECT_EQ(d.Table()[0].Baud, br4800);
  EXPECT_EQ(s.reg.ReadByte("Comms\\GPS_1", "Baud", 0), br4800);
  EXPECT_EQ(Cell(d, 0, 3), "4800  ");
}

TEST_F(ChannelSetup, ANewChannelNeverTakesTheKeyOfAnother) {
  Channel("Qel_1", 1, 1, false);
  Channel("Qel_3", 1, 3, true);
  TChannelSetupForm d(nullptr, &s.reg);
  d.mnuNewDeviceClick(TChannelSetupForm::kQel);
  EXPECT_EQ(d.Table().back().Key, "Comms\\Qel_4");
  EXPECT_EQ(s.reg.ReadInteger("Comms\\Qel_3", "Port", 0), 3);
  EXPECT_TRUE(s.reg.ReadBool("Comms\\Qel_3", "Enabled", false));
}

// A row's "Serial Device": chosen among the machine's serial devices (shown
// with their stable names, device files, descriptions and serial numbers
// and kept by stable name) or typed as a path. The row keeps its COM number
// when no other channel uses it, else takes one that nothing uses past the
// machine's list; the settings' port table holds the choice.
TEST_F(ChannelSetup, TheSerialDeviceIsChosenFromTheListOrTyped) {
  ports.devices.Add("/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "FT232R USB UART", "A1");
  ports.devices.Add("/dev/ttyUSB1", "/dev/serial/by-id/usb-FTDI_FT232R_B2-if00-port0", "FT232R USB UART", "B2");
  Channel("Qel_1", 1, 1, false);
  Channel("GPS_1", 2, 1, false);
  TChannelSetupForm d(nullptr, &s.reg);
  d.show();
  EXPECT_EQ(LayoutFaults(&d), std::vector<std::string>{});
  const int qel = RowOf(d, "Comms\\Qel_1"), gps = RowOf(d, "Comms\\GPS_1");
  auto serialCell = [&](int row) { return qobject_cast<QPushButton *>(d.tsgChans->cellWidget(row, 7)); };
  ASSERT_NE(serialCell(gps), nullptr);
  EXPECT_EQ(serialCell(qel)->text(), "/dev/ttyUSB0 (device 1 of the list)");

  bool listed = false;
  WhenModal<TfrmSerialDeviceChooser>([&](TfrmSerialDeviceChooser *c) {
    EXPECT_EQ(c->windowTitle(), "Serial Device for COM1");
    EXPECT_EQ(LayoutFaults(c), std::vector<std::string>{});
    EXPECT_EQ(c->tblDevices->rowCount(), 2);
    EXPECT_EQ(c->tblDevices->item(1, 0)->text(), "/dev/serial/by-id/usb-FTDI_FT232R_B2-if00-port0");
    EXPECT_EQ(c->tblDevices->item(1, 1)->text(), "/dev/ttyUSB1");
    EXPECT_EQ(c->tblDevices->item(1, 2)->text(), "FT232R USB UART");
    EXPECT_EQ(c->tblDevices->item(1, 3)->text(), "B2");
    c->SelectDevice(1);
    listed = true;
    c->btnOK->click();
  });
  serialCell(gps)->click();
  ASSERT_TRUE(listed);
  // COM1 is the Qel row's as well: the GPS takes 3, the first number past
  // the machine's two.
  EXPECT_EQ(d.Table()[size_t(gps)].Port, 3);
  EXPECT_EQ(Cell(d, gps, 1), "3");
  EXPECT_EQ(s.reg.ReadString("System\\SerialPorts", "COM3", ""), "/dev/serial/by-id/usb-FTDI_FT232R_B2-if00-port0");
  EXPECT_EQ(serialCell(gps)->text(), "/dev/serial/by-id/usb-FTDI_FT232R_B2-if00-port0");

  // A typed path (a pseudo-terminal of the head simulator): the Qel row
  // keeps COM1, which no other channel uses now, and is present.
  headsim::Pty pty;
  ASSERT_TRUE(pty.Ok());
  WhenModal<TfrmSerialDeviceChooser>([&](TfrmSerialDeviceChooser *c) {
    c->edPath->setText(QString::fromStdString(pty.SlavePath()));
    c->btnOK->click();
  });
  serialCell(qel)->click();
  EXPECT_EQ(d.Table()[size_t(qel)].Port, 1);
  EXPECT_EQ(s.reg.ReadString("System\\SerialPorts", "COM1", ""), pty.SlavePath());
  EXPECT_EQ(Cell(d, qel, 5), "Available");
  // Cancelled: nothing changes.
  WhenModal<TfrmSerialDeviceChooser>([&](TfrmSerialDeviceChooser *c) {
    c->edPath->setText("/dev/nothing");
    c->btnCancel->click();
  });
  serialCell(qel)->click();
  EXPECT_EQ(s.reg.ReadString("System\\SerialPorts", "COM1", ""), pty.SlavePath());

  // The device file of a listed device, typed, is kept by its stable name.
  TfrmSerialDeviceChooser chooser(nullptr, 4, "");
  chooser.edPath->setText("/dev/ttyUSB0");
  EXPECT_EQ(chooser.Path(), "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
  ports.devices.list.clear();
  chooser.Refresh();
  chooser.show();
  EXPECT_TRUE(chooser.lblNone->isVisible());
  EXPECT_EQ(LayoutFaults(&chooser), std::vector<std::string>{});
}

// The window's close button ends the dialog as its OK does: the rows are
// written back (an operator who closed it so found the channels gone at the
// next start otherwise).
TEST_F(ChannelSetup, TheCloseButtonSavesTheRows) {
  Present({3});
  Channel("GPS_1", 2, 3, false);
  TChannelSetupForm d(nullptr, &s.reg);
  d.show();
  const int gps = RowOf(d, "Comms\\GPS_1");
  d.tsgChans->item(gps, 2)->setCheckState(Qt::Checked);
  d.close();
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(s.reg.ReadBool("Comms\\GPS_1", "Enabled", false));
}
