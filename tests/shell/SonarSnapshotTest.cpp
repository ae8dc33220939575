// The sonar-only snapshot: the square cut by display mode and turned to
// north, world files (a table of positions), and the main window's
// snapshot of a sonar window against golden BMP, TIFF and world files;
// one snapshot per sonar window; the navigation window's part.

#include "shell/SonarSnapshot.h"
#include "ShellFixtures.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "logging/Geodesy.h"
#include "logging/Logger.h"
#include "shell/DrosnaMainForm.h"
#include "shell/WindowClasses.h"
#include "sonar/node/ConSonar.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/SonarForm.h"

#include <QDockWidget>
#include <QFile>
#include <filesystem>
#include <gtest/gtest.h>

using namespace shell_test;
namespace fs = std::filesystem;

extern const char *const DrosnaSourceDir;

namespace {

const QRgb kGrey = qRgb(100, 100, 100), kFirst = qRgb(255, 0, 255), kLast = qRgb(255, 255, 255),
           kBlue = qRgb(0, 0, 255), kGreen = qRgb(0, 255, 0), kYellow = qRgb(255, 255, 0), kCyan = qRgb(0, 255, 255);

// A 20 x 12 picture: its first and last pixels marked, and each corner
// sample of the display modes in a colour of its own.
QImage ModePicture(int w = 20, int h = 12) {
  QImage p(w, h, QImage::Format_RGB32);
  p.fill(kGrey);
  p.setPixel(w - 5, h - 5, kBlue);
  p.setPixel(5, h - 5, kGreen);
  p.setPixel(w - 5, 5, kYellow);
  p.setPixel(1, 1, kCyan);
  p.setPixel(0, 0, kFirst);
  p.setPixel(w - 1, h - 1, kLast);
  return p;
}

std::string SonarSnapRead(const std::string &path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

} // namespace

TEST(SonarSnapshot, TheSquareIsCutByDisplayModeAroundTheSonar) {
  const QImage p = ModePicture();
  const QPoint origin(4, 3);
  struct Case {
    TDisplayModes mode;
    const QPoint *origin;
    QPoint at; // where the picture's first pixel lands in the 40 x 40 square
    QRgb background;
  } cases[] = {
      {dmLeft, nullptr, {20, 14}, kBlue}, {dmDown, nullptr, {10, 20}, kBlue},     {dmRight, nullptr, {0, 14}, kGreen},
      {dmUp, nullptr, {10, 8}, kYellow},  {dmCentre, nullptr, {10, 14}, kYellow}, {dmFree, &origin, {16, 17}, kCyan},
  };
  for (const Case &c : cases) {
    const QImage sq = CutSonarSquare(p, 40, c.mode, c.origin);
    ASSERT_EQ(sq.size(), QSize(40, 40));
    EXPECT_EQ(sq.pixel(c.at), kFirst) << int(c.mode);
    EXPECT_EQ(sq.pixel(c.at + QPoint(19, 11)), kLast) << int(c.mode);
    EXPECT_EQ(sq.pixel(39, 0), c.background) << int(c.mode);
  }
  // Free without the overlay: the whole picture stretched.
  const QImage stretched = CutSonarSquare(p, 40, dmFree);
  EXPECT_EQ(stretched.pixel(0, 0), kFirst);
  EXPECT_EQ(stretched.pixel(39, 39), kLast);
  // Wider than the square: cut the same on both sides.
  const QImage wide = ModePicture(60, 12);
  const QImage cut = CutSonarSquare(wide, 40, dmCentre);
  EXPECT_EQ(cut.pixel(0, 14), wide.pixel(10, 0));
  EXPECT_EQ(cut.pixel(39, 25), wide.pixel(49, 11));

  // A multibeam fan: centred across, above the centre line or, flipped,
  // below it; the background 5 in from its top right.
  EXPECT_EQ(CutMultibeamSquare(p, 40, false).pixel(10, 8), kFirst);
  EXPECT_EQ(CutMultibeamSquare(p, 40, true).pixel(10, 20), kFirst);
  EXPECT_EQ(CutMultibeamSquare(p, 40, true).pixel(39, 0), kYellow);
}

TEST(SonarSnapshot, TurningLeavesTheCornersInTheColourOfPixel5x5) {
  QImage sq(40, 40, QImage::Format_RGB32);
  sq.fill(kGrey);
  sq.setPixel(5, 5, kBlue);
  for (int y = 19; y <= 21; ++y)
    for (int x = 29; x <= 31; ++x) sq.setPixel(x, y, kFirst); // right of the centre
  const QImage quarter = TurnSonarSquare(sq, 90);
  EXPECT_EQ(quarter.pixel(20, 30), kFirst) << "clockwise: right becomes below";
  EXPECT_EQ(quarter.pixel(30, 20), kGrey);
  const QImage eighth = TurnSonarSquare(sq, 45);
  EXPECT_EQ(eighth.pixel(0, 0), kBlue);
  EXPECT_EQ(eighth.pixel(39, 39), kBlue);
  EXPECT_EQ(eighth.pixel(20, 20), kGrey);
}

// The upper-left corner lies west and north of the sonar by the range, in
// both hemispheres; the ship's position takes the installation offsets.
TEST(SonarSnapshot, WorldFilesPlaceTheSquaresCorner) {
  TSonarGeoref r;
  r.PixelSize = 0.05;
  r.Range = 5;
  r.Position = {0, 3, 0};
  r.HavePosition = true;
  r.Ellipsoid = WorldwideEllipsoid;
  r.GridOutput = true;
  EXPECT_EQ(SonarWorldFile(r).Lines, (std::array<std::string, 6>{"0.05000000", "0.00000000", "0.00000000",
                                                                 "-0.05000000", "499995.00000000", "5.00000000"}));
  r.ShipPosition = true;
  r.Offset = {250, -150};
  EXPECT_EQ(SonarWorldFile(r).Lines[4], "499997.50000000");
  EXPECT_EQ(SonarWorldFile(r).Lines[5], "3.50000000");
  r.ShipPosition = false;

  // South of the equator the corner is still north of the sonar.
  r.Position = {-33, 151, 0};
  TENRec centre;
  LatLongToUTM(centre, r.Position, WorldwideEllipsoid);
  const TWorldFileRecord south = SonarWorldFile(r);
  EXPECT_NEAR(std::stod(south.Lines[4]), centre.East - 5, 1e-6);
  EXPECT_NEAR(std::stod(south.Lines[5]), centre.North + 5, 1e-6);

  // Without grid output: longitude and latitude of the corner.
  r.GridOutput = false;
  r.Position = {0, 3, 0};
  const TWorldFileRecord geo = SonarWorldFile(r);
  EXPECT_NEAR(std::stod(geo.Lines[4]), 3 - 5 / 111319.5, 1e-6);
  EXPECT_NEAR(std::stod(geo.Lines[5]), 5 / 110574.0, 1e-6);

  r.HavePosition = false;
  EXPECT_FALSE(SonarWorldFile(r).Filled());
}

namespace {

// A navigation window as the snapshot sees it.
class FakeNavTargets : public QWidget, public TNavSnapshotTarget {
public:
  FakeNavTargets() { setObjectName(QStringLiteral("baKorNavForm")); }
  void AddSonarTarget(const TSonarTargetRec &rec, int unit, bool rotate, bool outline, bool data, bool toChart,
                      const QImage &picture, double angle, double value1, double value2) override {
    (void)rotate, (void)outline, (void)data, (void)toChart, (void)angle;
    targets.push_back({rec, unit, picture.size(), value1, value2});
  }
  void SetLastTargetNote(const std::string &text) override { notes.push_back(text); }
  void DeleteLastTarget() override { ++deleted; }
  struct Target {
    TSonarTargetRec rec;
    int unit;
    QSize picture;
    double value1, value2;
  };
  std::vector<Target> targets;
  std::vector<std::string> notes;
  int deleted = 0;
};

// The program with the sample log replayed into its sonar window, which is
// taken out of its dock to a fixed size so that its picture does not
// depend on the main window's layout.
struct SonarSnapRig {
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  std::unique_ptr<TDrosnaMainForm> main;
  TbaSonarForm *sonar = nullptr;
  std::string folder;

  explicit SonarSnapRig(const QStringList &arguments = {}) {
    RegisterWindowClasses(classes, *data.dm);
    data.dm->AppReg()->WriteBool("\\", "firstRun", false);
    main = std::make_unique<TDrosnaMainForm>(*data.dm, classes, arguments);
    main->resize(1000, 700);
    main->show();
    TLogger &logger = *data.dm->Logger();
    logger.SetExternalSteps(true);
    logger.ReplayFile(std::string(DrosnaSourceDir) + "/resources/samples/ScanningSonar.V4LOG");
    while (logger.NextStepInterval() >= 0) logger.ReplayStep();
    // The replay brings the log's settings: sonar-only snapshots from here.
    data.dm->AppReg()->WriteBool("\\", "ScrnCapSonarOnly", true);
    for (QDockWidget *d : main->AppDocks())
      if (auto *f = qobject_cast<TbaSonarForm *>(TBasicAppForm::FormOf(d))) sonar = f;
    folder = data.home + "/snaps";
    fs::create_directories(folder);
    data.dm->ConGlobals1()->SetSnapshotPath(folder);
  }
  ~SonarSnapRig() {
    delete sonar;
    data.dm->Logger()->CloseReplayForm();
    main.reset();
  }
  void Detach(TbaSonarForm *form, int size) {
    form->setParent(nullptr);
    form->SetOverlayDisplay(false);
    form->resize(size, size);
    form->show();
    QCoreApplication::processEvents();
  }
};

// Compares the file with its golden copy; DROSNA_WRITE_GOLDEN=1 writes it.
void ExpectGolden(const std::string &file, const std::string &golden) {
  const std::string path = std::string(DrosnaSourceDir) + "/tests/shell/golden/" + golden;
  if (qEnvironmentVariableIsSet("DROSNA_WRITE_GOLDEN")) fs::copy_file(file, path, fs::copy_options::overwrite_existing);
  const std::string want = SonarSnapRead(path), got = SonarSnapRead(file);
  ASSERT_FALSE(want.empty()) << path;
  EXPECT_EQ(got.size(), want.size()) << golden;
  EXPECT_TRUE(got == want) << golden << " differs from its golden copy";
}

} // namespace

TEST(SonarSnapshot, TheSonarWindowsPictureMatchesItsGoldenFiles) {
  SonarSnapRig rig;
  ASSERT_NE(rig.sonar, nullptr);
  TbaSonarForm &sonar = *rig.sonar;
  rig.Detach(&sonar, 240);
  TSonPlot &plot = *sonar.SonPlotter();
  ASSERT_TRUE(plot.RangeRingsOn());
  plot.UseFixedGPS = true;
  plot.FixedPosition = {50.5, -1.25, 0};
  plot.ScrnCapRotateSonar = true;
  plot.AlignedToHeading = false;
  TConGlobals &g = *rig.data.dm->ConGlobals1();
  g.SetLLtoEN(true);
  g.SetIsUTM(true);
  // The window names its snapshots after its head (when its head's values
  // come, and when it is activated).
  sonar.SonClientParams(sonar.SonClient(), sonar.SonClient()->Node());
  EXPECT_EQ(rig.main->SnapshotSuffix().substr(0, 3), "(N2");
  // The fake stands in for the replayed application's own navigation
  // window, which the snapshot would otherwise find first.
  for (QWidget *w : QApplication::allWidgets())
    if (w->objectName() == QStringLiteral("baKorNavForm")) w->setObjectName(QStringLiteral("baKorNavFormAside"));
  FakeNavTargets nav;

  // The operator names the files: BMP, then TIF, each with its world file.
  for (const char *name : {"sonar.BMP", "sonar.TIF"}) {
    platform::SetFileHandler([&](const platform::FileRequest &r, QString &chosen) {
      EXPECT_TRUE(r.fileName.endsWith(QString::fromStdString(rig.main->SnapshotSuffix()))) << r.fileName.toStdString();
      chosen = QString::fromStdString(rig.folder + "/" + name);
      return true;
    });
    EXPECT_EQ(rig.main->SaveSnapshot(), rig.folder + "/" + name);
  }
  platform::SetFileHandler({});
  const QImage bmp(QString::fromStdString(rig.folder + "/sonar.BMP"));
  EXPECT_EQ(bmp.size(), QSize(2 * plot.Radius(), 2 * plot.Radius()));
  ExpectGolden(rig.folder + "/sonar.BMP", "SonarSnapshot.BMP");
  ExpectGolden(rig.folder + "/sonar.bpw", "SonarSnapshot.bpw");
  ExpectGolden(rig.folder + "/sonar.TIF", "SonarSnapshot.TIF");
  EXPECT_EQ(SonarSnapRead(rig.folder + "/sonar.tfw"), SonarSnapRead(rig.folder + "/sonar.bpw"));
  // The plot got its furniture back.
  EXPECT_TRUE(plot.RangeRingsOn());
  EXPECT_TRUE(plot.RangeLabelsOn());

  // The navigation window got each picture as a target and its file name.
  ASSERT_EQ(nav.targets.size(), 2u);
  EXPECT_EQ(nav.targets[0].rec.Position, plot.FixedPosition);
  EXPECT_EQ(nav.targets[0].unit, -1);
  EXPECT_EQ(nav.targets[0].picture, bmp.size());
  EXPECT_EQ(nav.notes, (std::vector<std::string>{rig.folder + "/sonar.BMP", rig.folder + "/sonar.TIF"}));
  // A cancelled snapshot takes its target away again and writes nothing.
  platform::SetFileHandler([](const platform::FileRequest &, QString &) { return false; });
  EXPECT_EQ(rig.main->SaveSnapshot(), "");
  platform::SetFileHandler({});
  EXPECT_EQ(nav.deleted, 1);

  // With the overlay display on, the picture comes from the overlay: the
  // same sonar picture, the right way up (its insets sit in the corners).
  const QImage plain = rig.main->ComposeSonarPicture();
  sonar.SetOverlayDisplay(true);
  const QImage overlaid = rig.main->ComposeSonarPicture();
  sonar.SetOverlayDisplay(false);
  ASSERT_EQ(overlaid.size(), plain.size());
  const int r = plain.width() / 2;
  int differing = 0;
  for (int y = r / 2; y < r + r / 2; ++y)
    for (int x = r / 2; x < r + r / 2; ++x) differing += overlaid.pixel(x, y) != plain.pixel(x, y);
  EXPECT_EQ(differing, 0);

  // Without a position the picture has no world file.
  plot.UseFixedGPS = false;
  rig.main->ToggleQuickPrint();
  const std::string quick = rig.main->SaveSnapshot();
  EXPECT_TRUE(fs::exists(quick));
  EXPECT_FALSE(fs::exists(fs::path(quick).replace_extension(".bpw")));
}

// With "ScrnCapMultiSonar" each sonar window is made active in turn and
// snapped once.
TEST(SonarSnapshot, OneSnapshotForEachSonarWindow) {
  SonarSnapRig rig;
  ASSERT_NE(rig.sonar, nullptr);
  rig.Detach(rig.sonar, 200);
  TAppFormArgs args;
  args.name = "Second";
  args.regPath = "Apps\\Test\\Second";
  args.settings = rig.data.dm->AppReg();
  std::unique_ptr<TBasicAppForm> second(rig.classes.FormClass(atSonar)(args));
  second->SetAppClass(atSonar);
  second->resize(160, 160);
  second->show();
  rig.main->AppList().Add(second.get());
  rig.data.dm->AppReg()->WriteBool("\\", "ScrnCapMultiSonar", true);
  rig.main->ToggleQuickPrint();
  rig.main->SnapshotCommand();
  std::vector<QSize> sizes;
  for (const auto &e : fs::directory_iterator(rig.folder))
    sizes.push_back(QImage(QString::fromStdString(e.path().string())).size());
  ASSERT_EQ(sizes.size(), 2u);
  const int r1 = rig.sonar->SonPlotter()->Radius(),
            r2 = static_cast<TbaSonarForm *>(second.get())->SonPlotter()->Radius();
  EXPECT_NE(r1, r2);
  std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
  EXPECT_EQ(sizes[0].width(), 2 * std::min(r1, r2));
  EXPECT_EQ(sizes[1].width(), 2 * std::max(r1, r2));
}

// In a vehicle mode a snapshot without a name is the whole main window,
// even with sonar-only snapshots on; a target's snapshot (a name) is the
// sonar's, named by the base name and the next number.
TEST(SonarSnapshot, VehicleModesSnapTheWindowUnlessATargetIsNamed) {
  SonarSnapRig rig({"/ZKW"});
  ASSERT_TRUE(rig.main->VehicleMode());
  ASSERT_NE(rig.sonar, nullptr);
  rig.Detach(rig.sonar, 200);
  rig.main->ToggleQuickPrint();
  QCoreApplication::processEvents();
  const QSize window = rig.main->grab().size();
  EXPECT_EQ(QImage(QString::fromStdString(rig.main->SaveSnapshot())).size(), window);
  TConGlobals &g = *rig.data.dm->ConGlobals1();
  g.SetSnapshotBaseName("Target");
  g.SetAutoSnapMode(1);
  QFile(QString::fromStdString(rig.folder + "/Target4.BMP")).open(QIODevice::WriteOnly);
  const std::string named = rig.main->SaveSnapshot("Wreck");
  EXPECT_EQ(named, rig.folder + "/Target5.BMP");
  const int side = 2 * rig.sonar->SonPlotter()->Radius();
  EXPECT_EQ(QImage(QString::fromStdString(named)).size(), QSize(side, side));
}

// A multibeam plot: the square is twice the overlay's radius, the world
// file's pixel the overlay's range over its radius.
TEST(SonarSnapshot, AMultibeamPictureComesFromItsOverlay) {
  SonarSnapRig rig;
  ASSERT_NE(rig.sonar, nullptr);
  rig.Detach(rig.sonar, 200);
  TSonPlot &plot = *rig.sonar->SonPlotter();
  plot.SetMultibeam(true);
  plot.UseFixedGPS = true;
  plot.FixedPosition = {0, 3, 0};
  TConGlobals &g = *rig.data.dm->ConGlobals1();
  g.SetLLtoEN(true);
  g.SetIsUTM(true);
  const TSonarPlotterOverlay &overlay = *rig.sonar->SonarPlotterOverlay();
  ASSERT_GT(overlay.PlotRadius(), 0);
  const int side = 2 * overlay.PlotRadius();
  EXPECT_EQ(rig.main->ComposeSonarPicture().size(), QSize(side, side));
  EXPECT_TRUE(plot.RangeRingsOn());
  const TWorldFileRecord world = rig.main->WorldFileFor();
  EXPECT_NEAR(std::stod(world.Lines[0]), overlay.PlotRange() / overlay.PlotRadius() / 10, 1e-8);
  EXPECT_NEAR(std::stod(world.Lines[4]), 500000 - plot.Range() / 10.0, 1e-6);
}
