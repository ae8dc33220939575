// The chart display: chart definitions, view, input and its layers.

#include "positioning/charts/ChartDisplay.h"

#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/NavGeometry.h"
#include "platform/Memory.h"
#include "positioning/charts/ChartRaster.h"

#include "ProjUtm.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <tuple>

namespace chart_display_test {

using testing_support::TempDir;

constexpr const char *kRoot = "\\SOFTWARE\\Brekkanso\\Drosna\\Charts";

// A chart display on a settings file of its own, 600 x 400 pixels, and
// charts defined under one root.
struct ChartRig {
  testing_support::TempRegistry file;
  TRegistryCtrl reg;
  std::string dir = TempDir();
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  std::unique_ptr<TChartDisplay> chart;

  explicit ChartRig(int width = 600, int height = 400) {
    reg.SetRegistry(file.registry);
    chart = std::make_unique<TChartDisplay>(nullptr, file.registry);
    chart->resize(width, height);
    chart->ChartRoots = {kRoot};
    chart->ChartRootKey = platform::RegRoot::CurrentUser;
  }

  std::string Picture(int w, int h, const std::string &name = "chart.png") {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(200, 220, 240));
    const std::string path = dir + "/" + name;
    image.save(QString::fromStdString(path));
    return path;
  }

  // A definition; sizes of 0 are left out.
  void Define(const std::string &name, const std::string &picture, double originX, double originY, double sizeX,
              double sizeY, const std::string &root = kRoot) {
    const std::string key = root + "\\" + name;
    reg.WriteString(key, "BmpPath", picture);
    reg.WriteInteger(key, "Ellipsoid", 9);
    reg.WriteFloat(key, "OriginX", originX);
    reg.WriteFloat(key, "OriginY", originY);
    reg.WriteString(key, "ZoneP", "V");
    reg.WriteInteger(key, "ZoneM", 30);
    if (sizeX > 0) reg.WriteFloat(key, "SizeX", sizeX);
    if (sizeY > 0) reg.WriteFloat(key, "SizeY", sizeY);
  }

  // A chart of 1 m a pixel filling the view.
  void OneMetrePerPixel(int w = 600, int h = 400) {
    Define("Survey", Picture(w, h), 560000, 6330000, w, h);
    ASSERT_TRUE(chart->LoadChart("Survey"));
  }
};

TENRec Grid(double e, double n) { return TENRec{e, n, 0, 'V', 30}; }

std::unique_ptr<TTrackPoint> Fix(double e, double n) {
  auto p = std::make_unique<TTrackPoint>();
  p->SetGridPosition(Grid(e, n));
  return p;
}

// --- Chart definitions ---

TEST(ChartDefinitions, LoadingPlacesThePicture) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  EXPECT_EQ(rig.chart->ChartRect(), (TRect{0, 0, 600, 400}));
  EXPECT_DOUBLE_EQ(rig.chart->XRes(), 1);
  EXPECT_EQ(rig.chart->ChartZone().Band, 'V');
  EXPECT_EQ(rig.globals.ChartUTMZoneLetter(), 'V') << "the chart zone reaches the global state";
  EXPECT_EQ(rig.reg.ReadString(kRoot, "CurrentChart", ""), "Survey");
  EXPECT_EQ(rig.chart->GetCurrentChartName(), "Survey");
  // ShowMap shows the picture; off, the background colour.
  rig.chart->SetPPIBackgroundColour(0xFF7F7F7Fu);
  EXPECT_EQ(rig.chart->Bitmap().pixel(5, 5), 0xFF7F7F7Fu);
  rig.chart->SetShowMap(true);
  EXPECT_EQ(rig.chart->Bitmap().pixel(5, 5), qRgb(200, 220, 240));
  // No root key: nothing.
  rig.chart->ChartRootKey = platform::RegRoot::None;
  EXPECT_FALSE(rig.chart->LoadChart("Survey"));
}

TEST(ChartDefinitions, AStalePathFindsThePictureInTheChartsFolder) {
  ChartRig rig;
  const std::string home = TempDir();
  testing_support::ScopedEnv env("DROSNA_HOME", home);
  QDir().mkpath(QString::fromStdString(home + "/Charts"));
  rig.Picture(60, 40, "harbour.png");
  QFile::rename(QString::fromStdString(rig.dir + "/harbour.png"), QString::fromStdString(home + "/Charts/harbour.png"));
  rig.Define("Harbour", "C:\\Old\\Place\\harbour.png", 1000, 2000, 60, 40);
  EXPECT_TRUE(rig.chart->LoadChart("Harbour"));
  EXPECT_EQ(rig.chart->ChartPath(), home + "/Charts/harbour.png");
}

TEST(ChartDefinitions, MissingValuesKeepThePreviousChartsAndIsBSBFallsBack) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  // A BSB chart: skew about its reference point.
  rig.Define("Bsb", rig.Picture(600, 400, "b.png"), 560000, 6330000, 600, 400);
  rig.reg.WriteBool(std::string(kRoot) + "\\Bsb", "IsBSB", true);
  rig.reg.WriteFloat(std::string(kRoot) + "\\Bsb", "SkewAngle", 2);
  for (const char *v : {"Lat", "Lon", "XRes", "YRes"}) rig.reg.WriteFloat(std::string(kRoot) + "\\Bsb\\BSB", v, 1);
  rig.reg.WriteInteger(std::string(kRoot) + "\\Bsb\\BSB", "xRef", 0);
  EXPECT_FALSE(rig.chart->LoadChart("Bsb")) << "yRef is missing";
  EXPECT_NE(rig.chart->LastChartError().find("yRef"), std::string::npos);
  EXPECT_FALSE(rig.chart->Transform().IsBSB);
  rig.reg.WriteInteger(std::string(kRoot) + "\\Bsb\\BSB", "yRef", 0);
  EXPECT_TRUE(rig.chart->LoadChart("Bsb"));
  EXPECT_TRUE(rig.chart->Transform().IsBSB);
  EXPECT_EQ(rig.chart->Transform().SkewAngle, 2);
  // A chart without "IsBSB" or "SkewAngle", with "SizeX" only.
  const std::string key = std::string(kRoot) + "\\Partial";
  rig.reg.WriteString(key, "BmpPath", rig.Picture(300, 400, "p.png"));
  rig.reg.WriteFloat(key, "SizeX", 900);
  rig.reg.WriteInteger(key, "OriginX", 7); // not a double: ignored
  EXPECT_TRUE(rig.chart->LoadChart("Partial"));
  EXPECT_FALSE(rig.chart->Transform().IsBSB) << "skew turns about the origin again";
  EXPECT_EQ(rig.chart->Transform().SkewAngle, 2) << "kept";
  EXPECT_EQ(rig.chart->Transform().SizeX, 600) << "SizeX without SizeY keeps the size";
  EXPECT_EQ(rig.chart->Transform().OriginX, 560000);
  EXPECT_DOUBLE_EQ(rig.chart->XRes(), 2) << "600 m over a picture now 300 pixels wide";
}

TEST(ChartDefinitions, TheLaterRootWinsAndBothRemember) {
  ChartRig rig;
  const std::string second = "\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Job\\Charts";
  rig.chart->ChartRoots.push_back(second);
  rig.Define("Same", rig.Picture(60, 40, "a.png"), 100, 200, 60, 40);
  rig.Define("Same", rig.Picture(60, 40, "b.png"), 300, 400, 60, 40, second);
  EXPECT_TRUE(rig.chart->LoadChart("Same"));
  EXPECT_EQ(rig.chart->Transform().OriginX, 300);
  EXPECT_EQ(rig.reg.ReadString(kRoot, "CurrentChart", ""), "Same");
  EXPECT_EQ(rig.reg.ReadString(second, "CurrentChart", ""), "Same");
  EXPECT_FALSE(rig.chart->LoadChart("Nowhere"));
}

TEST(ChartDefinitions, AMissingPictureGivesThePlaceholderChart) {
  ChartRig rig;
  rig.Define("RelativeChart", rig.dir + "/RelativeChart.bmp", 0, 0, 10, 10);
  EXPECT_FALSE(rig.chart->LoadChart("RelativeChart"));
  EXPECT_TRUE(rig.chart->ChartLoaded());
  const TChartTransform &t = rig.chart->Transform();
  EXPECT_EQ(t.SizeX, 25);
  EXPECT_EQ(t.SizeY, 20);
  // Grid (0, 0) lies 12.5 m from the left and 10 m from the top.
  const TRect r = t.Rect;
  TPoint centre;
  ASSERT_TRUE(rig.chart->MapToScreen(Grid(0, 0), centre));
  EXPECT_NEAR(centre.X - r.Left, (r.Right - r.Left) * 12.5 / 25, 1);
  EXPECT_NEAR(centre.Y - r.Top, (r.Bottom - r.Top) * 10.0 / 20, 1);
  EXPECT_EQ(rig.chart->ChartZone().Band, 'N');
  rig.Define("Lost", rig.dir + "/lost.png", 0, 0, 10, 10);
  EXPECT_FALSE(rig.chart->LoadChart("Lost"));
  EXPECT_EQ(t.OriginX, 560000);
  EXPECT_EQ(t.SizeX, 1000);
  EXPECT_EQ(rig.chart->ChartZone().Band, 'V');
}

// A user who has opened the navigation window has its relative chart's
// picture in the data folder. The test above, run as the user would run
// the tests (this program, started with the user's data folder and
// settings store named), neither finds that picture nor touches the
// folder or the store.
TEST(ChartDefinitions, TheUsersDataFolderAndSettingsStayOutOfTheTests) {
  const QString user = QString::fromStdString(TempDir());
  ASSERT_TRUE(QDir().mkpath(user + "/home/Charts"));
  QImage picture(10, 10, QImage::Format_RGB32);
  picture.fill(Qt::white);
  ASSERT_TRUE(picture.save(user + "/home/Charts/RelativeChart.bmp"));
  const auto listing = [&] {
    QStringList all;
    QDirIterator it(user, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) all << it.next();
    all.sort();
    return all;
  };
  const QStringList before = listing();

  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {testing_support::kScratchVar, "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"}) env.remove(name);
  env.insert("DROSNA_HOME", user + "/home");
  env.insert("DROSNA_REGISTRY", user + "/registry.db");
  run.setProcessEnvironment(env);
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(QCoreApplication::applicationFilePath(),
            {"--gtest_filter=ChartDefinitions.AMissingPictureGivesThePlaceholderChart"});
  ASSERT_TRUE(run.waitForFinished(120000));
  const QString output = QString::fromLocal8Bit(run.readAll());
  EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
  EXPECT_EQ(listing(), before);
}

// A machine of that much memory, in place of this one.
struct ChartTestMemory : platform::Memory {
  int64_t bytes;
  explicit ChartTestMemory(int64_t b) : bytes(b) { platform::SetActiveMemory(this); }
  ~ChartTestMemory() override { platform::SetActiveMemory(nullptr); }
  int64_t PhysicalBytes() const override { return bytes; }
};

// A PNG file of a header alone, declaring that size.
std::string HeaderOnlyPng(const std::string &path, uint32_t width, uint32_t height) {
  const auto crc = [](const std::string &d) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char x : d) {
      c ^= x;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  const auto be = [](uint32_t v) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
    return out;
  };
  const auto chunk = [&](const std::string &type, const std::string &data) {
    return be(uint32_t(data.size())) + type + data + be(crc(type + data));
  };
  const std::string ihdr = be(width) + be(height) + std::string{8, 2, 0, 0, 0};
  testing_support::WriteFile(path, std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "") +
                                       chunk("IEND", ""));
  return path;
}

// Charts far larger than the picture reader's default allocation limit are
// ordinary and load whole; a picture this machine cannot hold is refused
// before its pixels are read, with the reason, and the placeholder shows.
TEST(ChartDefinitions, LargePicturesLoadAndOnesTheMachineCannotHoldAreRefused) {
  ChartRig rig;
  // The reader's limit is the same for every format: one that writes and
  // reads quickly serves.
  QImage image(8000, 5000, QImage::Format_RGB32); // 160 MB of pixels
  image.fill(QColor(200, 220, 240));
  const std::string path = rig.dir + "/large.bmp";
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
  image = QImage();
  rig.Define("Large", path, 560000, 6330000, 8000, 5000);
  rig.chart->SetShowMap(true);
  EXPECT_TRUE(rig.chart->LoadChart("Large"));
  EXPECT_EQ(rig.chart->LastChartError(), "");
  EXPECT_EQ(rig.chart->Bitmap().size(), QSize(8000, 5000));
  EXPECT_EQ(rig.chart->Bitmap().pixel(7999, 4999), qRgb(200, 220, 240));
  EXPECT_EQ(rig.chart->Transform().SizeX, 8000);
  {
    // On a machine of 1 GB the same picture is too large.
    const ChartTestMemory small(int64_t(1) << 30);
    EXPECT_FALSE(rig.chart->LoadChart("Large"));
    EXPECT_EQ(rig.chart->LastChartError(), "The chart picture is 8000 x 5000 pixels and needs 153 MB; this computer "
                                           "can hold chart pictures of at most 128 MB (an eighth of its memory).");
    EXPECT_EQ(rig.chart->Transform().SizeX, 1000) << "the placeholder";
  }
  // A file of a few bytes that declares 100,000 x 100,000 pixels is refused on
  // its header on this machine too.
  rig.Define("Huge", HeaderOnlyPng(rig.dir + "/huge.png", 100000, 100000), 560000, 6330000, 1000, 1000);
  EXPECT_FALSE(rig.chart->LoadChart("Huge"));
  EXPECT_NE(rig.chart->LastChartError().find("100000 x 100000 pixels and needs 38147 MB"), std::string::npos)
      << rig.chart->LastChartError();
}

TEST(ChartDefinitions, ViewsAreSavedAndRead) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  rig.chart->SetImageScale(3);
  rig.chart->SaveChartView(Grid(560100, 6329900));
  const std::string key = std::string(kRoot) + "\\Survey";
  EXPECT_EQ(rig.reg.ReadFloat(key, "ChartScale", 0), 3);
  rig.chart->SetImageScale(1);
  TENRec view;
  rig.chart->ReadChartView(view);
  EXPECT_EQ(rig.chart->ImageScale(), 3);
  EXPECT_EQ(view.East, 560100);
  EXPECT_EQ(view.Band, 'V');
  rig.reg.DeleteValue(key, "ChartScale");
  rig.chart->ReadChartView(view);
  EXPECT_EQ(rig.chart->ImageScale(), 1.0);
}

// --- View and input ---

TEST(ChartView, ZoomSteps) {
  struct Case {
    int pictureWidth;
    double scale;
    bool in;
    double expected;
  } cases[] = {
      {4000, 0.052, false, 0.052},                     // the step would leave 0.0481
      {150, 1, false, 0.925},      {100, 1, false, 1}, // the chart is 100 pixels wide
      {150, 75, true, 75.15},                          // k = 2
      {150, 0.5, true, 0.5375},
  };
  for (const Case &c : cases) {
    ChartRig rig;
    rig.Define("Z", rig.Picture(c.pictureWidth, 100, "z.png"), 560000, 6330000, c.pictureWidth, 100);
    ASSERT_TRUE(rig.chart->LoadChart("Z"));
    rig.chart->SetImageScale(c.scale);
    if (c.in)
      rig.chart->ZoomInStep(false);
    else
      rig.chart->ZoomOutStep(false);
    EXPECT_DOUBLE_EQ(rig.chart->ImageScale(), c.expected) << c.pictureWidth << " " << c.scale;
  }
}

TEST(ChartView, ZoomKeepsTheCentreAndTheWheelStaysAboveTheFloor) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  const TENRec centre = rig.chart->ScreenToMap(rig.chart->GetViewCentre());
  rig.chart->ZoomInStep(true);
  const TENRec after = rig.chart->ScreenToMap(rig.chart->GetViewCentre());
  EXPECT_NEAR(after.East, centre.East, 1);
  EXPECT_NEAR(after.North, centre.North, 1);
  const auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
    QWheelEvent e(QPointF(300, 200), QPointF(300, 200), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(rig.chart.get(), &e);
  };
  rig.chart->SetImageScale(1);
  wheel(-120, Qt::NoModifier);
  EXPECT_EQ(rig.chart->ImageScale(), 1) << "the wheel zooms only while enabled";
  rig.chart->WheelZoomEnabled = true;
  wheel(-120, Qt::NoModifier);
  EXPECT_DOUBLE_EQ(rig.chart->ImageScale(), 0.95);
  rig.chart->SetImageScale(0.12);
  wheel(-120, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(rig.chart->ImageScale(), 0.12);
  rig.chart->SetImageScale(0.1);
  wheel(-120, Qt::NoModifier);
  EXPECT_DOUBLE_EQ(rig.chart->ImageScale(), 0.1);
  wheel(120, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(rig.chart->ImageScale(), 0.2);
}

TEST(ChartView, CursorEventsCarryTheViewCentresZoneOnceCentred) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  std::vector<TENRec> seen;
  rig.chart->OnChartCursorEvent = [&](TChartDisplay *, const TENRec &p) { seen.push_back(p); };
  const auto move = [&](QPointF at) {
    QMouseEvent e(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(rig.chart.get(), &e);
  };
  move(QPointF(100, 50));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Band, 'V');
  EXPECT_DOUBLE_EQ(seen[0].East, 560100);
  EXPECT_DOUBLE_EQ(seen[0].North, 6329950);
  TENRec other = Grid(560300, 6329800);
  other.Band = 'U';
  other.Zone = 31;
  const int ppiDraws = rig.chart->FullRedraws(3);
  rig.chart->CentreOn(other);
  EXPECT_EQ(rig.chart->FullRedraws(3), ppiDraws) << "centring leaves the PPI layer";
  move(QPointF(100, 50));
  EXPECT_EQ(seen.back().Band, 'U');
  EXPECT_EQ(seen.back().Zone, 31);
}

// Positions of another zone on a chart of zone 30 (its picture 1 km about
// 57.1 N 2 W): centred on one, the view's middle shows where its latitude
// and longitude lie; the view's centre keeps its zone with the figures of
// that place in it, so that centring on it again leaves the view, and the
// cursor there reads the position. A unit's fix given in the operator's
// user zone (31) is drawn where its latitude and longitude lie, as one in
// the chart's zone, and a marker there is picked where it shows.
TEST(ChartView, PositionsOfAnotherZoneShowWhereTheyLie) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  TChartDisplay &chart = *rig.chart;
  const TENRec here = Grid(560300, 6329800);
  TLLRec ll;
  UTMToLatLong(ll, here, WorldwideEllipsoid);
  TENRec other;
  LatLongToUTMInZone(other, ll, WorldwideEllipsoid, TUTMZoneRec{'V', 31});
  TPoint at;
  ASSERT_TRUE(chart.MapToScreen(other, at));
  EXPECT_EQ(at, (TPoint{300, 200}));

  chart.CentreOn(other);
  ASSERT_TRUE(chart.MapToScreen(here, at));
  EXPECT_LE(std::abs(at.X - 300) + std::abs(at.Y - 200), 1) << at.X << "," << at.Y;
  EXPECT_EQ(chart.ViewCentre().Zone, 31);
  EXPECT_LT(std::hypot(chart.ViewCentre().East - other.East, chart.ViewCentre().North - other.North), 1.5);
  const TRect rect = chart.ChartRect();
  chart.CentreOn(chart.ViewCentre());
  EXPECT_LE(std::abs(chart.ChartRect().Left - rect.Left) + std::abs(chart.ChartRect().Top - rect.Top), 1);
  std::vector<TENRec> seen;
  chart.OnChartCursorEvent = [&](TChartDisplay *, const TENRec &p) { seen.push_back(p); };
  QMouseEvent move(QEvent::MouseMove, QPointF(300, 200), QPointF(300, 200), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&chart, &move);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Zone, 31);
  EXPECT_LT(std::hypot(seen[0].East - other.East, seen[0].North - other.North), 1.5);

  // The user's zone.
  rig.globals.SetApplyUserZone(true);
  rig.globals.SetUTMParallel('V');
  rig.globals.SetUTMeridian(31);
  TTrackPointManager &m = chart.Manager();
  m.SetUnitMarkerColour(0xFF0000FFu, 4);
  TGeoRec geo;
  LatLongToDegMin(geo, ll);
  auto fix = std::make_unique<TTrackPoint>();
  fix->SetEllipsoid(WorldwideEllipsoid);
  fix->SetGeoPosition(geo);
  ASSERT_EQ(fix->GridPos().Zone, 31);
  m.AddPoint(TTrackPointManager::pkUnit, std::move(fix), 4);
  ASSERT_TRUE(chart.MapToScreen(here, at));
  const QImage units = chart.LayerPicture(1);
  EXPECT_NE(qAlpha(units.pixel(at.X, at.Y)), 0) << "drawn at " << at.X << "," << at.Y;
  auto marker = std::make_unique<TTrackPoint>();
  marker->SetName("buoy");
  marker->SetEllipsoid(WorldwideEllipsoid);
  marker->SetGeoPosition(geo);
  m.AddPoint(TTrackPointManager::pkMarker, std::move(marker), 0);
  const TENRec picked = chart.ScreenToMap(at);
  const TTrackPoint *found = m.FindPointNear(TTrackPointManager::pkMarker, picked, 0, 3, 3);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name(), "buoy");
}

TEST(ChartView, DraggingWithShiftPansAndWithoutMeasures) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    QMouseEvent e(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, mods);
    QApplication::sendEvent(rig.chart.get(), &e);
  };
  mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::ShiftModifier);
  mouse(QEvent::MouseMove, QPointF(130, 90), Qt::LeftButton, Qt::ShiftModifier);
  mouse(QEvent::MouseButtonRelease, QPointF(130, 90), Qt::NoButton, Qt::ShiftModifier);
  EXPECT_EQ(rig.chart->ChartRect().Left, 30);
  EXPECT_EQ(rig.chart->ChartRect().Top, -10);
  const int bandDraws = rig.chart->FullRedraws(6);
  mouse(QEvent::MouseButtonPress, QPointF(300, 300), Qt::LeftButton, Qt::NoModifier);
  mouse(QEvent::MouseMove, QPointF(300, 200), Qt::LeftButton, Qt::NoModifier);
  EXPECT_GT(rig.chart->FullRedraws(6), bandDraws);
  EXPECT_NE(qAlpha(rig.chart->LayerPicture(6).pixel(300, 250)), 0) << "the band's line";
  EXPECT_EQ(rig.chart->BandReadoutText(), QString::fromUtf8("Rng: 100.00m Brg: 0.00\u00B0")) << "straight up";
  mouse(QEvent::MouseMove, QPointF(370, 230), Qt::LeftButton, Qt::NoModifier);
  EXPECT_EQ(rig.chart->BandReadoutText(), QString::fromUtf8("Rng: 98.99m Brg: 45.00\u00B0")) << "up and right";
  mouse(QEvent::MouseButtonRelease, QPointF(370, 230), Qt::NoButton, Qt::NoModifier);
  EXPECT_EQ(qAlpha(rig.chart->LayerPicture(6).pixel(300, 250)), 0);
  EXPECT_EQ(rig.chart->BandReadoutText(), QString());
  EXPECT_EQ(rig.chart->ChartRect().Left, 30) << "measuring leaves the view";
}

// A chart whose pixels are 1 m across and 0.5 m down (sizes typed in the
// overlay editor, or a world file's): the band reads its range and its
// bearing on the ground, dragged as the operator drags it.
TEST(ChartView, TheBandMeasuresOnTheGroundWherePixelsAreNotSquare) {
  ChartRig rig;
  rig.Define("Oblong", rig.Picture(600, 400), 560000, 6330000, 600, 200);
  ASSERT_TRUE(rig.chart->LoadChart("Oblong"));
  ASSERT_DOUBLE_EQ(rig.chart->XRes(), 1);
  ASSERT_DOUBLE_EQ(rig.chart->YRes(), 0.5);
  const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(rig.chart.get(), &e);
  };
  mouse(QEvent::MouseButtonPress, QPointF(200, 300), Qt::LeftButton);
  const struct {
    QPointF to;
    const char *text;
  } drags[] = {
      {{300, 300}, "Rng: 100.00m Brg: 90.00\u00B0"},  // right
      {{300, 200}, "Rng: 111.80m Brg: 63.43\u00B0"},  // right and up: 100 m east, 50 m north
      {{200, 200}, "Rng: 50.00m Brg: 0.00\u00B0"},    // up
      {{100, 400}, "Rng: 111.80m Brg: 243.43\u00B0"}, // left and down
  };
  for (const auto &d : drags) {
    mouse(QEvent::MouseMove, d.to, Qt::LeftButton);
    EXPECT_EQ(rig.chart->BandReadoutText(), QString::fromUtf8(d.text)) << d.to.x() << "," << d.to.y();
  }
  rig.chart->SetMeasurementSystem(ruFeet);
  mouse(QEvent::MouseMove, QPointF(300, 200), Qt::LeftButton);
  EXPECT_EQ(rig.chart->BandReadoutText(), QString::fromUtf8("Rng: 366.81ft Brg: 63.43\u00B0"));
  mouse(QEvent::MouseButtonRelease, QPointF(300, 200), Qt::NoButton);
}

// A bearing as the operator reads it off the chart: clockwise from the
// direction the chart shows as north. Drawn north up (grid north, or true
// north on a chart turned by the convergence), up is 0, right 90, up-right
// 45, down 180, left 270. On a skewed chart the band from a position to one
// due north of it reads 0, and to one due east 90, wherever they lie on the
// screen. The range is in the chosen units.
TEST(ChartView, BandReadouts) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  TChartTransform t = rig.chart->Transform();
  const struct {
    TPoint end;
    TRangeUnits units;
    double range, bearing;
  } cases[] = {
      {{300, 200}, ruMetres, 100, 0},          {{400, 300}, ruFeet, 328.08399, 90},
      {{400, 200}, ruMetres, 141.421356, 45},  {{300, 400}, ruMetres, 100, 180},
      {{200, 300}, ruMetres, 100, 270},        {{200, 200}, ruMetres, 141.421356, 315},
      {{300, 300}, ruMetres, 0, 0},            {{301, 100}, ruMetres, 200.0025, 0.286476},
  };
  for (bool convergence : {false, true}) {
    t.Convergence = convergence;
    t.Eccentricity = EllipsoidEccentricity(EllipsoidTable[WorldwideEllipsoid]);
    for (const auto &c : cases) {
      double range = 0, bearing = 0;
      TChartDisplay::BandReadout(t, TPoint{300, 300}, c.end, c.units, range, bearing);
      EXPECT_NEAR(range, c.range, 1e-6) << c.end.X << "," << c.end.Y;
      EXPECT_NEAR(bearing, c.bearing, 1e-6) << c.end.X << "," << c.end.Y << (convergence ? " turned" : "");
    }
  }
  t.Convergence = false;
  for (const double skew : {30.0, -75.0}) {
    t.SkewAngle = skew;
    const TENRec from{560100, 6329900, 0, 'V', 30};
    TPoint a, north, east;
    ASSERT_TRUE(t.MapToScreen(from, a));
    ASSERT_TRUE(t.MapToScreen(TENRec{from.East, from.North + 200, 0, 'V', 30}, north));
    ASSERT_TRUE(t.MapToScreen(TENRec{from.East + 200, from.North, 0, 'V', 30}, east));
    double range = 0, bearing = 0;
    TChartDisplay::BandReadout(t, a, north, ruMetres, range, bearing);
    EXPECT_NEAR(std::remainder(bearing, 360.0), 0, 0.5) << "skew " << skew;
    EXPECT_NEAR(range, 200, 1.5) << "whole pixels";
    TChartDisplay::BandReadout(t, a, east, ruMetres, range, bearing);
    EXPECT_NEAR(bearing, 90, 0.5) << "skew " << skew;
  }
}

// --- Layers ---

// The columns or rows of a layer where a line of the colour crosses.
std::vector<int> Crossings(const QImage &layer, bool columns, int at, QRgb colour) {
  std::vector<int> found;
  const int n = columns ? layer.width() : layer.height();
  for (int i = 0; i < n; ++i)
    if (layer.pixel(columns ? i : at, columns ? at : i) == colour) found.push_back(i);
  return found;
}

// Grid lines stand on round values of what they are labelled with, about
// GridSize each way: on a 600 by 400 view of 1 m a pixel, every 100 m.
TEST(ChartLayers, GridLinesAndTexts) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  rig.chart->SetGridColour(0xFF102030u);
  rig.chart->SetCoordinateSystem(csUTM);
  rig.chart->SetGridOn(true);
  const QImage grid = rig.chart->LayerPicture(4);
  EXPECT_EQ(Crossings(grid, true, 390, 0xFF102030u), (std::vector<int>{100, 200, 300, 400, 500}));
  EXPECT_EQ(Crossings(grid, false, 590, 0xFF102030u), (std::vector<int>{100, 200, 300}));
  std::vector<std::string> labels;
  for (const auto &line : rig.chart->GridLines()) labels.push_back(line.Label.toStdString());
  // Round values without the decimals they do not have.
  EXPECT_EQ(labels, (std::vector<std::string>{"560100E", "560200E", "560300E", "560400E", "560500E", "6329700N",
                                              "6329800N", "6329900N"}));
  EXPECT_EQ(rig.chart->GridLabel(TPoint{100, 0}, true), "560100.000E");
  EXPECT_EQ(rig.chart->GridLabel(TPoint{0, 66}, false), "6329934.000N");
  rig.chart->SetCoordinateSystem(csDecimalDegrees);
  TLLRec ll;
  UTMToLatLong(ll, Grid(560100, 6330000), WorldwideEllipsoid);
  EXPECT_TRUE(rig.chart->GridLabel(TPoint{100, 0}, true).endsWith("W")) << ll.Lon;
  // The scale bar: 100 pixels in display units.
  rig.chart->SetImageScale(2);
  EXPECT_EQ(rig.chart->ScaleBarText(), "50.0m");
  rig.chart->SetMeasurementSystem(ruFeet);
  EXPECT_EQ(rig.chart->ScaleBarText(), "164.0ft");
}

TEST(ChartLayers, RelativeChartLabelsInDisplayUnits) {
  ChartRig rig;
  rig.Define("RelativeChart", rig.Picture(250, 200, "RelativeChart.bmp"), -12.5, 10, 25, 20);
  ASSERT_TRUE(rig.chart->LoadChart("RelativeChart"));
  rig.chart->SetMeasurementSystem(ruFeet);
  // 10 m east of the centre lies 225 pixels from the left (0.1 m a pixel).
  EXPECT_EQ(rig.chart->GridLabel(TPoint{225, 0}, true), "32.808ft");
  // The lines on round values of the display units, the ship's line at 0
  // (not "-0.020m", "0.040m").
  rig.chart->SetGridOn(true);
  for (TRangeUnits units : {ruMetres, ruFeet}) {
    rig.chart->SetMeasurementSystem(units);
    const double factor = RangeUnitFactor(units);
    bool zero = false;
    for (const auto &line : rig.chart->GridLines()) {
      // One step both ways: square cells. Steps of ten units read as whole
      // numbers ("-10ft", not "-10.000ft").
      const QString number = line.Label.chopped(units == ruMetres ? 1 : 2);
      const double value = number.toDouble();
      EXPECT_EQ(std::fmod(value, 10), 0) << line.Label.toStdString();
      EXPECT_FALSE(number.contains(QLatin1Char('.'))) << line.Label.toStdString();
      // Where the value lies, to the pixel.
      EXPECT_NEAR(line.At, line.Vertical ? (value / factor + 12.5) / 0.1 : (10 - value / factor) / 0.1, 1)
          << line.Label.toStdString();
      zero = zero || (line.Vertical && number == "0");
    }
    EXPECT_TRUE(zero) << units;
  }
}

// Latitudes and longitudes on round minutes and seconds.
TEST(ChartLayers, GridLinesOnRoundAngles) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  rig.chart->SetGridOn(true);
  rig.chart->SetGridSize(3);
  for (TCoordinateSystem cs : {csDegreesMinutesSeconds, csDegreesDecimalminutes, csDecimalDegrees}) {
    rig.chart->SetCoordinateSystem(cs);
    const auto lines = rig.chart->GridLines();
    ASSERT_GE(lines.size(), 4u) << cs;
    for (const auto &line : lines) {
      const std::string text = line.Label.toStdString();
      if (cs == csDegreesMinutesSeconds) {
        EXPECT_NE(text.find(".00\""), std::string::npos) << text;
      }
      if (cs == csDegreesDecimalminutes) {
        EXPECT_NE(text.find("00'"), std::string::npos) << text;
      }
      if (cs == csDecimalDegrees) {
        EXPECT_NE(text.find("0 "), std::string::npos) << text;
      }
    }
  }
}

// No text of the chart runs into another nor off the chart: grid labels
// along a narrow view drop every other one, none lies under the scale bar
// at any corner, and close range rings label every other ring from the
// outermost, each with the decimals the rings' step needs.
TEST(ChartLayers, TextsNeverRunTogether) {
  for (QSize size : {QSize(600, 400), QSize(220, 160)}) {
    ChartRig rig(size.width(), size.height());
    rig.Define("Survey", rig.Picture(600, 400), 560000, 6330000, 60, 40); // 0.1 m a pixel
    ASSERT_TRUE(rig.chart->LoadChart("Survey"));
    rig.chart->SetGridOn(true);
    rig.chart->SetGridSize(8);
    rig.chart->SetScaleDisplayVisible(true);
    // The rings round the view's centre, the outermost inside the view.
    const bool wide = size.width() > 300;
    rig.chart->PPICentre = Grid(560000 + size.width() * 0.05, 6330000 - size.height() * 0.05);
    rig.chart->SetPPIRange(wide ? 20 : 6);
    rig.chart->SetPPIRangeLines(6);
    rig.chart->SetPPIOn(true);
    for (TCoordinateSystem cs : {csUTM, csDegreesMinutesSeconds})
      for (TScaleDisplayPosition corner : {dpTopLeft, dpBottomLeft, dpBottomRight}) {
        rig.chart->SetCoordinateSystem(cs);
        rig.chart->SetScaleDisplayPosition(corner);
        const QList<QRect> boxes = rig.chart->TextBoxes();
        const std::string where =
            std::to_string(size.width()) + " " + std::to_string(cs) + " " + std::to_string(corner);
        for (qsizetype i = 0; i < boxes.size(); ++i) {
          EXPECT_TRUE(rig.chart->rect().contains(boxes[i])) << where;
          for (qsizetype j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(boxes[i].intersects(boxes[j])) << where;
        }
        EXPECT_FALSE(rig.chart->GridTexts().empty()) << where;
      }
    std::vector<std::string> rings;
    for (const auto &t : rig.chart->RingTexts()) rings.push_back(t.Text.toStdString());
    ASSERT_FALSE(rings.empty());
    const std::vector<std::string> all = wide ? std::vector<std::string>{"20m", "16.7m", "13.3m", "10m", "6.7m", "3.3m"}
                                              : std::vector<std::string>{"6m", "5m", "4m", "3m", "2m", "1m"};
    EXPECT_EQ(rings.front(), all.front());
    const auto index = [&](const std::string &t) { return std::find(all.begin(), all.end(), t) - all.begin(); };
    for (size_t i = 0; i < rings.size(); ++i) ASSERT_LT(index(rings[i]), 6) << rings[i];
    for (size_t i = 2; i < rings.size(); ++i)
      EXPECT_EQ(index(rings[i]) - index(rings[i - 1]), index(rings[1]) - index(rings[0])) << rings[i];
  }
}

// Pixels of a layer whose colour is mostly the given channel.
QRect Bounds(const QImage &layer, QRgb colour) {
  QRect box;
  for (int y = 0; y < layer.height(); ++y)
    for (int x = 0; x < layer.width(); ++x)
      if (layer.pixel(x, y) == colour) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(ChartLayers, ShipOutlineGrowsOnTallLayers) {
  for (auto [height, length, width] : {std::tuple{200, 20, 6}, std::tuple{500, 33, 10}}) {
    ChartRig rig(600, height);
    rig.OneMetrePerPixel(600, height);
    rig.chart->Manager().SetShipMarkerColour(0xFF00C000u);
    rig.chart->SetShipParams(TShipParamRec{"", 20, 6, 0, 90});
    rig.chart->PPICentre = Grid(560500, 6330000 - height / 2.0); // the ring away from the outline
    rig.chart->SetPPIPosition(Grid(560300, 6330000 - height / 2.0));
    rig.chart->SetPPIRange(50);
    rig.chart->SetShipOutlineOn(true);
    const QRect box = Bounds(rig.chart->LayerPicture(3), 0xFF00C000u);
    // The 2-pixel pen adds up to a pixel on each side.
    EXPECT_GE(box.height(), length - 1) << height;
    EXPECT_LE(box.height(), length + 2) << height;
    EXPECT_GE(box.width(), width - 1) << height;
    EXPECT_LE(box.width(), width + 2) << height;
    EXPECT_NEAR(box.center().x(), 300, 1);
  }
}

TEST(ChartLayers, RangeRingsAndSonarCoverage) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  rig.chart->SetPPIColour(0xFFFF00FFu);
  rig.chart->PPICentre = Grid(560300, 6329800);
  rig.chart->SetPPIRangeLines(2);
  rig.chart->SetPPIRange(100);
  rig.chart->SetPPIOn(true);
  QImage ppi = rig.chart->LayerPicture(3);
  EXPECT_NE(qAlpha(ppi.pixel(300, 200 - 50)), 0) << "inner ring";
  EXPECT_NE(qAlpha(ppi.pixel(300 + 100, 200)), 0) << "outer ring and cross";
  EXPECT_EQ(qAlpha(ppi.pixel(300 + 75, 200 - 75)), 0);
  rig.chart->SetPPIOn(false);
  // A sonar at the ship's plot slot, 100 m range straight below the centre.
  TLLRec at;
  UTMToLatLong(at, Grid(560300, 6329800), WorldwideEllipsoid);
  rig.globals.SetPlotPosition(at, TConGlobals::kShipPlot);
  rig.globals.SetPlotRange(100, TConGlobals::kShipPlot);
  rig.chart->SetHaveSonar(true);
  rig.chart->SetSonarPPIOn(true);
  // Limits 0 and 10 degrees (in 1/16 gradian): arcs only; 4 degrees: circles.
  rig.globals.SetPlotSector(TConGlobals::kShipPlot, 0, 10 * 16 / 0.9);
  ppi = rig.chart->LayerPicture(3);
  EXPECT_NE(qAlpha(ppi.pixel(291, 299)), 0) << "the arcs lie below the centre";
  EXPECT_EQ(qAlpha(ppi.pixel(300, 100)), 0);
  rig.globals.SetPlotSector(TConGlobals::kShipPlot, 0, 4 * 16 / 0.9);
  ppi = rig.chart->LayerPicture(3);
  EXPECT_NE(qAlpha(ppi.pixel(300, 100)), 0);
  EXPECT_NE(qAlpha(ppi.pixel(300, 180)), 0) << "the innermost of five circles";
}

TEST(ChartLayers, TracksBuiltPointByPointLookAsDrawnWhole) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  TTrackPointManager &m = rig.chart->Manager();
  for (int slot : {0, 7, 304}) {
    m.SetUnitMarkerColour(0xFF0000FFu + uint32_t(slot), slot);
    m.SetUnitTrailColour(0xA0FF8000u, slot);
    m.SetUnitMarkerShape(slot == 7 ? TTrackPointManager::msArrow : TTrackPointManager::msCircle, slot);
  }
  m.SetSubMarkerLinked(true);
  m.SubLinkColour = 0x80000000u;
  m.SetShipTrailColour(0xFF00FF00u);
  m.SetShipMarkerLinked(true);
  rig.chart->SetShowSubName(true);
  int fulls = rig.chart->FullRedraws(1);
  for (int i = 0; i < 60; ++i) {
    for (int slot : {0, 7, 304}) {
      // Tracks apart from each other: where trails cross, the one drawn
      // later lies on top, and a full redraw draws track by track.
      auto p = Fix(560050 + 8 * i + slot % 5, 6329950 - 3 * i - (slot % 100) * 20);
      p->SetSize(5);
      if (i == 20) p->SetGridPosition(Grid(std::nan(""), 1)); // skipped
      m.AddPoint(TTrackPointManager::pkUnit, std::move(p), slot);
    }
    m.AddPoint(TTrackPointManager::pkShip, Fix(560100 + 5 * i, 6329700 + (i % 3)), 0);
  }
  EXPECT_EQ(rig.chart->FullRedraws(1), fulls) << "each fix only added";
  const QImage units = rig.chart->LayerPicture(1), ship = rig.chart->LayerPicture(2);
  rig.chart->RedrawAll();
  EXPECT_GT(rig.chart->FullRedraws(1), fulls);
  EXPECT_TRUE(rig.chart->LayerPicture(1) == units);
  EXPECT_TRUE(rig.chart->LayerPicture(2) == ship);
  // A track at its limit is thinned: the trail is drawn anew from what is left.
  m.MaxUnitPoints = 60;
  fulls = rig.chart->FullRedraws(1);
  m.AddPoint(TTrackPointManager::pkUnit, Fix(560500, 6329900), 0);
  EXPECT_EQ(rig.chart->FullRedraws(1), fulls + 1);
  const QImage thinned = rig.chart->LayerPicture(1);
  rig.chart->RedrawAll();
  EXPECT_TRUE(rig.chart->LayerPicture(1) == thinned);
}

// A ship sailing north across the equator on a chart of a southern band:
// every fix is drawn where PROJ puts it on the chart's grid (northings past
// 10,000,000 north of the equator), within a pixel, on either side.
TEST(ChartLayers, AShipCrossingTheEquatorIsDrawnOnAChartOfTheSouthernBand) {
  ChartRig rig;
  const testing_support::ProjUtm south(30, true);
  ASSERT_TRUE(south.Ok());
  const double lon = -2.46;
  const auto topLeft = south.Grid(0.0018, lon - 0.0027);
  const double originX = std::round(topLeft[0]), originY = std::round(topLeft[1]);
  ASSERT_GT(originY, 10000000) << "the chart reaches north of the equator";
  rig.Define("Equator", rig.Picture(600, 400), originX, originY, 600, 400);
  rig.reg.WriteString(std::string(kRoot) + "\\Equator", "ZoneP", "M");
  ASSERT_TRUE(rig.chart->LoadChart("Equator"));
  TChartDisplay &chart = *rig.chart;
  ASSERT_EQ(chart.ChartZone().Band, 'M');
  TTrackPointManager &m = chart.Manager();
  m.SetShowShipTrail(true);
  m.SetShipMarkerColour(0xFFFF0000u);
  m.SetShipTrailColour(0xFF00FF00u);
  const TRect rect = chart.ChartRect();
  int north = 0;
  for (int i = 0; i <= 10; ++i) {
    const double lat = -0.0012 + 0.00024 * i; // about 27 m a fix
    TGeoRec geo;
    LatLongToDegMin(geo, TLLRec{lat, lon, 0});
    auto fix = std::make_unique<TTrackPoint>();
    fix->SetEllipsoid(WorldwideEllipsoid);
    fix->SetGeoPosition(geo);
    m.AddPoint(TTrackPointManager::pkShip, std::move(fix), 0);
    north += lat > 0;
    const auto proj = south.Grid(lat, lon);
    const double x = proj[0] - originX + rect.Left, y = originY - proj[1] + rect.Top;
    TPoint at;
    ASSERT_TRUE(chart.MapToScreen(m.ShipTrack().back()->GridPos(), at)) << "latitude " << lat;
    EXPECT_LE(std::abs(at.X - x), 1.0) << "latitude " << lat;
    EXPECT_LE(std::abs(at.Y - y), 1.0) << "latitude " << lat;
    const QImage ship = chart.LayerPicture(2);
    const int px = int(std::lround(x)), py = int(std::lround(y));
    ASSERT_TRUE(ship.rect().contains(px, py));
    EXPECT_NE(qAlpha(ship.pixel(px, py)), 0) << "the ship's symbol at latitude " << lat;
  }
  EXPECT_GE(north, 4);
}

TEST(ChartLayers, UnitTracksJoinOnlyPointsThatMoveBothWays) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  TTrackPointManager &m = rig.chart->Manager();
  m.SetUnitMarkerColour(0xFF0000FFu, 3);
  m.SetUnitTrailColour(0xFF0000FFu, 3);
  m.SetSubMarkerLinked(true);
  m.SubLinkColour = 0xFFFF0000u;
  for (int x : {100, 200, 300}) m.AddPoint(TTrackPointManager::pkUnit, Fix(560000 + x, 6329800), 3);
  QImage layer = rig.chart->LayerPicture(1);
  EXPECT_NE(qAlpha(layer.pixel(100, 200)), 0);
  EXPECT_EQ(qAlpha(layer.pixel(150, 200)), 0) << "no line along a row";
  m.AddPoint(TTrackPointManager::pkUnit, Fix(560400, 6329700), 3);
  layer = rig.chart->LayerPicture(1);
  EXPECT_EQ(layer.pixel(350, 250), 0xFFFF0000u) << "a diagonal step is joined";
  // A point that maps to pixel (0, 0) is drawn like any other.
  m.AddPoint(TTrackPointManager::pkUnit, Fix(560000, 6330000), 4);
  m.AddPoint(TTrackPointManager::pkUnit, Fix(560010, 6329990), 4);
  m.SetUnitTrailColour(0xFF00FF00u, 4);
  rig.chart->RedrawAll();
  EXPECT_NE(qAlpha(rig.chart->LayerPicture(1).pixel(0, 0)), 0);
}

// The trail as every point pasted plainly, in the given order: the symbol at
// the head when the next point comes, then the link (unit tracks only when
// both coordinates change).
QImage PlainTrails(QSize size, const std::vector<std::pair<int, TPoint>> &fixes, const TTrackPointManager &m) {
  QImage layer(size, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  std::map<int, TPoint> heads;
  for (const auto &[slot, q] : fixes) {
    const bool ship = slot == kShipSlot;
    if (const auto h = heads.find(slot); h != heads.end()) {
      const TPoint at = h->second;
      BlendCentred(layer, ship ? m.GetShipTrailSymbol() : m.GetUnitTrailSymbol(slot), at.X, at.Y);
      if (ship || (q.X != at.X && q.Y != at.Y)) BlendLine(layer, at, q, ship ? m.ShipLinkColour : m.SubLinkColour);
    }
    heads[slot] = q;
  }
  return layer;
}

// Tracks resting on one pixel between moves, with opaque symbols (which a
// redraw pastes once there while nothing is drawn over them): the layers
// equal the plain paste of every point, point by point in arrival order and
// redrawn whole track by track. The ship's link to a point on the same
// pixel marks it, so the next paste there must not be left out.
TEST(ChartLayers, TracksRestingOnOnePixelLookAsEveryPointPasted) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  TTrackPointManager &m = rig.chart->Manager();
  m.SetUnitSymbolSize(5);
  m.SetShipSymbolSize(5);
  for (int slot : {1, 2}) m.SetUnitMarkerShape(TTrackPointManager::msSquare, slot);
  m.SetShipMarkerShape(TTrackPointManager::msSquare);
  m.SetUnitTrailColour(0xFF0000FFu, 1);
  m.SetUnitTrailColour(0xFFFF0000u, 2);
  m.SetShipTrailColour(0xFF00A000u);
  m.SetSubMarkerLinked(true);
  m.SetShipMarkerLinked(true);
  m.SubLinkColour = 0x80FFFF00u;
  m.ShipLinkColour = 0xC0FF00FFu;
  ASSERT_TRUE(TBlendSprite(m.GetUnitTrailSymbol(1)).Idempotent());
  ASSERT_TRUE(TBlendSprite(m.GetShipTrailSymbol()).Idempotent());
  // Unit 2 crosses unit 1's resting place between its fixes there; the ship
  // rests, moves one pixel along a row and comes back.
  const std::vector<std::pair<int, TPoint>> fixes = {
      {1, {90, 90}},           {1, {100, 100}},         {1, {100, 100}},         {1, {100, 100}},
      {2, {97, 98}},           {2, {101, 102}},         {2, {140, 120}},         {1, {100, 100}},
      {1, {100, 100}},         {1, {120, 130}},         {kShipSlot, {200, 200}}, {kShipSlot, {200, 200}},
      {kShipSlot, {200, 200}}, {kShipSlot, {201, 200}}, {kShipSlot, {200, 200}}, {kShipSlot, {200, 200}},
      {kShipSlot, {230, 210}}, {1, {121, 131}}};
  for (const auto &[slot, at] : fixes)
    m.AddPoint(slot == kShipSlot ? TTrackPointManager::pkShip : TTrackPointManager::pkUnit,
               Fix(560000 + at.X, 6330000 - at.Y), slot == kShipSlot ? 0 : slot);
  const QSize size = rig.chart->LayerPicture(1).size();
  std::vector<std::pair<int, TPoint>> units, ship, byTrack;
  for (const auto &f : fixes) (f.first == kShipSlot ? ship : units).push_back(f);
  EXPECT_TRUE(rig.chart->LayerPicture(1) == PlainTrails(size, units, m));
  EXPECT_TRUE(rig.chart->LayerPicture(2) == PlainTrails(size, ship, m));
  rig.chart->RedrawAll();
  for (int slot : {1, 2})
    for (const auto &f : units)
      if (f.first == slot) byTrack.push_back(f);
  const QImage redrawn = rig.chart->LayerPicture(1);
  EXPECT_TRUE(redrawn == PlainTrails(size, byTrack, m));
  EXPECT_FALSE(redrawn == PlainTrails(size, units, m)) << "the fixture shows the order: unit 2 now lies on top";
  EXPECT_TRUE(rig.chart->LayerPicture(2) == PlainTrails(size, ship, m));
}

TEST(ChartLayers, BuiltInIconsShowTheirSafetyZone) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  QImage icon(10, 10, QImage::Format_ARGB32);
  icon.fill(QColor(255, 0, 255));
  icon.setPixel(5, 5, qRgb(1, 2, 3));
  rig.chart->Bitmap32List = {QImage(), QImage(), QImage(), QImage(), icon};
  auto anchor = TTrackPoint::CreateSymbol(TTrackPoint::skImage, true, 0, 0xFF0000FFu, 10);
  anchor->SetSymbolName("Anchor");
  anchor->SetIndex(50);
  anchor->SetScale(2);
  anchor->SetGridPosition(Grid(560300, 6329800));
  rig.chart->Manager().AddPoint(TTrackPointManager::pkMarker, std::move(anchor), 1);
  const QImage markers = rig.chart->LayerPicture(5);
  EXPECT_EQ(markers.pixel(300, 200), qRgb(1, 2, 3)) << "the icon, its magenta clear";
  EXPECT_EQ(qAlpha(markers.pixel(302, 202)), 0x82);
  EXPECT_NE(qAlpha(markers.pixel(300, 200 - 23)), 0) << "the zone is 50 pixels across";
  EXPECT_EQ(qAlpha(markers.pixel(300, 200 - 27)), 0);
}

// The chart starts with the program's own icons: fourteen small 32-bit
// pictures on clear ground, each its own, none with the key colour the
// chart clears (it would eat holes into them).
TEST(ChartLayers, TheChartHasItsBuiltInIcons) {
  ChartRig rig;
  const QList<QImage> &icons = rig.chart->Bitmap32List;
  ASSERT_EQ(icons.size(), 14);
  for (int i = 0; i < icons.size(); ++i) {
    const QImage &icon = icons[i];
    EXPECT_EQ(icon.size(), QSize(32, 32)) << i;
    EXPECT_TRUE(icon.hasAlphaChannel()) << i;
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << i;
    int shown = 0;
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x) {
        shown += qAlpha(icon.pixel(x, y)) >= 128;
        EXPECT_NE(icon.pixel(x, y) & 0xFFFFFFu, 0xFF00FFu) << i << " at " << x << "," << y;
      }
    EXPECT_GT(shown, 100) << i;
    for (int j = 0; j < i; ++j) EXPECT_FALSE(icon == icons[j]) << i << " is " << j;
  }
}

// --- Ranges and safety zones of kilometres ---

namespace {

// A "Range" marker line (span in metres, drawn at alpha 0x80, no outline)
// and a circle with a safety zone (radius in metres), at an easting.
std::string RangeLine(double east, int span) {
  return "r,0," + std::to_string(east) + ",6329800,0,V,30,9," + std::to_string(span) +
         ",,3,80FF0000,00FFFFFF,00000000,1,,0,0,0,\r\n";
}
std::string ZoneLine(double east, int radius) {
  const std::string look = ",6329800,0,V,30,9,5,,0,FFFF0000,00FFFFFF,00000000,1,\r\n";
  return "z," + std::to_string(radius) + "," + std::to_string(east) + look;
}

} // namespace

// A marker file may ask for ranges of 20 km and safety zones of 10 km: at
// a metre a pixel each is a figure of 20,000 pixels across. They are
// painted where they show (the view's middle is easting 560300, the row
// probed northing 6329800), and no marker holds a picture of that size.
TEST(ChartLayers, RangesAndZonesOfKilometresArePaintedWhereTheyShow) {
  struct Case {
    const char *what;
    std::string line;
    int inside, outside; // columns of the probed row, -1: none
    int alpha;
  };
  const std::vector<Case> cases = {
      {"a range covering the view", RangeLine(560300, 20000), 0, -1, 0x80},
      {"a range whose edge crosses the view", RangeLine(550200, 20000), 195, 205, 0x80},
      {"a zone whose edge crosses the view", ZoneLine(550200, 10000), 195, 205, 130},
      {"a range beyond the view", RangeLine(540000, 20000), -1, 0, 0},
  };
  for (const Case &c : cases) {
    ChartRig rig;
    rig.OneMetrePerPixel();
    const std::string file = rig.dir + "/far.MRK";
    testing_support::WriteFile(file, c.line);
    TTrackPointManager &m = rig.chart->Manager();
    ASSERT_EQ(m.LoadFromFile(TTrackPointManager::pkMarker, file, TUTMZoneRec{'V', 30}, rig.chart->YRes(), 9, csUTM), "")
        << c.what;
    ASSERT_EQ(m.Markers().size(), 1u) << c.what;
    EXPECT_LE(m.GetMarker(0)->Symbol().sizeInBytes(), 5 * 5 * 4) << c.what;
    const QImage layer = rig.chart->LayerPicture(5);
    if (c.inside >= 0) {
      EXPECT_EQ(qAlpha(layer.pixel(c.inside, 200)), c.alpha) << c.what;
      if (c.outside < 0) {
        EXPECT_EQ(qAlpha(layer.pixel(599, 0)), c.alpha) << c.what;
        EXPECT_EQ(qAlpha(layer.pixel(0, 399)), c.alpha) << c.what;
      }
    }
    if (c.outside >= 0) {
      EXPECT_EQ(qAlpha(layer.pixel(c.outside, 200)), 0) << c.what;
    }
  }
}

// A file of many ranges is drawn once when it is read, not once for each
// range (each new range puts the layer's every marker under it again).
TEST(ChartLayers, AMarkerFileOfRangesIsDrawnOnce) {
  ChartRig rig;
  rig.OneMetrePerPixel();
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += (i % 2 ? ZoneLine(560300 + i, 10000) : RangeLine(560300 + i, 20000));
  const std::string file = rig.dir + "/many.MRK";
  testing_support::WriteFile(file, lines);
  const int before = rig.chart->FullRedraws(5);
  TTrackPointManager &m = rig.chart->Manager();
  ASSERT_EQ(m.LoadFromFile(TTrackPointManager::pkMarker, file, TUTMZoneRec{'V', 30}, rig.chart->YRes(), 9, csUTM), "");
  EXPECT_EQ(m.Markers().size(), 20u);
  EXPECT_EQ(rig.chart->FullRedraws(5), before + 1);
}

} // namespace chart_display_test
