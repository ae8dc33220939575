// The sidebar: its rows from the global node's settings, values shown on
// every row of their quantity and greyed when their source falls silent,
// icons from files or its own, the junction-box auxiliary data.
#include "LayoutCheck.h"
#include "TestSupport.h"
#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/globals/ConGlobals.h"
#include "logging/AuxProcessor.h"
#include "logging/CompassProcessor.h"
#include "logging/Geodesy.h"
#include "shell/SideBarForm.h"
#include "sonar/controls/AttitudeDisplay.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct SideBar : ::testing::Test {
  TConGlobals g;
  TTimerList timers;
  TAuxProcessor aux;
  TCompassProcessor compass;
  std::unique_ptr<TSideBarFrm> bar;
  TSideBarDialogs dialogs;

  SideBar() { timers.SetExternalTicks(true); }
  TSideBarFrm &Make(int rows, std::vector<int> quantities = {}) {
    g.SetNumSerInputs(rows);
    for (size_t i = 0; i < quantities.size(); ++i) g.SetSerInput(int(i), quantities[i]);
    TAppFormArgs args;
    args.name = "Sidebar";
    bar = std::make_unique<TSideBarFrm>(args, g, &timers, &aux, &compass, dialogs);
    return *bar;
  }
  static QColor TextColour(const QLabel *l) { return l->palette().color(QPalette::WindowText); }
  void JBox(const std::string &line) {
    aux.ProcessString(line);
    compass.ProcessString(line, true, 0);
    // The line as the global-state node takes it from an auxiliary-data
    // message (length at 15, text from 17).
    TConMsg m(17 + line.size());
    m.SetType(mtAuxData);
    StoreLE(m.MutableBytes(), 15, uint16_t(line.size()));
    std::copy(line.begin(), line.end(), m.Data() + 17);
    g.Write(m);
  }
};

} // namespace

TEST_F(SideBar, RowsShowTheirQuantityAndGreyWhenSilent) {
  EXPECT_EQ(Make(0).RowCount(), 0) << "no stored rows, none shown";
  TSideBarFrm &b = Make(3, {6, 7, 6});
  ASSERT_EQ(b.RowCount(), 3);
  EXPECT_EQ(b.RowList(0)->currentText(), "Depth");
  EXPECT_EQ(b.RowList(1)->currentText(), "Turns");

  g.SetExtDepth(12.345);
  EXPECT_EQ(b.RowValue(0)->text(), "12.35m");
  EXPECT_EQ(b.RowValue(2)->text(), "12.35m") << "both depth rows";
  EXPECT_EQ(b.RowValue(1)->text(), "");
  // Turns with two decimals; pressure becomes the record's depth.
  TAuxDataRec rec;
  rec.Turns = {7.5, true};
  rec.Pressure = {100, true};
  g.SetAuxData(rec);
  EXPECT_EQ(b.RowValue(1)->text(), "7.50");
  EXPECT_DOUBLE_EQ(g.AuxData().Depth.Value, g.PressureToDepth(100));
  EXPECT_EQ(b.RowValue(0)->text(), QString::asprintf("%.2fm", g.PressureToDepth(100)));

  // Silent for three ticks: still black; the fourth greys, the text stays.
  for (int i = 0; i < 3; ++i) timers.Tick();
  EXPECT_EQ(TextColour(b.RowValue(0)), TSideBarFrm::FreshColour());
  timers.Tick();
  EXPECT_EQ(TextColour(b.RowValue(0)), TSideBarFrm::StaleColour());
  EXPECT_EQ(TextColour(b.RowValue(2)), TSideBarFrm::StaleColour());
  EXPECT_FALSE(b.RowValue(0)->text().isEmpty());
  g.ExtDepthNotifyList.NotifyAll();
  EXPECT_EQ(TextColour(b.RowValue(0)), TSideBarFrm::FreshColour());

  // Another quantity blanks the row and is stored.
  b.RowList(2)->setCurrentIndex(4);
  b.RowListChange(2);
  EXPECT_EQ(g.GetSerInput(2), 4);
  EXPECT_EQ(b.RowValue(2)->text(), " ");

  // Rows: at most eight, at least one.
  for (int i = 0; i < 10; ++i) b.actAddRow->trigger();
  EXPECT_EQ(b.RowCount(), 8);
  EXPECT_EQ(g.NumSerInputs(), 8);
  for (int i = 0; i < 10; ++i) b.actDeleteRow->trigger();
  EXPECT_EQ(b.RowCount(), 1);
  EXPECT_EQ(g.NumSerInputs(), 1);
}

TEST_F(SideBar, IconsAndTextBoxes) {
  const std::string dir = testing_support::TempDir() + "/";
  testing_support::WriteFile(dir + "one.png", "");
  QImage red(16, 16, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(dir + "red.png")));
  g.SetIconFileName(1, dir + "red.png");
  g.SetIconIndex(1, 4); // beyond the file's one icon
  g.SetTextBox(3, "Vessel \xC6gir");
  // The dialogs' answers: "Default" in "Set Icon", a text typed.
  dialogs.chooseIcon = [](QWidget *, const QImage &, std::string &file, int &index) {
    file.clear();
    index = 0;
    return true;
  };
  int edits = 0;
  dialogs.editTextBoxes = [&edits](QWidget *, TConGlobals &globals) {
    ++edits;
    globals.SetTextBox(1, "Line one");
    return true;
  };
  TSideBarFrm &b = Make(1);
  EXPECT_EQ(g.GetIconIndex(1), 0) << "reset to the first icon";
  EXPECT_EQ(b.ShownIcon(1).pixel(8, 8), qRgb(255, 0, 0));
  EXPECT_EQ(b.ShownIcon(0), TSideBarFrm::BuiltInIcon(0)) << "no file: the built-in icon";
  EXPECT_FALSE(TSideBarFrm::BuiltInIcon(2).isNull());
  EXPECT_EQ(b.panTextBox[2]->text(), QString::fromUtf8("Vessel Ægir"));

  // Double clicks: the dialogs' answers go to the global node.
  QTest::mouseDClick(b.Image[1], Qt::LeftButton);
  EXPECT_EQ(g.GetIconFileName(1), "");
  EXPECT_EQ(b.ShownIcon(1), TSideBarFrm::BuiltInIcon(1)) << "Default falls back to the built-in icon";
  QTest::mouseDClick(b.panTextBox[5], Qt::LeftButton);
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(b.panTextBox[0]->text(), "Line one");

  // The picture: the icon where it shows.
  b.resize(215, 600);
  b.show();
  EXPECT_EQ(testing_support::LayoutFaults(&b), std::vector<std::string>{});
  const QImage shot = b.Image[0]->grab().toImage();
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, 4), QColor(0, 0, 128)) << "the first built-in icon's navy";
}

TEST_F(SideBar, JunctionBoxCompassDepthOrUnknownMessages) {
  TSideBarFrm &b = Make(1);
  JBox("$HCHDT,123.4,T*2B\r\n");
  ASSERT_TRUE(compass.IsValid());
  EXPECT_FALSE(b.gbAuxCompass->isHidden());
  EXPECT_EQ(b.LabHeading->text(), QString::fromUtf8("123.4°"));
  EXPECT_EQ(b.LabPitch->text(), "N/A");

  TSideBarFrm &c = Make(1);
  JBox("$SDDBS,12.5M\r\n");
  ASSERT_TRUE(aux.Data.Depth.Present);
  EXPECT_FALSE(c.panAuxData->isHidden());
  EXPECT_EQ(c.panAuxData->text(), "12.500m");
  EXPECT_TRUE(c.gbAuxCompass->isHidden());

  TSideBarFrm &d = Make(1);
  JBox("HELLO\r\n");
  EXPECT_FALSE(d.panAuxViewUnknown->isHidden());
  EXPECT_TRUE(d.memAuxData->isHidden());
  QTest::mouseClick(d.btnAuxView, Qt::LeftButton);
  EXPECT_EQ(d.btnAuxView->text(), "Hide");
  for (int i = 1; i <= 8; ++i) JBox("MSG " + std::to_string(i) + "\r\n");
  EXPECT_EQ(d.memAuxData->toPlainText().toStdString(), "MSG 3\nMSG 4\nMSG 5\nMSG 6\nMSG 7\nMSG 8");
  QTest::mouseClick(d.btnAuxView, Qt::LeftButton);
  EXPECT_EQ(d.btnAuxView->text(), "View");
}

TEST_F(SideBar, JunctionBoxCompassMovesTheAttitudePicture) {
  TSideBarFrm &b = Make(1);
  b.resize(215, 700);
  b.show();
  JBox("H123.4P20.0R-30.0\r\n");
  ASSERT_TRUE(compass.IsValid());
  EXPECT_EQ(b.LabPitch->text(), QString::fromUtf8("20.0°"));
  EXPECT_DOUBLE_EQ(b.AttitudeDisp->Compass(), 123.4);
  EXPECT_DOUBLE_EQ(b.AttitudeDisp->Pitch(), 20);
  EXPECT_DOUBLE_EQ(b.AttitudeDisp->Roll(), -30);
  EXPECT_EQ(testing_support::LayoutFaults(&b), std::vector<std::string>{});
  // Level, the ball is sky blue above its centre and maroon below; no
  // heading tape.
  JBox("H123.4P0.0R0.0\r\n");
  const QImage ball = b.AttitudeDisp->grab().toImage();
  const int cx = ball.width() / 2, cy = ball.height() / 2, r = std::min(cx, cy);
  EXPECT_EQ(ball.pixelColor(cx + r * 6 / 10, cy - r * 3 / 10), QColor(166, 202, 240));
  EXPECT_EQ(ball.pixelColor(cx + r * 6 / 10, cy + r * 3 / 10), QColor(128, 0, 0));
  EXPECT_EQ(ball.pixelColor(cx + r * 6 / 10, 2), b.AttitudeDisp->Look().Color) << "no tape at the top";
}

TEST_F(SideBar, GPSValuesWithTheirDegreeSigns) {
  TSideBarFrm &b = Make(2, {0, 2});
  g.SetGPSPosition(TLLRec{50.5, -4.25, 0});
  g.SetGPSHeading(271);
  TDegMinRec dm;
  LatLongToDegMin(dm, g.GPSPosition());
  EXPECT_EQ(b.RowValue(0)->text(), FromCp1252(FormatLatitudeDegMin(dm) + " " + FormatLongitudeDegMin(dm)));
  EXPECT_TRUE(b.RowValue(0)->text().contains(QChar(0xB0)));
  EXPECT_EQ(b.RowValue(1)->text(), FromCp1252(FormatHeading(271)));
}

// Each source writes only the quantities it carries, in its own format,
// and only its valid values.
TEST_F(SideBar, EverySourceFillsItsQuantitiesInTheirFormats) {
  // Rows: Cog/Sog, Hdg (Ship), Hdg (Sub), Pitch/Roll, Altitude, Depth,
  // Cam Tilt, Heave.
  TSideBarFrm &b = Make(8, {1, 2, 3, 4, 5, 6, 8, 9});
  auto row = [&b](int i) { return b.RowValue(i)->text(); };
  auto deg = [](const char *t) { return QString::fromUtf8(t); };

  TCompassRec ship;
  ship.Heading = 123.44;
  ship.Flags = TCompassRec::cfHeading;
  g.SetShipCompass(ship);
  EXPECT_EQ(row(1), deg("123.4°"));
  EXPECT_EQ(row(2), "");

  TCompassRec vehicle;
  vehicle.Heading = 10.06;
  vehicle.Pitch = 1.26;
  vehicle.Roll = -2.5;
  vehicle.Heave = 0.456;
  vehicle.Flags = TCompassRec::cfHeading | TCompassRec::cfPitch | TCompassRec::cfRoll | TCompassRec::cfHeave;
  g.SetVehicleCompass(vehicle);
  EXPECT_EQ(row(2), deg("10.1°"));
  EXPECT_EQ(row(3), deg("1.3° -2.5°"));
  EXPECT_EQ(row(7), "0.46");
  EXPECT_EQ(row(1), deg("123.4°")) << "the ship's heading is not the vehicle's";
  // Pitch without roll leaves the pair as it was.
  vehicle.Pitch = 9;
  vehicle.Flags = TCompassRec::cfPitch;
  g.SetVehicleCompass(vehicle);
  EXPECT_EQ(row(3), deg("1.3° -2.5°"));

  g.SetAltitude(7.891);
  EXPECT_EQ(row(4), "7.89m");

  TAuxDataRec aux;
  aux.Altitude = {3.333, true};
  aux.Heading = {45, true};
  aux.CamTilt = {-10, true};
  aux.Pitch = {1, true};
  aux.Roll = {2, true};
  aux.Depth = {5.5, true};
  g.SetAuxData(aux);
  EXPECT_EQ(row(4), "3.33m");
  EXPECT_EQ(row(2), deg("45.0°"));
  EXPECT_EQ(row(6), deg("-10.0°"));
  EXPECT_EQ(row(3), deg("1.0° 2.0°"));
  EXPECT_EQ(row(5), "5.50m");

  g.SetGPSCourse(87.5);
  g.SetGPSSpeed(4.2);
  EXPECT_EQ(row(0), FromCp1252(FormatCourse(87.5) + " " + FormatSpeedKnots(4.2)));
}

// The junction-box compass panels and the depth panel grey like the rows:
// three silent ticks keep them, the fourth greys them, the text stays.
TEST_F(SideBar, JunctionBoxPanelsGreyWhenSilent) {
  TSideBarFrm &b = Make(1);
  JBox("H123.4P20.0R-30.0\r\n");
  ASSERT_TRUE(compass.IsValid());
  for (int i = 0; i < 3; ++i) timers.Tick();
  for (QLabel *l : {b.LabHeading, b.LabPitch, b.LabRoll}) EXPECT_EQ(TextColour(l), TSideBarFrm::FreshColour());
  timers.Tick();
  for (QLabel *l : {b.LabHeading, b.LabPitch, b.LabRoll}) EXPECT_EQ(TextColour(l), TSideBarFrm::StaleColour());
  EXPECT_EQ(b.LabHeading->text(), QString::fromUtf8("123.4°"));

  TSideBarFrm &c = Make(1);
  JBox("$SDDBS,12.5M\r\n");
  ASSERT_FALSE(c.panAuxData->isHidden());
  for (int i = 0; i < 3; ++i) timers.Tick();
  EXPECT_EQ(TextColour(c.panAuxData), TSideBarFrm::FreshColour());
  timers.Tick();
  EXPECT_EQ(TextColour(c.panAuxData), TSideBarFrm::StaleColour());
  EXPECT_EQ(c.panAuxData->text(), "12.500m");
}

// The GPS setup button opens the global node's modal GPS setup; the
// communication-setup button is there but hidden.
TEST_F(SideBar, GPSSetupButtonAndTheHiddenCommSetup) {
  TSideBarFrm &b = Make(1);
  b.show();
  EXPECT_FALSE(b.actComSetup->isVisible());
  EXPECT_TRUE(b.actGPSSetup->isVisible());
  QString shown;
  QTimer::singleShot(0, [&shown] {
    if (QWidget *w = QApplication::activeModalWidget()) {
      shown = w->windowTitle();
      w->close();
    }
  });
  b.actGPSSetup->trigger();
  EXPECT_EQ(shown, "GPS Setup");
}
