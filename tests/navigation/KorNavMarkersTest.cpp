// Markers, the marker editor, the targets and navigation grids' own rules
// and the unit alarms of the navigation window, driven as an operator does.
#include "navigation/window/KorNavForm.h"

#include "DecimalBoxTyping.h"
#include "IconFixture.h"
#include "KorNavRig.h"
#include "LayoutCheck.h"
#include "MenuInput.h"
#include "ProjUtm.h"
#include "TestNodes.h"
#include "core/base/DateTime.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/RadioGroup.h"
#include "heads/controls/HeadControls.h"
#include "ins/ConSolvane.h"
#include "logging/GPSProcessor.h"
#include "logging/Geodesy.h"
#include "logging/Logger.h"
#include "navigation/markers/MarkerEditorForm.h"
#include "navigation/popups/PopupKorNavAppSetupForm.h"
#include "navigation/popups/PopupKorNavConfigForm.h"
#include "navigation/popups/PopupPPIDisplayForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/charts/TrackPointManager.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/KorNavMessages.h"
#include "sonar/controls/Image32Ex.h"
#include "sonar/plot/SonPlot.h"
#include "tests/sonar/PopupTestSupport.h"
#include "tools/jpeggen/ProgressiveJpeg.h"
#include "tools/navscenario/Scenario.h"
#include "tools/picturegen/PictureGen.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <set>
#include <unistd.h>

#include <cmath>

namespace {

// The shared window rig, with the chart shown and a node that records what
// the window sends.
struct MarkerRig : kornav_test::KorNavLinkRig {
  std::unique_ptr<TbaKorNavForm> Window(bool vehicle = false) { return KorNavRig::Window(vehicle, true); }
  // The event log in the rig's home folder, where the window says what it
  // refused.
  bool OpenEventLog() {
    eventLog.OpenEventLog(home.path().toStdString());
    logger = &eventLog;
    return eventLog.EventLogOpen();
  }
  TLogger eventLog;
};

// Adds a marker through the editor at a chart pixel, with a comment.
void AddThroughEditor(TbaKorNavForm &w, QPoint at, const QString &comment, int shape = 0) {
  w.SetLastMouseDown(TPoint{at.x(), at.y()});
  w.Addmarker1Click(true);
  TfrmPopupKorNavMarker *editor = w.MarkerEditor();
  ASSERT_NE(editor, nullptr);
  editor->cmbMarkerShape->setCurrentIndex(shape);
  editor->CommentTextMemo->setPlainText(comment);
  QTest::mouseClick(editor->btnOk, Qt::LeftButton);
  EXPECT_EQ(w.MarkerEditor(), nullptr);
}

std::vector<std::string> MarkerIds(const TTrackPointManager &m) {
  std::vector<std::string> ids;
  for (const auto &p : m.Markers()) ids.push_back(p->NameText());
  return ids;
}

TEST(MarkerEditor, RoundingZonesAndNames) {
  // Halves go to even: 30 % is alpha 76, 50 % is 128; alpha 128 shows 50 %.
  const std::pair<int, int> opacities[] = {{30, 76}, {50, 128}, {100, 255}, {0, 0}};
  for (auto [percent, alpha] : opacities) EXPECT_EQ(TfrmPopupKorNavMarker::OpacityToAlpha(percent), alpha) << percent;
  EXPECT_EQ(TfrmPopupKorNavMarker::AlphaToOpacity(128, 256), 50);
  EXPECT_EQ(TfrmPopupKorNavMarker::AlphaToOpacity(178, 255), 70);
  struct {
    const char *text;
    char band;
    int zone;
  } zones[] = {{"31U", 'U', 31}, {"5v", 'V', 5}, {"", 'M', 30}, {"U", 'M', 30}, {"xxU", 'M', 30}, {"317", 'M', 30}};
  for (const auto &z : zones) {
    char band = 0;
    int32_t zone = 0;
    TfrmPopupKorNavMarker::ParseZoneText(z.text, band, zone);
    EXPECT_EQ(band, z.band) << z.text;
    EXPECT_EQ(zone, z.zone) << z.text;
  }
  EXPECT_EQ(TfrmPopupKorNavMarker::NewMarkerName(46000.25), "mk46000.25");
}

TEST(MarkerEditor, ImperialZonesAndTheZoneEditor) {
  TKorNavSettings s;
  TfrmPopupKorNavMarker editor(nullptr, s, true, true);
  std::vector<std::string> menu;
  editor.OnZoneTexts = [&](const std::vector<std::string> &t) { menu = t; };
  editor.FillSafetyZones(false);
  EXPECT_EQ(editor.cmbSafetyZone->itemText(2), "98ft"); // 30 m
  QTest::mouseClick(editor.btnZoneEdit, Qt::LeftButton);
  EXPECT_FALSE(editor.btnOk->isEnabled());
  EXPECT_EQ(editor.ZoneListEditor->horizontalHeaderItem(1)->text(), "Value (ft)");
  editor.ZoneListEditor->item(2, 1)->setText("100");
  editor.ZoneListEditor->item(3, 1)->setText("not a number");
  QTest::mouseClick(editor.btnZoneEditOk, Qt::LeftButton);
  EXPECT_EQ(s.TargetZones[2], 30); // 100 ft
  EXPECT_EQ(s.TargetZones[3], 0);
  ASSERT_EQ(menu.size(), 9u);
  EXPECT_EQ(menu[2], "98ft");
  EXPECT_TRUE(editor.btnOk->isEnabled());
  EXPECT_FALSE(editor.panZoneEditor->isVisible());
}

TEST(KorNavMarkers, AddEditRenumberSaveAndLoad) {
  MarkerRig rig;
  auto w = rig.Window();
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  AddThroughEditor(*w, {100, 100}, "first");
  AddThroughEditor(*w, {150, 120}, "second");
  AddThroughEditor(*w, {200, 140}, "third");
  AddThroughEditor(*w, {220, 160}, "a range", 3);
  ASSERT_EQ(m.Markers().size(), 4u);
  EXPECT_EQ(m.Markers()[0]->Name().rfind("mk", 0), 0u);
  EXPECT_EQ(m.Markers()[1]->TextLines(), std::vector<std::string>{"second"});
  EXPECT_EQ(MarkerIds(m), (std::vector<std::string>{"1", "2", "3", "0"}));
  EXPECT_EQ(m.Markers()[3]->TextLines(), std::vector<std::string>{"a range"});

  // A cancelled add leaves the list alone.
  w->Addmarker1Click(true);
  QTest::mouseClick(w->MarkerEditor()->btnCancel, Qt::LeftButton);
  EXPECT_EQ(m.Markers().size(), 4u);

  // Edit: the editor shows the marker; a "Range" of 20 spans 40.
  w->SetSelectedMarker(int64_t(m.Markers()[1]->Id()));
  w->Editmarker1Click();
  TfrmPopupKorNavMarker *editor = w->MarkerEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->cmbChooseMarker->isVisible());
  EXPECT_EQ(editor->CommentTextMemo->toPlainText(), "second");
  editor->cmbMarkerShape->setCurrentIndex(3);
  // Typed as the operator types: "-20" and "12.5" are refused whole (never
  // a size of 20, 125 or 12), "20" is taken when the click on OK leaves the
  // box.
  const QString size = editor->seMarkerSize->text();
  QApplication::setActiveWindow(editor);
  for (const char *typed : {"-20", "12.5"}) {
    popup_test::TypeKeys(editor->seMarkerSize, QString::fromLatin1(typed));
    EXPECT_EQ(editor->seMarkerSize->text(), typed);
    QTest::keyClick(editor->seMarkerSize, Qt::Key_Tab);
    EXPECT_EQ(editor->seMarkerSize->text(), size) << typed;
  }
  popup_test::TypeKeys(editor->seMarkerSize, QStringLiteral("20"));
  editor->SpinEditOpacity->setValue(50);
  QTest::mouseClick(editor->btnOk, Qt::LeftButton);
  EXPECT_EQ(m.Markers()[1]->SymbolKind(), TTrackPoint::skRange);
  EXPECT_EQ(m.Markers()[1]->Size(), 40);
  EXPECT_EQ(m.Markers()[1]->Alpha(), 128);

  // Deleting the first waypoint renumbers the rest; targets keep none.
  w->SetSelectedMarker(int64_t(m.Markers()[0]->Id()));
  w->Deletemarker1Click();
  ASSERT_EQ(m.Markers().size(), 3u);
  EXPECT_EQ(w->SelectedMarker(), -1);
  EXPECT_EQ(m.Markers()[1]->NameText(), "1"); // "third", the only waypoint left

  // Saved full and short, cleared, loaded back.
  std::string error;
  const std::string stem = rig.home.filePath("marks").toStdString();
  w->MarkerFileType = 1;
  EXPECT_EQ(w->SaveMarkerFile(stem, error), stem + ".mrk");
  EXPECT_EQ(error, "");
  w->MarkerFileType = 2;
  EXPECT_EQ(w->SaveMarkerFile(stem, error), stem + ".csv");
  EXPECT_EQ(w->SaveMarkerFile(stem + ".MRK", error), stem + ".MRK");
  w->ConfirmQuestion = [](const QString &q) { return q == "Are you sure you want to delete all markers?"; };
  QTest::mouseClick(w->findChild<QToolButton *>("sbClearMarkers"), Qt::LeftButton);
  EXPECT_TRUE(m.Markers().empty());
  EXPECT_EQ(w->LoadMarkerFile(stem + ".mrk"), "");
  ASSERT_EQ(m.Markers().size(), 3u);
  EXPECT_EQ(m.Markers()[1]->TextLines(), std::vector<std::string>{"third"});
  EXPECT_EQ(w->LoadMarkerFile(stem + ".csv"), "");
  EXPECT_EQ(m.Markers().size(), 6u);
}

// A marker file naming one hostile picture under 200 names (hard links),
// loaded as the operator loads it (the toolbar's "Load"): the picture is
// decoded once, the markers all load, and the status bar and the event log
// each say once that their pictures were refused.
TEST(KorNavMarkers, AFileOfManyNamesOfOneHostilePictureSaysSoOnce) {
  MarkerRig rig;
  ASSERT_TRUE(rig.OpenEventLog());
  auto w = rig.Window();
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  QImage picture(1024, 768, QImage::Format_RGB32);
  picture.fill(QColor(30, 160, 60));
  const std::vector<uint8_t> jpeg = jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kEmpty, 2000);
  const std::string dir = rig.home.path().toStdString();
  testing_support::WriteBytes(dir + "/hostile0.jpg", jpeg);
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    const std::string name = dir + "/hostile" + std::to_string(i) + ".jpg";
    if (i > 0) {
      ASSERT_EQ(::link((dir + "/hostile0.jpg").c_str(), name.c_str()), 0);
    }
    lines += "t" + std::to_string(i) + ",0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + name + "\r\n";
  }
  testing_support::WriteFile(dir + "/targets.MRK", lines);
  w->ChooseMarkerFile = [&dir](bool save) { return save ? std::string() : dir + "/targets.MRK"; };
  rig.status.clear();
  QTest::mouseClick(w->findChild<QToolButton *>("sbLoadMarkers"), Qt::LeftButton);
  ASSERT_EQ(m.Markers().size(), 200u);
  EXPECT_EQ(m.Pictures().Decodes(), 1u);
  const std::string said = "200 marker pictures refused: '" + dir + "/hostile0.jpg' (";
  ASSERT_EQ(rig.status.size(), 1u);
  EXPECT_NE(rig.status[0].toStdString().find(said), std::string::npos) << rig.status[0].toStdString();
  QFile events(rig.home.filePath(QStringLiteral("EventLog.txt")));
  ASSERT_TRUE(events.open(QIODevice::ReadOnly));
  const QByteArray log = events.readAll();
  EXPECT_EQ(log.count("marker pictures refused"), 1) << log.toStdString();
  EXPECT_TRUE(log.contains(QByteArray::fromStdString(said))) << log.toStdString();
}

// Settings holding many saved markers of large, hostile and lying pictures
// (icon files that declare 256 x 256 over 4096 x 4096), each under many
// names: the window reads them at its start through the chart's pictures,
// each file once, against one budget; what it refused is said once in the
// event log, and every marker is there.
TEST(KorNavMarkers, SavedMarkersOfLargeOrLyingPicturesCostTheStartOneBudget) {
  MarkerRig rig;
  ASSERT_TRUE(rig.OpenEventLog());
  const std::string dir = rig.home.path().toStdString();
  const auto write = [](const std::string &file, const QByteArray &bytes) {
    testing_support::WriteBytes(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  };
  // Three honest pictures of 4096 x 4096 (the budget holds two), a
  // progressive JPEG picture whose scans repeat, and the lying icon file.
  write(dir + "/big0.png", testing_support::BlankGreyPng(4096, 4096));
  for (const char *copy : {"/big1.png", "/big2.png"}) {
    ASSERT_TRUE(QFile::copy(QString::fromStdString(dir + "/big0.png"), QString::fromStdString(dir + copy)));
  }
  QImage picture(1024, 768, QImage::Format_RGB32);
  picture.fill(QColor(30, 160, 60));
  testing_support::WriteBytes(dir + "/hostile0.jpg", jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kEmpty, 2000));
  write(dir + "/huge0.ico", testing_support::LyingIcon(256, 4096, 4096));
  std::vector<std::string> lines;
  const auto target = [](const std::string &file) {
    return "t,0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + file;
  };
  // The lying icon file first (what it hides is found whatever the budget
  // has left), then the large pictures, the hostile one last.
  std::vector<std::string> hostile;
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string stem : {"/hostile", "/huge"}) {
      const std::string ext = stem == "/huge" ? ".ico" : ".jpg";
      if (i > 0) {
        ASSERT_EQ(::link((dir + stem + "0" + ext).c_str(), (dir + stem + n + ext).c_str()), 0);
      }
    }
    lines.push_back(target(dir + "/huge" + n + ".ico"));
    lines.push_back("m" + n + ",0,500000,6200000,0,V,30,9,40,,4,FFFF0000,0,0,1," + dir + "/huge" + n + ".ico");
    hostile.push_back(target(dir + "/hostile" + n + ".jpg"));
  }
  for (int i = 0; i < 3; ++i) lines.push_back(target(dir + "/big" + std::to_string(i) + ".png"));
  lines.insert(lines.end(), hostile.begin(), hostile.end());
  for (size_t n = 0; n < lines.size(); ++n)
    rig.settings.reg.WriteString("NavV4\\Markers", "Marker" + std::to_string(n), lines[n]);

  auto w = rig.Window();
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  ASSERT_EQ(m.Markers().size(), lines.size());
  // Each file read once a side asked for: the three large ones, the JPEG
  // picture, and the icon file as a picture and as a symbol.
  EXPECT_EQ(m.Pictures().Decodes(), 6u);
  // What the markers hold: the two large pictures the budget took, at the
  // side a sonar picture is read at, shared by name.
  EXPECT_EQ(m.Markers()[40]->Picture().size(), QSize(1024, 1024));
  EXPECT_EQ(m.Markers()[41]->Picture().size(), QSize(1024, 1024));
  std::set<qint64> held;
  int64_t heldPixels = 0;
  for (const auto &p : m.Markers())
    if (!p->Picture().isNull() && held.insert(p->Picture().cacheKey()).second)
      heldPixels += int64_t(p->Picture().width()) * p->Picture().height();
  EXPECT_EQ(heldPixels, 2 * 1024 * 1024);
  // Each large one is charged what it decodes beyond the 1024 x 1024 it
  // keeps.
  const std::string said = std::to_string(2 * 20 + 1 + 20) + " marker pictures refused: '" + dir +
                           "/huge0.ico' (its first icon names 256 x 256 pixels and holds a picture of 4096 x 4096); '" +
                           dir + "/big2.png' (its 4096 x 4096 pixels are more than the " +
                           std::to_string(TMarkerPictures::kFilePixels - 2 * (4096 * 4096 - 1024 * 1024)) +
                           " pixels left for the saved markers' pictures); '" + dir + "/hostile0.jpg' (";
  QFile events(rig.home.filePath(QStringLiteral("EventLog.txt")));
  ASSERT_TRUE(events.open(QIODevice::ReadOnly));
  const QByteArray log = events.readAll();
  ASSERT_EQ(log.count("marker pictures refused"), 1) << log.toStdString();
  EXPECT_TRUE(log.contains(QByteArray::fromStdString(said))) << log.toStdString();
}

// Two marker files of twenty sonar targets each, every target with an
// honest picture of its own: loaded, all show and nothing is refused; the
// program closed and started again, all show again, nothing refused.
TEST(KorNavMarkers, SavedMarkersComeBackWithTheirPicturesAfterARestart) {
  MarkerRig rig;
  ASSERT_TRUE(rig.OpenEventLog());
  const std::string dir = rig.home.path().toStdString();
  const QByteArray picture = picturegen::Png(1024, 1024, 2);
  const auto shown = [](const TTrackPointManager &m) {
    return std::count_if(m.Markers().begin(), m.Markers().end(),
                         [](const auto &p) { return p->Picture().size() == QSize(1024, 1024); });
  };
  {
    auto w = rig.Window();
    for (const std::string file : {"a", "b"}) {
      std::string lines;
      for (int i = 0; i < 20; ++i) {
        const std::string name = dir + "/" + file + std::to_string(i) + ".png";
        testing_support::WriteBytes(name, std::vector<uint8_t>(picture.begin(), picture.end()));
        lines += "t" + file + std::to_string(i) + ",0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + name +
                 "\r\n";
      }
      testing_support::WriteFile(dir + "/" + file + ".MRK", lines);
      EXPECT_EQ(w->LoadMarkerFile(dir + "/" + file + ".MRK"), "");
    }
    EXPECT_EQ(shown(w->ChartTrackerDisplay()->Manager()), 40);
  }
  auto again = rig.Window();
  EXPECT_EQ(again->ChartTrackerDisplay()->Manager().Markers().size(), 40u);
  EXPECT_EQ(shown(again->ChartTrackerDisplay()->Manager()), 40);
  QFile events(rig.home.filePath(QStringLiteral("EventLog.txt")));
  ASSERT_TRUE(events.open(QIODevice::ReadOnly));
  const QByteArray log = events.readAll();
  EXPECT_FALSE(log.contains("refused")) << log.toStdString();
}

// The window closed (as File > Exit closes it) while the saved markers'
// pictures are still being read: every saved marker is kept, and all of
// them come back with their pictures at the next start.
TEST(KorNavMarkers, ClosingWhileSavedPicturesAreReadKeepsEveryMarker) {
  MarkerRig rig;
  const std::string dir = rig.home.path().toStdString();
  const QByteArray picture = picturegen::Png(1024, 1024, 2);
  constexpr int kMarkers = 40;
  for (int i = 0; i < kMarkers; ++i) {
    const std::string name = dir + "/p" + std::to_string(i) + ".png";
    testing_support::WriteBytes(name, std::vector<uint8_t>(picture.begin(), picture.end()));
    rig.settings.reg.WriteString("NavV4\\Markers", "Marker" + std::to_string(i),
                                 "t" + std::to_string(i) + ",0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," +
                                     name);
  }
  {
    auto w = rig.Create();
    w->resize(1100, 760);
    w->show();
    w->LoadSettings();
    // The window is up before its saved pictures are all read.
    EXPECT_LT(w->ChartTrackerDisplay()->Manager().Markers().size(), size_t(kMarkers));
    w->SaveSettings();
  }
  int stored = 0;
  while (rig.settings.reg.ValueExists("NavV4\\Markers", "Marker" + std::to_string(stored))) ++stored;
  EXPECT_EQ(stored, kMarkers);
  auto again = rig.Window();
  const TTrackPointManager &m = again->ChartTrackerDisplay()->Manager();
  ASSERT_EQ(m.Markers().size(), size_t(kMarkers));
  for (int i = 0; i < kMarkers; ++i) {
    EXPECT_EQ(m.Markers()[size_t(i)]->Name(), "t" + std::to_string(i));
    EXPECT_EQ(m.Markers()[size_t(i)]->Picture().size(), QSize(1024, 1024)) << i;
  }
}

// A hostile picture among the saved markers, read first at the start,
// costs the start only what any one picture may take: the small honest
// pictures after it all show.
TEST(KorNavMarkers, AHostileSavedPictureLeavesTheOthersTheirBudget) {
  MarkerRig rig;
  const std::string dir = rig.home.path().toStdString();
  QImage picture(1024, 768, QImage::Format_RGB32);
  picture.fill(QColor(30, 160, 60));
  testing_support::WriteBytes(dir + "/hostile.jpg", jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kEmpty, 2000));
  const auto target = [](const std::string &file) {
    return "t,0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + file;
  };
  std::vector<std::string> lines{target(dir + "/hostile.jpg")};
  const QByteArray small = picturegen::Png(64, 64, 2);
  for (int i = 0; i < 20; ++i) {
    const std::string name = dir + "/small" + std::to_string(i) + ".png";
    testing_support::WriteBytes(name, std::vector<uint8_t>(small.begin(), small.end()));
    lines.push_back(target(name));
  }
  for (size_t n = 0; n < lines.size(); ++n)
    rig.settings.reg.WriteString("NavV4\\Markers", "Marker" + std::to_string(n), lines[n]);
  auto w = rig.Window();
  const TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  ASSERT_EQ(m.Markers().size(), lines.size());
  EXPECT_TRUE(m.Markers()[0]->Picture().isNull());
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(m.Markers()[i]->Picture().size(), QSize(64, 64)) << i;
}

TEST(KorNavMarkers, ClearingDropsTheSelection) {
  MarkerRig rig;
  auto w = rig.Window();
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  AddThroughEditor(*w, {100, 100}, "x");
  w->SetSelectedMarker(int64_t(m.Markers()[0]->Id()));
  w->ClearAllMarker1Click();
  EXPECT_EQ(w->SelectedMarker(), -1);
  // Nothing left to edit or delete, and nothing freed twice.
  w->Editmarker1Click();
  EXPECT_EQ(w->MarkerEditor(), nullptr);
  w->Deletemarker1Click();
}

TEST(KorNavMarkers, TargetSentenceAddsOneMarker) {
  MarkerRig rig;
  auto w = rig.Window();
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  TMarkerRec rec;
  rec.Ident = "TGT";
  rec.Position = TDegMinRec{50, 30, 0, 4, 15, 1, 0};
  rec.TargetName = "Wreck";
  rec.Time = EncodeDateTime(TDateParts{2026, 12, 15, 10, 30, 0, 0});
  rig.globals.SetMarker(rec);
  rig.globals.SetMarker(rec);
  ASSERT_EQ(m.Markers().size(), 1u);
  EXPECT_EQ(m.Markers()[0]->Name(), "TGT");
  rec.TargetName.clear();
  rig.globals.SetMarker(rec); // no target text: always new
  EXPECT_EQ(m.Markers().size(), 2u);
}

// With the job's "User Defined Datum Shift" on, the GPS's positions go into
// the user's datum; a target sentence's position, on WGS 84 as theirs, goes
// there too: a target reported where the GPS puts the ship lies on the ship
// (it lay off it by the shift, some 50 m here).
TEST(KorNavMarkers, ATargetSentenceTakesTheUserDatumShiftAsTheGpsDoes) {
  MarkerRig rig;
  TUserDatumChangeInfo nad27;
  nad27.Name = "NAD27 Maritimes";
  nad27.A = 6378206.4;
  nad27.InvFlat = 294.9786982;
  nad27.DX = -10;
  nad27.DY = 158;
  nad27.DZ = 187;
  nad27.RX = nad27.RY = nad27.RZ = nad27.Scale = 0;
  rig.globals.SetUserDatum(nad27);
  rig.globals.SetApplyDatumChange(true);
  navscenario::Scenario ship;
  ASSERT_TRUE(ship.Parse("ship 44.65 -63.6 0 0\n")) << ship.Error();
  rig.WriteJob("Survey", ship.ShipJob());
  TGPSProcessor gps;
  rig.globals.GPSProcessor = &gps;
  auto w = rig.Window();
  rig.globals.ProcessGPSString(ship.GGA(0, 36000));
  const TLLRec shipAt = w->ConKorNav1()->KorNavCalcProc().GetShipCoord().Geo;
  ASSERT_GT(std::fabs(shipAt.Lon + 63.6) * 111320 * std::cos(44.65 * std::numbers::pi / 180), 20)
      << "the ship in the user's datum, away from its WGS 84 figures";

  TMarkerRec rec;
  rec.Ident = "TGT";
  LatLongToDegMin(rec.Position, TLLRec{44.65, -63.6, 0});
  rec.TargetName = "Buoy";
  rec.Time = EncodeDateTime(TDateParts{2026, 12, 15, 10, 30, 0, 0});
  rig.globals.SetMarker(rec);
  rig.globals.GPSProcessor = nullptr;
  const TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  ASSERT_EQ(m.Markers().size(), 1u);
  TLLRec at;
  DegMinToLatLong(at, m.Markers()[0]->GeoPos());
  EXPECT_NEAR((at.Lat - shipAt.Lat) * 111320, 0, 0.05);
  EXPECT_NEAR((at.Lon - shipAt.Lon) * 111320 * std::cos(44.65 * std::numbers::pi / 180), 0, 0.05);
}

// A target reported 2,000 km east of a ship under way at 57 N, on the
// ship-relative chart: so far from the ship it has no place on the chart
// and is not drawn (it was drawn on the ship, its label beside it, over the
// ship's symbol), however the ship moves on.
TEST(KorNavMarkers, ATargetFarFromTheShipIsNotDrawnOnTheRelativeChart) {
  MarkerRig rig;
  navscenario::Scenario ship;
  ASSERT_TRUE(ship.Parse("ship 57.1 -2.05 70 10\n")) << ship.Error();
  rig.WriteJob("Survey", ship.ShipJob());
  TGPSProcessor gps;
  rig.globals.GPSProcessor = &gps;
  testing_support::AtScopeEnd noGps([&rig] { rig.globals.GPSProcessor = nullptr; });
  auto w = rig.Window();
  TChartDisplay &chart = *w->ChartTrackerDisplay();
  ASSERT_TRUE(chart.IsRelativeChart());
  const TTrackPointManager &m = chart.Manager();
  const auto sail = [&](double t) {
    rig.globals.ProcessGPSString(ship.GGA(t, 36000 + t));
    rig.globals.ProcessGPSString(ship.HDT(t));
  };
  sail(0);
  ASSERT_FALSE(m.ShipTrack().empty());
  // Where the ship's symbol is drawn, and what the operator sees there.
  TPoint shipAt;
  ASSERT_TRUE(chart.MapToScreen(m.ShipTrack().back()->GridPos(), shipAt));
  const QRect aroundShip(shipAt.X - 40, shipAt.Y - 40, 120, 80);
  ASSERT_TRUE(chart.rect().contains(aroundShip));
  const QImage before = chart.grab(aroundShip).toImage();

  TMarkerRec rec;
  rec.Ident = "FAR";
  LatLongToDegMin(rec.Position, TLLRec{57.1, -2.05 + 33.3, 0}); // about 2,000 km east
  rec.TargetName = "Far away";
  rec.Time = EncodeDateTime(TDateParts{2026, 12, 15, 10, 30, 0, 0});
  rig.globals.SetMarker(rec);
  ASSERT_EQ(m.Markers().size(), 1u);
  ASSERT_TRUE(IsValidGridPosition(m.Markers()[0]->GridPos())) << "a place in the world";
  TPoint pt;
  EXPECT_FALSE(chart.MapToScreen(chart.MarkerOnChart(*m.Markers()[0]), pt)) << "but none on this chart";
  EXPECT_EQ(chart.grab(aroundShip).toImage(), before) << "the ship's symbol as it was, no label over it";
  rig.Grab(*w, "FarTargetOnTheRelativeChart.png");
  EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});

  const auto markerPixels = [&] {
    const QImage layer = chart.LayerPicture(5).convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < layer.height(); ++y)
      for (int x = 0; x < layer.width(); ++x) n += qAlpha(layer.pixel(x, y)) != 0;
    return n;
  };
  for (double t = 1; t <= 4; ++t) {
    sail(t);
    chart.RedrawAll();
    EXPECT_EQ(markerPixels(), 0) << "nothing of the target drawn, " << t << " s on";
  }
}

TEST(KorNavTargets, TextsOfTheGrid) {
  const std::tuple<double, bool, const char *> depths[] = {
      {150.3, false, "150m"}, {12.34, false, "12.3m"}, {0, false, "n/a"},   {-3, false, "n/a"},
      {100, false, "100.0m"}, {50, true, "164ft"},     {10, true, "32.8ft"}};
  for (auto [d, imperial, text] : depths) EXPECT_EQ(TbaKorNavForm::TargetDepthText(d, imperial), text) << d;
  TTrackPoint p;
  p.SetCoordinateSystem(csDecimalDegrees);
  p.SetGeoRecord(TGeoRec{50, 30, 1, 4, 15, 1, 0});
  EXPECT_EQ(TbaKorNavForm::TargetPositionText(p), "50.5000   4.2500");
}

TEST(KorNavTargets, SonarSnapshotTargetWithThumbnail) {
  MarkerRig rig;
  auto w = rig.Window(true);
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  // Outside the gate and without "SaveSonarBitmap": nothing.
  QImage sonar(64, 48, QImage::Format_ARGB32_Premultiplied);
  sonar.fill(Qt::yellow);
  w->AddSonarTarget(TLLRec{50.1, -4.1, 0}, 20, -1, 0, 1600, 0, sonar, false, true, true, false);
  EXPECT_TRUE(m.Markers().empty());

  AddThroughEditor(*w, {100, 100}, "contact");
  w->AddSonarTarget(TLLRec{50.1, -4.1, 0}, 20, -1, 0, 1600, 0, sonar, true, true, true, false);
  ASSERT_EQ(m.Markers().size(), 2u);
  const TTrackPoint &target = *m.Markers()[1];
  EXPECT_EQ(target.SymbolKind(), TTrackPoint::skRange);
  EXPECT_EQ(target.Size(), 40);
  EXPECT_TRUE(target.ShowPicture());
  const QString file = rig.home.filePath("snap.tif");
  ASSERT_TRUE(sonar.save(file, "TIFF"));
  w->SetLastTargetPicture(file.toStdString());
  EXPECT_EQ(target.PictureFile(), file.toStdString());

  w->DockTargetsPanel(true);
  w->RefreshTargetsGrid();
  EXPECT_EQ(w->TargetRowCount(), 1);
  QTableWidget *grid = w->grTargets();
  ASSERT_NE(grid->item(0, 5), nullptr);
  EXPECT_EQ(grid->item(0, 5)->data(Qt::UserRole).toString(), file);
  EXPECT_EQ(grid->item(0, 1)->text(), "contact");
  // The docked panel lies on the chart's right, whole, over nothing else.
  QWidget *panel = w->Panel("panTargets");
  EXPECT_EQ(panel->geometry().right(), w->ChartTrackerDisplay()->width() - 1);
  EXPECT_EQ(panel->height(), w->ChartTrackerDisplay()->height());
  EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
  for (const std::string &fault : testing_support::GridTextFaults(grid))
    EXPECT_EQ(fault.find(" 0,3 "), std::string::npos) << fault; // the time fits
  if (qEnvironmentVariableIsSet("NAV_GRAB")) w->grab().save(qEnvironmentVariable("NAV_GRAB") + "/targets.png");
  w->ShowTargetThumbnail(1);
  QWidget *thumb = w->Panel("panThumbnail");
  EXPECT_TRUE(thumb->isVisible());
  EXPECT_EQ(thumb->findChild<QLabel *>("ImgThumbnail")->property("PictureFile").toString(), file);
  w->ShowTargetThumbnail(0);
  EXPECT_FALSE(thumb->isVisible());

  // Deleting the contact takes its picture target too.
  w->SetSelectedMarker(int64_t(m.Markers()[0]->Id()));
  w->Deletemarker1Click();
  EXPECT_TRUE(m.Markers().empty());
  EXPECT_FALSE(w->TargetsDocked());
}

TEST(KorNavAlarms, FlashAcknowledgeAndLowBattery) {
  MarkerRig rig;
  auto w = rig.Window();
  TConKorNav &nav = *w->ConKorNav1();
  for (int unit : {9, 5, 1, 3}) w->NavRowTaken(unit);
  for (int row = 0; row < 4; ++row) EXPECT_EQ(w->NavRowUnit(row), (std::array{1, 3, 5, 9})[size_t(row)]);

  const auto cellColour = [&](int row) { return w->grNavigation()->item(row, 0)->background().color(); };
  nav.UnitStatus[5][1] = 128;
  w->UpdateUnitAlarmStates();
  EXPECT_TRUE(w->DiverAlarmTimer().isActive());
  EXPECT_EQ(w->DiverAlarmTimer().interval(), 500);
  EXPECT_EQ(w->UnitAlarmState(5), 1);
  EXPECT_EQ(cellColour(2), QColor(255, 0, 0));
  QMetaObject::invokeMethod(&w->DiverAlarmTimer(), "timeout");
  EXPECT_EQ(cellColour(2), QColor(255, 255, 255));
  QMetaObject::invokeMethod(&w->DiverAlarmTimer(), "timeout");
  EXPECT_EQ(cellColour(2), QColor(255, 0, 0));

  // A click on the "OK" cell sends the status with its code one higher.
  rig.links.received.clear();
  nav.UnitStatus[5][0] = 7;
  w->grNavigationClickCell(1, 3);
  ASSERT_EQ(rig.links.received.size(), 1u);
  const TConMsg &sent = rig.links.received.front();
  EXPECT_EQ(sent[kMsgHdrLen], 2);
  const TKor100PingRec entry = TKor100PingRec::Load(sent.Bytes().subspan(kMsgHdrLen + 1));
  EXPECT_EQ(entry.UnitId, 5);
  EXPECT_EQ(entry.Interrogate, 1);
  EXPECT_EQ(entry.CodeLength, 16);
  EXPECT_EQ(entry.Code[0], 7);
  EXPECT_EQ(entry.Code[1], 129);

  // Low battery while flashing green keeps the flashing; the reporting
  // unit's cell says so (not the cell of a unit pinged since).
  nav.UnitStatus[5][1] = 130;
  w->UpdateUnitAlarmStates();
  EXPECT_EQ(w->UnitAlarmState(5), 4);
  w->ConKorNav1NavPingID(&nav, 9);
  nav.UnitStatus[5][1] = 132;
  w->UpdateUnitAlarmStates();
  EXPECT_EQ(w->UnitAlarmState(5), 4);
  const auto cellText = [&](int row) {
    const QTableWidgetItem *cell = w->grNavigation()->item(row, 0);
    return cell ? cell->text().toStdString() : std::string();
  };
  EXPECT_EQ(cellText(2), "Low Batt");
  EXPECT_EQ(cellText(3), "");
  EXPECT_EQ(w->NavRowOfUnit(0), -1) << "a unit never pinged gets no row";
  nav.UnitStatus[9][1] = 132;
  w->UpdateUnitAlarmStates();
  EXPECT_EQ(w->UnitAlarmState(9), 6);
  EXPECT_EQ(cellText(3), "Low Batt");
}

namespace {

using testing_support::ClickMenuItem;
using testing_support::RightClick;

// Opens a combo box's list with a click, walks to the item of that text
// with the arrow keys and takes it with Enter (a click in the list just
// after it opened would be taken for the opening click's release).
void ChooseInCombo(QComboBox *combo, const QString &text) {
  QTest::mouseClick(combo, Qt::LeftButton);
  QAbstractItemView *list = combo->view();
  ASSERT_TRUE(list->isVisible()) << text.toStdString();
  const int row = combo->findText(text);
  ASSERT_GE(row, 0) << text.toStdString();
  for (int guard = 0; list->currentIndex().row() != row && guard < combo->count(); ++guard)
    QTest::keyClick(list, list->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
  ASSERT_EQ(list->currentIndex().row(), row) << text.toStdString();
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_FALSE(list->isVisible()) << text.toStdString();
  ASSERT_EQ(combo->currentText(), text);
}

// Where an opaque pixel of the picture shows something else in the
// picture seen: "x,y" of the first one; empty when each shows as drawn.
std::string IconMismatch(const QImage &seen, QPoint topLeft, const QImage &icon) {
  int opaque = 0;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) {
      const QRgb want = icon.pixel(x, y);
      if (qAlpha(want) != 255) continue;
      ++opaque;
      if (seen.pixel(topLeft + QPoint(x, y)) != want) return std::to_string(x) + "," + std::to_string(y);
    }
  return opaque > 100 ? std::string() : "the icon is nearly empty";
}

} // namespace

// Markers > Add Marker, Shape "Image", an icon, Ok, through the chart's menu
// and the editor's controls: the editor shows the icon and the chart the
// marker's symbol.
TEST(MarkerEditor, AnIconChosenInTheEditorShowsThereAndOnTheChart) {
  MarkerRig rig;
  auto w = rig.Window();
  TChartDisplay &chart = *w->ChartTrackerDisplay();
  int k = 0, previous = -1;
  for (const char *name : {"Red Flag", "Buoy", "MLO"}) {
    const int index = TTrackPoint::BuiltInSymbolIndexOf(name);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, chart.Bitmap32List.size());
    const QImage icon = chart.Bitmap32List[index];
    const QPoint at(150 + 60 * k++, 140);
    RightClick(chart, at);
    ClickMenuItem("Markers");
    ClickMenuItem("Add Marker");
    TfrmPopupKorNavMarker *editor = w->MarkerEditor();
    ASSERT_NE(editor, nullptr) << name;
    // Another shape first: the editor may open on "Image" (the last shape
    // chosen), and the picture must come back with it.
    ChooseInCombo(editor->cmbMarkerShape, "Circle");
    ChooseInCombo(editor->cmbMarkerShape, "Image");
    // The icon the list offers (the one of the marker before) is shown.
    const int offered = editor->cmbIcon->currentIndex() - 1;
    if (k > 1) {
      ASSERT_EQ(offered, previous) << name;
    }
    if (offered >= 0 && offered < chart.Bitmap32List.size()) {
      EXPECT_EQ(IconMismatch(editor->grab().toImage(), editor->img32Icon->mapTo(editor, QPoint(0, 0)),
                             chart.Bitmap32List[offered]),
                "")
          << name << ": the icon offered";
    }
    previous = index;
    ChooseInCombo(editor->cmbIcon, name);
    ASSERT_EQ(editor->img32Icon->Bitmap().size(), icon.size()) << name;
    EXPECT_EQ(IconMismatch(editor->grab().toImage(), editor->img32Icon->mapTo(editor, QPoint(0, 0)), icon), "")
        << name << " in the editor";
    for (const QSize size : {QSize(1024, 720), QSize(800, 600)}) {
      w->resize(size);
      EXPECT_EQ(testing_support::LayoutFaults(editor), std::vector<std::string>{}) << name << " " << size.width();
    }
    w->resize(1100, 760);
    QTest::mouseClick(editor->btnOk, Qt::LeftButton);
    ASSERT_EQ(w->MarkerEditor(), nullptr);
    const TTrackPoint &marker = *chart.Manager().Markers().back();
    EXPECT_EQ(marker.SymbolKind(), TTrackPoint::skImage);
    EXPECT_EQ(marker.SymbolName(), name);
    TPoint pt;
    ASSERT_TRUE(chart.MapToScreen(marker.GridPos(), pt));
    const QPoint corner(pt.X - icon.width() / 2, pt.Y - icon.height() / 2);
    EXPECT_EQ(IconMismatch(chart.ComposedPicture(), corner, icon), "") << name << " on the chart";
  }
}

// Shape "Image" with the icon list left at "Choose Icon...": Ok says what
// is missing and keeps the editor open (the marker showed as its label
// alone); with an icon chosen it adds the marker.
TEST(MarkerEditor, AnImageMarkerWithoutAnIconIsRefused) {
  MarkerRig rig;
  auto w = rig.Window();
  TChartDisplay &chart = *w->ChartTrackerDisplay();
  w->SetLastMouseDown(TPoint{150, 140});
  w->Addmarker1Click(true);
  TfrmPopupKorNavMarker *editor = w->MarkerEditor();
  ASSERT_NE(editor, nullptr);
  ChooseInCombo(editor->cmbMarkerShape, "Image");
  ChooseInCombo(editor->cmbIcon, "Choose Icon...");
  QTest::mouseClick(editor->btnOk, Qt::LeftButton);
  ASSERT_EQ(rig.boxes.messages.size(), 1u);
  EXPECT_EQ(rig.boxes.messages[0].text, "Choose an icon for the image marker, or another shape.");
  EXPECT_EQ(w->MarkerEditor(), editor) << "still open";
  EXPECT_TRUE(chart.Manager().Markers().empty());
  ChooseInCombo(editor->cmbIcon, "Buoy");
  QTest::mouseClick(editor->btnOk, Qt::LeftButton);
  EXPECT_EQ(w->MarkerEditor(), nullptr);
  ASSERT_EQ(chart.Manager().Markers().size(), 1u);
  EXPECT_EQ(chart.Manager().Markers().back()->SymbolName(), "Buoy");
  EXPECT_FALSE(chart.Manager().Markers().back()->Symbol().isNull());
}

// An icon file chosen in the marker editor ("Load Bitmap") is read as a
// marker file's are: one that names 256 x 256 over a 4096 x 4096 picture
// (an ICO or an ICNS file) is refused, said in the event log, and no icon
// shows; an honest ICNS file, whose reader tells no size, shows at the
// icon's 256 a side.
TEST(MarkerEditor, AnIconFileThatHidesALargePictureIsRefused) {
  MarkerRig rig;
  ASSERT_TRUE(rig.OpenEventLog());
  auto w = rig.Window();
  const struct {
    const char *name;
    QByteArray bytes;
    QSize shown; // invalid: refused
    std::string why;
  } cases[] = {
      {"huge.ico", testing_support::LyingIcon(256, 4096, 4096), {},
       "its first icon names 256 x 256 pixels and holds a picture of 4096 x 4096"},
      {"huge.icns", picturegen::Icns({{"ic08", picturegen::Png(4096, 4096)}}), {},
       "its entry 'ic08' names 256 x 256 pixels and holds a picture of 4096 x 4096"},
      {"mac.icns", picturegen::Icns({{"ic10", picturegen::Png(1024, 1024, 6)}}), {256, 256}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = rig.home.filePath(QString::fromLatin1(c.name)).toStdString();
    testing_support::WriteBytes(file, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    w->SetLastMouseDown(TPoint{150, 140});
    w->Addmarker1Click(true);
    TfrmPopupKorNavMarker *editor = w->MarkerEditor();
    ASSERT_NE(editor, nullptr);
    editor->ChooseBitmapFile = [&file] { return file; };
    ChooseInCombo(editor->cmbMarkerShape, "Image");
    // Picked from the list as the operator picks it; the file chosen then
    // stands in the list.
    QTest::mouseClick(editor->cmbIcon, Qt::LeftButton);
    QAbstractItemView *list = editor->cmbIcon->view();
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(list, Qt::Key_End);
    ASSERT_EQ(list->currentIndex().data().toString(), QStringLiteral("Load Bitmap"));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(editor->cmbIcon->currentText(), QString::fromLatin1(c.name));
    if (c.shown.isValid()) {
      // Shown, and the marker made of it holds it at the icon's side.
      EXPECT_FALSE(editor->img32Icon->Bitmap().isNull());
      QTest::mouseClick(editor->btnOk, Qt::LeftButton);
      const auto &markers = w->ChartTrackerDisplay()->Manager().Markers();
      ASSERT_FALSE(markers.empty());
      EXPECT_EQ(markers.back()->Symbol().size(), c.shown);
    } else {
      EXPECT_TRUE(editor->img32Icon->Bitmap().isNull());
      QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
    }
    QFile events(rig.home.filePath(QStringLiteral("EventLog.txt")));
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    const QByteArray log = events.readAll();
    EXPECT_EQ(log.count(QByteArray::fromStdString("1 marker picture refused: '" + file + "' (" + c.why + ")")),
              c.why.empty() ? 0 : 1)
        << log.toStdString();
  }
}

TEST(MarkerEditor, LayoutAndLook) {
  MarkerRig rig;
  auto w = rig.Window(true);
  w->SetLastMouseDown(TPoint{100, 100});
  w->Addmarker1Click(true);
  TfrmPopupKorNavMarker *editor = w->MarkerEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->windowTitle(), "Add Marker");
  EXPECT_TRUE(editor->cmbSafetyZone->isVisible()); // vehicle layout
  EXPECT_EQ(testing_support::LayoutFaults(editor), std::vector<std::string>{});
  editor->cmbMarkerShape->setCurrentIndex(4);
  EXPECT_TRUE(editor->cmbIcon->isVisible());
  EXPECT_FALSE(editor->seMarkerSize->isEnabled());
  EXPECT_EQ(testing_support::LayoutFaults(editor), std::vector<std::string>{});
  const QImage picture = editor->grab().toImage();
  // The marker colour panel shows the default red.
  const QPoint panel = editor->pnlMarkerColour->mapTo(editor, editor->pnlMarkerColour->rect().center());
  EXPECT_EQ(picture.pixelColor(panel), QColor(255, 0, 0));
  if (qEnvironmentVariableIsSet("NAV_GRAB")) picture.save(qEnvironmentVariable("NAV_GRAB") + "/editor.png");
  QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
}

} // namespace

// --- The window's set-up popups ---

namespace {

template <class T> T *OpenPopup(TbaKorNavForm &w, TbaKorNavForm::TNavPopup which) {
  w.TogglePopup(which);
  auto *popup = qobject_cast<T *>(w.OwnPopup(which));
  EXPECT_NE(popup, nullptr);
  EXPECT_TRUE(w.PopupShown(which));
  return popup;
}

} // namespace

TEST(KorNavPopups, PPIDisplayActsOnThePlotAtOnce) {
  MarkerRig rig;
  auto w = rig.Window();
  TSonPlot &plot = *w->USBLPPIPlot();
  plot.SetRangeRingsOn(true);
  plot.SetNRangeRings(4);
  plot.SetSnailPoints(300);
  auto *popup = OpenPopup<TfrmPopupPPIDisplay>(*w, TbaKorNavForm::TNavPopup::PPIDisplay);
  ASSERT_NE(popup, nullptr);
  // Loading sends nothing back.
  EXPECT_EQ(plot.NRangeRings(), 4u);
  EXPECT_EQ(plot.SnailPoints(), 300);
  EXPECT_TRUE(popup->chkRingsOn->isChecked());
  EXPECT_EQ(popup->seRings->value(), 4);
  EXPECT_EQ(popup->seSnailPoints->value(), 300);
  EXPECT_EQ(testing_support::LayoutFaults(popup), std::vector<std::string>{});
  if (qEnvironmentVariableIsSet("NAV_GRAB")) popup->grab().save(qEnvironmentVariable("NAV_GRAB") + "/ppi.png");

  popup->seRings->setValue(7);
  EXPECT_EQ(plot.NRangeRings(), 7u);
  QTest::mouseClick(popup->chkGridOn, Qt::LeftButton);
  EXPECT_EQ(plot.RangeGridOn(), popup->chkGridOn->isChecked());
  // Switching rings off reloads every control: a change made elsewhere shows.
  plot.SetNRangeRings(2);
  QTest::mouseClick(popup->chkRingsOn, Qt::LeftButton);
  EXPECT_FALSE(plot.RangeRingsOn());
  EXPECT_EQ(popup->seRings->value(), 2);
  QTest::mouseClick(popup->btnOk, Qt::LeftButton);
  EXPECT_FALSE(w->PopupShown(TbaKorNavForm::TNavPopup::PPIDisplay));
}

TEST(KorNavPopups, AppSetupPagesBeaconFormsAndCancel) {
  MarkerRig rig;
  auto w = rig.Window();
  TConKorNav &nav = *w->ConKorNav1();
  TKorNavParams params = nav.Params();
  params.Bytes[kornavparams::IdBits] = 8;
  params.Bytes[kornavparams::TransmitEnabled] = 1;
  nav.ApplyParams(params);
  nav.ResponderFitted = false;
  w->SetUnitsImperial(false);
  auto *popup = OpenPopup<TfrmPopupKorNavAppSetup>(*w, TbaKorNavForm::TNavPopup::AppSetup);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(testing_support::LayoutFaults(popup), std::vector<std::string>{});
  if (qEnvironmentVariableIsSet("NAV_GRAB")) popup->grab().save(qEnvironmentVariable("NAV_GRAB") + "/appsetup.png");

  // 8-bit IDs: page 2 shows T33..T48; its first box sets bit 33.
  EXPECT_TRUE(popup->udTranspIdx->isVisible());
  EXPECT_EQ(popup->CheckBoxTransponder[0]->text(), "T1");
  popup->udTranspIdx->setValue(2);
  EXPECT_EQ(popup->CheckBoxTransponder[0]->text(), "T33");
  EXPECT_EQ(popup->CheckBoxTransponder[15]->text(), "T48");
  EXPECT_FALSE(UnitInSet(popup->WorkingParams().Units(), 33));
  QTest::mouseClick(popup->CheckBoxTransponder[0], Qt::LeftButton);
  EXPECT_TRUE(UnitInSet(popup->WorkingParams().Units(), 33));
  EXPECT_TRUE(UnitInSet(rig.globals.NavUnits(), 33));
  // No responder: R0 off and not offered.
  EXPECT_FALSE(popup->ck_Resp->isChecked());
  EXPECT_FALSE(popup->ck_Resp->isEnabled());

  // "HPR 300P " has no checksum; "NMEA GGA" has.
  popup->BeaconStringComboBox->setCurrentIndex(5);
  emit popup->BeaconStringComboBox->activated(5);
  EXPECT_FALSE(popup->ck_Checksum->isEnabled());
  EXPECT_EQ(nav.BeaconStringType(), btHPR300P);
  popup->BeaconStringComboBox->setCurrentIndex(1);
  emit popup->BeaconStringComboBox->activated(1);
  EXPECT_TRUE(popup->ck_Checksum->isEnabled());

  // Units and coordinates apply at once and come back on Cancel.
  popup->ImperialMetricComboBox->setCurrentIndex(1);
  emit popup->ImperialMetricComboBox->activated(1);
  EXPECT_TRUE(nav.ImperialUnits());
  EXPECT_EQ(w->ChartTrackerDisplay()->MeasurementSystem(), ruFeet);
  QTest::mouseClick(popup->rgCoordinateSystem->Button(3), Qt::LeftButton);
  EXPECT_EQ(w->ChartTrackerDisplay()->CoordinateSystem(), csUTM);
  QTest::mouseClick(popup->CancelButton, Qt::LeftButton);
  EXPECT_FALSE(nav.ImperialUnits());
  EXPECT_EQ(w->ChartTrackerDisplay()->MeasurementSystem(), ruMetres);
  EXPECT_EQ(w->ChartTrackerDisplay()->CoordinateSystem(), csDecimalDegrees);
  EXPECT_EQ(nav.BeaconStringType(), btAuto);
}

TEST(KorNavPopups, AppSetupOkSendsTheUnitsWithoutAResponder) {
  MarkerRig rig;
  auto w = rig.Window();
  TConKorNav &nav = *w->ConKorNav1();
  TKorNavParams params = nav.Params();
  params.Bytes[kornavparams::IdBits] = 4;
  params.Bytes[kornavparams::TransmitEnabled] = 1;
  TKor100ID_Set set{};
  SetUnitInSet(set, 0, true);
  std::copy(set.begin(), set.end(), params.Bytes.begin() + kornavparams::UnitSet);
  nav.ApplyParams(params);
  nav.ResponderFitted = false;
  auto *popup = OpenPopup<TfrmPopupKorNavAppSetup>(*w, TbaKorNavForm::TNavPopup::AppSetup);
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->udTranspIdx->isVisible());
  EXPECT_EQ(popup->CheckBoxTransponder[14]->text(), "T15");
  QTest::mouseClick(popup->CheckBoxTransponder[2], Qt::LeftButton);
  QTest::mouseClick(popup->OkButton, Qt::LeftButton);
  EXPECT_FALSE(UnitInSet(nav.Params().Units(), 0));
  EXPECT_TRUE(UnitInSet(nav.Params().Units(), 3));
}

TEST(KorNavPopups, DisplayConfigAppliesAndCancelRestores) {
  MarkerRig rig;
  auto w = rig.Window();
  TChartDisplay &chart = *w->ChartTrackerDisplay();
  TTrackPointManager &m = chart.Manager();
  const TColor32 grid = chart.GridColour();
  const int maxPoints = m.MaxUnitPoints;
  w->MutableSettings().VehicleDisplayEnabled = true;
  w->MutableSettings().ShowVehicleDisplay = true;
  w->MutableSettings().VehicleDisplayShowHeading = true;
  w->MutableSettings().VehicleDisplayShowPitchRoll = false;
  w->MutableSettings().VehicleDisplayShowDepth = false;
  auto *popup = OpenPopup<TfrmPopupKorNavConfig>(*w, TbaKorNavForm::TNavPopup::ChartConfig);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(testing_support::LayoutFaults(popup), std::vector<std::string>{});
  const QImage picture = popup->grab().toImage();
  const QPoint at = popup->pnlChartGridColour->mapTo(popup, popup->pnlChartGridColour->rect().center());
  EXPECT_EQ(picture.pixelColor(at).rgb() & 0xFFFFFF, grid & 0xFFFFFF);
  if (qEnvironmentVariableIsSet("NAV_GRAB")) picture.save(qEnvironmentVariable("NAV_GRAB") + "/config.png");

  popup->ChooseColour = [](uint32_t &c) {
    c = 0x00FF00;
    return true;
  };
  QTest::mouseClick(popup->pnlChartGridColour, Qt::LeftButton);
  EXPECT_EQ(chart.GridColour(), WinColorToColor32(0x00FF00));
  popup->SetUnitList({"T3", "T20"});
  EXPECT_EQ(popup->SelectedSlot(), 3);
  popup->cmbSubMarkerShape->setCurrentIndex(3);
  emit popup->cmbSubMarkerShape->activated(3);
  EXPECT_EQ(chart.GetUnitMarkerShape(3), 5);
  popup->ComboBoxUnitID->setCurrentIndex(1);
  popup->ComboBoxUnitIDChange();
  QTest::mouseClick(popup->pnlSubColour, Qt::LeftButton);
  EXPECT_EQ(chart.GetUnitMarkerColour(20), WinColorToColor32(0x00FF00));
  popup->MaxNavPointsSpinEdit->setValue(1);
  EXPECT_EQ(m.MaxUnitPoints, maxPoints);
  popup->MaxNavPointsSpinEdit->setValue(50);
  EXPECT_EQ(m.MaxUnitPoints, 50);
  // Typed with a point: refused whole, never 125 points.
  popup_test::TypeKeys(popup->MaxNavPointsSpinEdit, QStringLiteral("12.5"));
  EXPECT_EQ(popup->MaxNavPointsSpinEdit->text(), "12.5");
  QTest::keyClick(popup->MaxNavPointsSpinEdit, Qt::Key_Return);
  EXPECT_EQ(m.MaxUnitPoints, 50);
  EXPECT_EQ(popup->MaxNavPointsSpinEdit->text(), "50");
  // The last vehicle option checked stays checked.
  QTest::mouseClick(popup->CheckBoxVehicleHeading, Qt::LeftButton);
  EXPECT_TRUE(popup->CheckBoxVehicleHeading->isChecked());
  EXPECT_TRUE(w->Settings().VehicleDisplayShowHeading);

  QTest::mouseClick(popup->btnCancel, Qt::LeftButton);
  EXPECT_EQ(chart.GridColour(), grid);
  EXPECT_EQ(chart.GetUnitMarkerShape(3), 0);
  EXPECT_EQ(m.MaxUnitPoints, maxPoints);
  // T20's colours were not recorded at opening: they stay as edited.
  EXPECT_EQ(chart.GetUnitMarkerColour(20), WinColorToColor32(0x00FF00));
  EXPECT_FALSE(w->PopupShown(TbaKorNavForm::TNavPopup::ChartConfig));
}

// A job applied while the display configuration is open hands it the
// vehicle group's availability: a job without a vehicle greys the group
// out, one with a vehicle depth gauge offers it again; "Cancel" leaves the
// job's availability.
TEST(KorNavPopups, DisplayConfigFollowsTheJobsVehicle) {
  MarkerRig rig;
  TNavJobRec job;
  job.GPSRead = job.PlatformRead = job.VehicleRead = true;
  job.Vehicle.VehicleType = 1;
  job.Vehicle.DepthGaugeSource = 1;
  rig.WriteJob("Survey", job);
  auto w = rig.Window();
  ASSERT_TRUE(w->Settings().VehicleDisplayEnabled);
  auto *popup = OpenPopup<TfrmPopupKorNavConfig>(*w, TbaKorNavForm::TNavPopup::ChartConfig);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->gbVDD->isEnabled());
  job.Vehicle.VehicleType = 0; // no vehicle
  rig.WriteJob("Survey", job);
  w->ApplyCurrentJob();
  EXPECT_FALSE(w->Settings().VehicleDisplayEnabled);
  EXPECT_FALSE(popup->gbVDD->isEnabled());
  QTest::mouseClick(popup->btnCancel, Qt::LeftButton);
  EXPECT_FALSE(w->Settings().VehicleDisplayEnabled);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  popup = OpenPopup<TfrmPopupKorNavConfig>(*w, TbaKorNavForm::TNavPopup::ChartConfig);
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->gbVDD->isEnabled());
  job.Vehicle.VehicleType = 1;
  rig.WriteJob("Survey", job);
  w->ApplyCurrentJob();
  EXPECT_TRUE(popup->gbVDD->isEnabled());
}

TEST(KorNavServices, UnitsSwitchTheRangePanelTheTrackedCellsAndTheVehicleRange) {
  MarkerRig rig;
  rig.settings.reg.WriteString("Heads\\KorNav 90", "RangesDM", "200,1000,10000");
  auto w = rig.Window(true);
  w->ConSolvane1()->SetEnabled(false);
  TConKorNav &nav = *w->ConKorNav1();
  TKorNavParams params = nav.Params();
  TKor100ID_Set set{};
  SetUnitInSet(set, 3, true);
  params.SetUnits(set);
  nav.ApplyParams(params);
  nav.SetImperialUnits(false);

  // T3 has a fix: its row shows a range and a depth in metres.
  w->ConKorNav1NavPingID(&nav, 3);
  nav.KorNavCalcProc().NavMessage.Set<uint16_t>(kornavrec::UnitId, 3);
  nav.FixUsable = true;
  nav.TrackedUnitOffset = {3, 4, -12};
  w->ConKorNav1Data(&nav, nav.NavDataMsg());
  const int row = w->NavRowOfUnit(3);
  ASSERT_GE(row, 0);
  EXPECT_EQ(w->VehicleLabel("pan_RngVal")->text(), w->grNavigation()->item(row, 2)->text());
  ASSERT_TRUE(w->grNavigation()->item(row, 2)->text().endsWith("m"));
  nav.SetRangeIndex(1);
  EXPECT_EQ(w->spRange()->GetCaption(), "100m");

  // Feet: the range panel, the PPI's range in tenths, the tracked unit's
  // range and depth (old figures read zero) and the vehicle read-out.
  w->SetUnitsImperial(true);
  EXPECT_EQ(w->spRange()->GetCaption(), "328ft");
  EXPECT_EQ(w->USBLPPIPlot()->Range(), 3281);
  EXPECT_EQ(w->grNavigation()->item(row, 2)->text(), "0ft");
  EXPECT_EQ(w->grNavigation()->item(row, 4)->text(), "0ft");
  EXPECT_EQ(w->VehicleLabel("pan_RngVal")->text(), "0ft");
  // The panel follows a range change in feet.
  nav.SetRangeIndex(2);
  EXPECT_EQ(w->spRange()->GetCaption(), "3281ft");

  w->SetUnitsImperial(false);
  EXPECT_EQ(w->spRange()->GetCaption(), "1000m");
  EXPECT_EQ(w->USBLPPIPlot()->Range(), 10000);
  EXPECT_EQ(w->grNavigation()->item(row, 2)->text(), "0m");
  EXPECT_EQ(w->grNavigation()->item(row, 4)->text(), "0m");
  EXPECT_EQ(w->VehicleLabel("pan_RngVal")->text(), "0m");
}

TEST(KorNavPopups, DisplayConfigNameEditsHoldTheKeysWhileOpen) {
  MarkerRig rig;
  auto w = rig.Window();
  w->SetTypingInConfig(true); // left over from before: a new popup starts afresh
  auto *popup = OpenPopup<TfrmPopupKorNavConfig>(*w, TbaKorNavForm::TNavPopup::ChartConfig);
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(w->TypingInConfig());
  QTest::mouseClick(popup->Edit2, Qt::LeftButton);
  EXPECT_TRUE(w->TypingInConfig());
  QTest::mouseClick(popup->btnOK, Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(w->TypingInConfig());
  // Open while the window goes: the popup goes after it and leaves it be.
  popup = OpenPopup<TfrmPopupKorNavConfig>(*w, TbaKorNavForm::TNavPopup::ChartConfig);
  ASSERT_NE(popup, nullptr);
  QTest::mouseClick(popup->Edit1, Qt::LeftButton);
  EXPECT_TRUE(w->TypingInConfig());
  w.reset();
}

TEST(MarkerEditor, ALetterIsNoKeyOfACoordinate) {
  MarkerRig rig;
  auto w = rig.Window();
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  AddThroughEditor(*w, {100, 100}, "first");
  ASSERT_EQ(m.Markers().size(), 1u);
  w->SetSelectedMarker(int64_t(m.Markers()[0]->Id()));
  w->Editmarker1Click();
  TfrmPopupKorNavMarker *editor = w->MarkerEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->edtEasting->isVisible());
  const QString shown = editor->edtEasting->text();
  QTest::keyClicks(editor->edtEasting, "x");
  EXPECT_EQ(editor->edtEasting->text(), shown);
  EXPECT_TRUE(rig.boxes.messages.empty());
  // The marker goes while the editor is open: still nothing to report.
  m.DeletePoint(TTrackPointManager::pkMarker, m.Markers()[0].get(), 0);
  QTest::keyClicks(editor->edtEasting, "y");
  EXPECT_EQ(editor->edtEasting->text(), shown);
  EXPECT_TRUE(rig.boxes.messages.empty());
  QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
}

// In decimal degrees the latitude and longitude are unsigned (the
// hemisphere lists give the sign): typed key by key and finished with
// Enter or Tab, each is taken as typed or refused whole; "-" and "." show
// while typing and are never read as 0, a minus never turns into the other
// hemisphere, and a latitude beyond 90 or a longitude beyond 180 is no
// position. (Ok on such a text says so: the next test.)
TEST(MarkerEditor, ALatitudeIsTakenAsTypedOrRefusedWhole) {
  using testing_support::TFinish;
  MarkerRig rig;
  auto w = rig.Window();
  w->MutableSettings().CoordinateSystem = csDecimalDegrees;
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  AddThroughEditor(*w, {100, 100}, "first");
  ASSERT_EQ(m.Markers().size(), 1u);
  TTrackPoint &marker = *m.Markers()[0];
  const TENRec placed = marker.GridPos();
  // The latitude and longitude as the editor shows them, to five decimals.
  const auto shown = [&](bool latitude) {
    const TGeoRec &g = marker.GeoPos();
    return std::round((latitude ? g.LatDeg + g.LatMin / 60 : g.LonDeg + g.LonMin / 60) * 1e5) / 1e5;
  };
  for (bool latitude : {true, false}) {
    const double held = shown(latitude);
    testing_support::CheckDecimalBox({latitude ? "Latitude" : "Longitude",
                                      0,
                                      latitude ? 90.0 : 180.0,
                                      held + 0.001,
                                      held,
                                      {TFinish::Enter, TFinish::Tab},
                                      [&](const auto &type, TFinish) {
                                        w->SetSelectedMarker(int64_t(marker.Id()));
                                        w->Editmarker1Click();
                                        TfrmPopupKorNavMarker *editor = w->MarkerEditor();
                                        EXPECT_TRUE(editor && editor->edtEasting->isVisible());
                                        if (!editor) return -1.0;
                                        type(latitude ? editor->edtEasting : editor->edtNorthing);
                                        QTest::mouseClick(editor->btnOk, Qt::LeftButton);
                                        EXPECT_EQ(w->MarkerEditor(), nullptr);
                                        const double applied = shown(latitude);
                                        marker.SetGridPosition(placed);
                                        return applied;
                                      }});
  }
}

// Ok clicked on coordinates typed (no Tab first) that make no position, in
// every coordinate form the editor offers: the editor names the box in a
// message and stays open on it, and no marker is added (it closed without
// a word and added the marker where the chart was clicked, or dropped
// degrees, minutes and seconds that add past 90 or 180). A good entry in
// each form is taken.
TEST(MarkerEditor, OkRefusesTypedCoordinatesThatMakeNoPositionAndSaysWhich) {
  using Box = TFloatEdit *TfrmPopupKorNavMarker::*;
  using F = TfrmPopupKorNavMarker;
  struct Typed {
    Box box;
    const char *keys;
  };
  struct Case {
    TCoordinateSystem style;
    std::vector<Typed> typed;
    const char *said; // empty: taken
  };
  const Case cases[] = {
      {csDecimalDegrees, {{&F::edtEasting, "95"}}, "Latitude must be a number from 0 to 90; 95 is not."},
      {csDecimalDegrees, {{&F::edtNorthing, "180.5"}}, "Longitude must be a number from 0 to 180; 180.5 is not."},
      {csDecimalDegrees, {{&F::edtEasting, "-"}}, "Latitude: \"-\" is not a number."},
      {csDecimalDegrees, {{&F::edtNorthing, ""}}, "Longitude needs a number."},
      {csDecimalDegrees, {{&F::edtEasting, "56.5"}, {&F::edtNorthing, "3.25"}}, ""},
      {csDegreesMinutesSeconds, {{&F::edtLatDeg, "91"}}, "Latitude degrees must be a number from 0 to 90; 91 is not."},
      {csDegreesMinutesSeconds,
       {{&F::edtLatDeg, "89"}, {&F::edtLatMin, "59"}, {&F::edtLatSec, "120"}},
       "Latitude: 89\u00B0 59' 120'' comes to more than 90\u00B0."},
      {csDegreesMinutesSeconds,
       {{&F::edtLonDeg, "179"}, {&F::edtLonMin, "59"}, {&F::edtLonSec, "61"}},
       "Longitude: 179\u00B0 59' 61'' comes to more than 180\u00B0."},
      {csDegreesMinutesSeconds, {{&F::edtLonSec, "-3"}}, "Longitude seconds must be a number of 0 or more; -3 is not."},
      {csDegreesMinutesSeconds,
       {{&F::edtLatDeg, "56"},
        {&F::edtLatMin, "30"},
        {&F::edtLatSec, "36"},
        {&F::edtLonDeg, "3"},
        {&F::edtLonMin, "15"},
        {&F::edtLonSec, "0"}},
       ""},
      {csDegreesDecimalminutes,
       {{&F::edtLatDeg, "89"}, {&F::edtLatDecMin, "60.5"}},
       "Latitude: 89\u00B0 60.5' comes to more than 90\u00B0."},
      {csDegreesDecimalminutes,
       {{&F::edtLonDeg, "200"}},
       "Longitude degrees must be a number from 0 to 180; 200 is not."},
      {csDegreesDecimalminutes, {{&F::edtLatDecMin, "1e"}}, "Latitude minutes: \"1e\" is not a number."},
      {csDegreesDecimalminutes,
       {{&F::edtLatDeg, "56"}, {&F::edtLatDecMin, "30.6"}, {&F::edtLonDeg, "3"}, {&F::edtLonDecMin, "15"}},
       ""},
      {csUTM, {{&F::edtEasting, "2000000"}}, "Easting must be a number from -1000000 to 1000000; 2000000 is not."},
      {csUTM,
       {{&F::edtNorthing, "-12000000"}},
       "Northing must be a number from -10000000 to 10000000; -12000000 is not."},
      {csUTM, {{&F::edtEasting, "512345.5"}, {&F::edtNorthing, "6262345.25"}}, ""},
  };
  MarkerRig rig;
  auto w = rig.Window();
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  for (const Case &c : cases) {
    std::string what = std::to_string(int(c.style));
    for (const Typed &t : c.typed) what += std::string(" ") + (t.keys[0] ? t.keys : "(empty)");
    SCOPED_TRACE(what);
    w->MutableSettings().CoordinateSystem = uint8_t(c.style);
    rig.boxes.messages.clear();
    const size_t markers = m.Markers().size();
    w->SetLastMouseDown(TPoint{100, 100});
    w->Addmarker1Click(true);
    TfrmPopupKorNavMarker *editor = w->MarkerEditor();
    ASSERT_NE(editor, nullptr);
    for (const Typed &t : c.typed) {
      TFloatEdit *box = editor->*t.box;
      ASSERT_TRUE(box->isVisible());
      testing_support::TypeOver(box, QString::fromLatin1(t.keys));
      if (!*t.keys) QTest::keyClick(box, Qt::Key_Backspace);
      ASSERT_EQ(box->text(), QString::fromLatin1(t.keys)) << "shown as typed";
    }
    // The hemispheres of the place clicked.
    const double north = editor->cmbLatitude->currentIndex() == 1 ? -1 : 1;
    const double east = editor->cmbLongitude->currentIndex() == 1 ? -1 : 1;
    QTest::mouseClick(editor->btnOk, Qt::LeftButton);
    if (!*c.said) {
      EXPECT_EQ(w->MarkerEditor(), nullptr) << "taken";
      EXPECT_TRUE(rig.boxes.messages.empty());
      ASSERT_EQ(m.Markers().size(), markers + 1);
      const TTrackPoint &made = *m.Markers().back();
      if (c.style == csUTM) {
        EXPECT_NEAR(made.GridPos().East, 512345.5, 1e-6);
        EXPECT_NEAR(made.GridPos().North, 6262345.25, 1e-6);
      } else {
        TLLRec ll;
        DegMinToLatLong(ll, made.GeoPos());
        EXPECT_NEAR(ll.Lat, north * (c.style == csDecimalDegrees ? 56.5 : 56.51), 1e-9);
        EXPECT_NEAR(ll.Lon, east * 3.25, 1e-9);
      }
      continue;
    }
    ASSERT_EQ(w->MarkerEditor(), editor) << "still open";
    ASSERT_EQ(rig.boxes.messages.size(), 1u);
    EXPECT_EQ(rig.boxes.messages[0].text, QString::fromUtf8(c.said));
    EXPECT_EQ(m.Markers().size(), markers) << "no marker added";
    EXPECT_TRUE((editor->*c.typed[0].box)->hasFocus()) << "the box named";
    EXPECT_EQ((editor->*c.typed[0].box)->text(), QString::fromLatin1(c.typed[0].keys)) << "showing what was typed";
    EXPECT_EQ(testing_support::LayoutFaults(editor), std::vector<std::string>{});
    QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
    EXPECT_EQ(w->MarkerEditor(), nullptr);
  }
}

// A grid zone typed at Ok that names none (empty, beyond 1..60, a band
// letter that is none) is refused by name with the box focused; a zone
// that is one is taken as typed.
TEST(MarkerEditor, OkRefusesAZoneThatNamesNone) {
  struct Case {
    const char *keys;
    const char *said;
  };
  const Case cases[] = {
      {"", "Zone needs a zone number and band letter, such as 30U."},
      {"99Z", "Zone: \"99Z\" is not a UTM zone (1 to 60 and a band letter C to X)."},
      {"0U", "Zone: \"0U\" is not a UTM zone (1 to 60 and a band letter C to X)."},
      {"30O", "Zone: \"30O\" is not a UTM zone (1 to 60 and a band letter C to X)."},
      {"U", "Zone: \"U\" is not a UTM zone (1 to 60 and a band letter C to X)."},
      {"31U", ""},
  };
  MarkerRig rig;
  auto w = rig.Window();
  w->MutableSettings().CoordinateSystem = uint8_t(csUTM);
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    rig.boxes.messages.clear();
    w->SetLastMouseDown(TPoint{100, 100});
    w->Addmarker1Click(true);
    TfrmPopupKorNavMarker *editor = w->MarkerEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->edtZone->isVisible());
    testing_support::TypeOver(editor->edtZone, QString::fromLatin1(c.keys));
    if (!*c.keys) QTest::keyClick(editor->edtZone, Qt::Key_Backspace);
    ASSERT_EQ(editor->edtZone->text(), QString::fromLatin1(c.keys));
    QTest::mouseClick(editor->btnOk, Qt::LeftButton);
    if (!*c.said) {
      EXPECT_EQ(w->MarkerEditor(), nullptr) << "taken";
      ASSERT_EQ(m.Markers().size(), 1u);
      EXPECT_EQ(m.Markers()[0]->GridPos().Zone, 31);
      EXPECT_EQ(m.Markers()[0]->GridPos().Band, 'U');
      continue;
    }
    ASSERT_EQ(w->MarkerEditor(), editor) << "still open";
    ASSERT_EQ(rig.boxes.messages.size(), 1u);
    EXPECT_EQ(rig.boxes.messages[0].text, QString::fromUtf8(c.said));
    EXPECT_TRUE(m.Markers().empty());
    EXPECT_TRUE(editor->edtZone->hasFocus()) << "the box named";
    QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
  }
}

TEST(KorNavTargets, EnterKeepsAndEscapeRestoresATypedComment) {
  MarkerRig rig;
  auto w = rig.Window(true);
  TTrackPointManager &m = w->ChartTrackerDisplay()->Manager();
  AddThroughEditor(*w, {100, 100}, "contact");
  w->DockTargetsPanel(true);
  w->RefreshTargetsGrid();
  QTableWidget *grid = w->grTargets();
  ASSERT_NE(grid->item(0, 1), nullptr);
  const auto type = [&](const QString &text, Qt::Key end) {
    const QRect cell = grid->visualItemRect(grid->item(0, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    auto *editor = grid->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, end);
    QCoreApplication::processEvents(); // Enter commits once the edit has seen it
    // Either way the comment is read-only again, with whole rows selected.
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers) << text.toStdString();
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows) << text.toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed editor
  };
  type("wreck", Qt::Key_Escape);
  EXPECT_EQ(grid->item(0, 1)->text(), "contact");
  EXPECT_EQ(m.Markers()[0]->TextLines(), std::vector<std::string>{"contact"});
  type("wreck", Qt::Key_Return);
  EXPECT_EQ(grid->item(0, 1)->text(), "wreck");
  EXPECT_EQ(m.Markers()[0]->TextLines(), std::vector<std::string>{"wreck"});
  type("wreck", Qt::Key_Return); // unchanged text
}

TEST(KorNavMarkers, ASonarDoubleClickOpensTheEditorAtTheSonarInItsZone) {
  MarkerRig rig;
  auto w = rig.Window();
  w->MutableSettings().CoordinateSystem = csUTM;
  const TChartDisplay &chart = *w->ChartTrackerDisplay();
  // The sonar's contact lies over the line from the chart's zone.
  const TUTMZoneRec chartZone = chart.ChartZone();
  const TLLRec contact{50.5, (chartZone.Zone - 30) * 6.0 + 0.2, 0};
  const TUTMZoneRec sonarZone = UTMZoneOf(contact);
  ASSERT_NE(sonarZone.Zone, chartZone.Zone);
  TENRec want;
  LatLongToUTMInZone(want, contact, chart.ChartEllipsoid(), sonarZone);
  const QPoint sonarWindow(40, 50);
  w->SonarDoubleClick = [&] { return std::make_optional(std::make_pair(contact, sonarWindow)); };

  // The main window puts the sonar's position on the chart.
  w->ShowPositionOnChart(contact.Lat, contact.Lon, true);
  TfrmPopupKorNavMarker *editor = w->MarkerEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->SonarFlag);
  EXPECT_EQ(editor->pos(), sonarWindow);
  const double tolerance = 2 * chart.YRes() + 1;
  EXPECT_NEAR(editor->edtEasting->text().toDouble(), want.East, tolerance);
  EXPECT_NEAR(editor->edtNorthing->text().toDouble(), want.North, tolerance);
  EXPECT_EQ(editor->edtZone->text(), QString::number(sonarZone.Zone) + QChar::fromLatin1(sonarZone.Band));
  QTest::mouseClick(editor->btnOk, Qt::LeftButton);
  const TTrackPointManager &m = chart.Manager();
  ASSERT_EQ(m.Markers().size(), 1u);
  const TENRec &made = m.Markers()[0]->GridPos();
  EXPECT_EQ(made.Zone, sonarZone.Zone);
  EXPECT_NEAR(made.East, want.East, tolerance);
  EXPECT_NEAR(made.North, want.North, tolerance);
}

TEST(KorNavServices, AFreshWindowsChartScaleIsInTheHeadsUnits) {
  // A new install's head shows feet; the chart's stored measurement
  // system (metres by default) does not outvote it.
  MarkerRig rig;
  auto w = rig.Window();
  ASSERT_TRUE(w->ConKorNav1()->ImperialUnits());
  EXPECT_EQ(w->ChartTrackerDisplay()->MeasurementSystem(), ruFeet);
  w->SetUnitsImperial(false);
  EXPECT_EQ(w->ChartTrackerDisplay()->MeasurementSystem(), ruMetres);
}

// A marker typed in degrees far from the zone of the chart clicked (20T)
// is kept in its own zone (24T), as a target is: a chart of that zone draws
// it where PROJ puts the position, within a pixel.
TEST(KorNavMarkers, AMarkerTypedFarFromTheClickedZoneIsDrawnOnAChartOfItsOwnZone) {
  MarkerRig rig;
  const double lat = 41.950743, lon = -39.134185;
  const testing_support::ProjUtm zone20(20), zone24(24);
  ASSERT_TRUE(zone20.Ok() && zone24.Ok());
  const auto clicked = zone20.Grid(44.0, -63.0), own = zone24.Grid(lat, lon);
  rig.WriteChart("Halifax", std::round(clicked[0]) - 200, std::round(clicked[1]) + 150, 20, "T");
  rig.WriteChart("Offshore", std::round(own[0]) - 200, std::round(own[1]) + 150, 24, "T");
  auto w = rig.Window();
  w->MutableSettings().CoordinateSystem = csDecimalDegrees;
  testing_support::PickIn(w->cbCharts(), "Halifax");
  TChartDisplay &chart = *w->ChartTrackerDisplay();
  ASSERT_EQ(chart.ChartZone().Zone, 20);

  w->SetLastMouseDown(TPoint{120, 90});
  w->Addmarker1Click(true);
  TfrmPopupKorNavMarker *editor = w->MarkerEditor();
  ASSERT_NE(editor, nullptr);
  const auto type = [](QWidget *box, const QString &text) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
  };
  type(editor->edtEasting, "41.950743");
  type(editor->edtNorthing, "39.134185");
  testing_support::PickIn(editor->cmbLatitude, "N");
  testing_support::PickIn(editor->cmbLongitude, "W");
  QTest::mouseClick(editor->btnOk, Qt::LeftButton);
  ASSERT_EQ(w->MarkerEditor(), nullptr) << "taken";
  TTrackPointManager &m = chart.Manager();
  ASSERT_EQ(m.Markers().size(), 1u);
  const TTrackPoint &marker = *m.Markers()[0];
  EXPECT_TRUE(IsValidGridPosition(marker.GridPos())) << marker.GridPos().East;
  EXPECT_EQ(marker.GridPos().Zone, 24);

  testing_support::PickIn(w->cbCharts(), "Offshore");
  ASSERT_EQ(chart.ChartZone().Zone, 24);
  chart.RedrawAll();
  TPoint expected, drawn;
  ASSERT_TRUE(chart.MapToScreen(TENRec{own[0], own[1], 0, 'T', 24}, expected));
  ASSERT_TRUE(chart.MapToScreen(chart.MarkerOnChart(marker), drawn));
  EXPECT_LE(std::abs(drawn.X - expected.X), 1);
  EXPECT_LE(std::abs(drawn.Y - expected.Y), 1);
  // The symbol is on the marker layer around that pixel.
  const QImage layer = chart.LayerPicture(5).convertToFormat(QImage::Format_ARGB32);
  int around = 0;
  for (int y = expected.Y - 6; y <= expected.Y + 6; ++y)
    for (int x = expected.X - 6; x <= expected.X + 6; ++x)
      around += layer.rect().contains(x, y) && qAlpha(layer.pixel(x, y)) != 0;
  EXPECT_GT(around, 0) << "the marker drawn";
}

TEST(KorNavMarkers, AMarkerInDegreesLandsWhereTheChartWasClicked) {
  // The ship-relative chart's figures lie far to the side of its zone's
  // middle: in degrees they belong to the next zone, but the marker stays
  // in the chart's.
  MarkerRig rig;
  auto w = rig.Window();
  w->MutableSettings().CoordinateSystem = csDecimalDegrees;
  const TChartDisplay &chart = *w->ChartTrackerDisplay();
  const TPoint at{300, 200};
  const TENRec want = chart.ScreenToMapInZone(at, false, chart.ChartZone());
  TLLRec ll;
  UTMToLatLong(ll, want, chart.ChartEllipsoid());
  ASSERT_NE(UTMZoneOf(ll).Zone, chart.ChartZone().Zone) << "the case needs a position beside its zone";
  AddThroughEditor(*w, {at.X, at.Y}, "here");
  const TTrackPointManager &m = chart.Manager();
  ASSERT_EQ(m.Markers().size(), 1u);
  const TENRec &made = m.Markers()[0]->GridPos();
  EXPECT_EQ(made.Zone, chart.ChartZone().Zone);
  // Coordinates left alone are not rounded to their texts.
  EXPECT_NEAR(made.East, want.East, 1e-6);
  EXPECT_NEAR(made.North, want.North, 1e-6);

  // A latitude typed moves it by as much on the chart.
  w->SetSelectedMarker(int64_t(m.Markers()[0]->Id()));
  w->Editmarker1Click();
  TfrmPopupKorNavMarker *editor = w->MarkerEditor();
  ASSERT_NE(editor, nullptr);
  const double lat = editor->edtEasting->text().toDouble() + 0.001;
  editor->edtEasting->selectAll();
  QTest::keyClicks(editor->edtEasting, QString::number(lat, 'f', 5));
  QTest::mouseClick(editor->btnOk, Qt::LeftButton);
  const TENRec moved = m.Markers()[0]->GridPosInZone(chart.ChartZone(), chart.ChartEllipsoid());
  EXPECT_NEAR(moved.North - want.North, (ll.Lat < 0 ? -1 : 1) * 110.6, 2.0);
  EXPECT_NEAR(moved.East, want.East, 2.0);
}
