// BSB/KAP charts imported through the chart reader library, end to end:
// charts written by the test's own generator, read by the library over
// GDAL, saved by the editor and shown by the chart display. Where a chart's
// reference pixels went is found by their marks in the picture the import
// wrote, and compared with where the chart display puts their positions.

#include "navigation/mapeditor/MapEditorForm.h"
#include "navigation/window/KorNavForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "tools/kapgen/KapWriter.h"

#include "KorNavRig.h"
#include "LayoutCheck.h"
#include "NavScenarioRig.h"
#include "ProjUtm.h"
#include "TestSupport.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "platform/Memory.h"
#include "positioning/charts/TrackPoint.h"
#include "tools/navscenario/Scenario.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>

namespace bsb_import_test {

using testing_support::FileAnswers;
using testing_support::MessageRecorder;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Host : TMapEditorHost {
  std::vector<std::string> names;
  void CreateRelativeChart(int, int) override {}
  void SetNewChartName(const std::string &name) override { names.push_back(name); }
};

TENRec Corner(double e, double n) { return TENRec{e, n, 0, 'U', 30}; }

constexpr const char *kChartsKey = "\\SOFTWARE\\Brekkanso\\Drosna\\Charts\\";

struct BsbRig {
  testing_support::TempRegistry file;
  TRegistryCtrl reg;
  MessageRecorder messages;
  FileAnswers files;
  Host host;
  std::string dir = TempDir();
  std::string save = dir + "/save/";
  std::unique_ptr<TMapEditorForm> editor;

  explicit BsbRig(TBsbLibrary &bsb) {
    reg.SetRegistry(file.registry);
    editor = std::make_unique<TMapEditorForm>(nullptr, &host, &bsb);
    editor->SetRegistry(&reg);
    editor->SetNewMode(true);
    editor->SetSaveFolder(save);
  }
  std::string Kap(const std::string &name, const kapgen::Chart &chart) {
    const std::string path = dir + "/" + name;
    WriteFile(path, kapgen::WriteKap(chart));
    return path;
  }
  void Import(const std::string &path) {
    files.names = {QString::fromStdString(path)};
    editor->BtnBSBLoadClick();
  }
  void Save(const std::string &name) {
    editor->edtChartName->setText(QString::fromStdString(name));
    editor->BtnSaveClick();
  }
  std::vector<QString> Texts() const {
    std::vector<QString> t;
    for (const auto &m : messages.messages) t.push_back(m.text);
    return t;
  }
};

// A message of the import: the step's own text first, then its reason.
void ExpectRefusal(const BsbRig &rig, const QString &text, const QString &reason, const std::string &what) {
  ASSERT_EQ(rig.messages.messages.size(), 1u) << what;
  const QString shown = rig.messages.messages[0].text;
  EXPECT_TRUE(shown.startsWith(text + "\n")) << what << ": " << shown.toStdString();
  EXPECT_TRUE(shown.contains(reason)) << what << ": " << shown.toStdString();
  EXPECT_FALSE(rig.editor->WorldDataLoaded()) << what;
}

TEST(BsbImport, WithoutTheLibraryTheImportStops) {
  TBsbLibrary missing(TempDir() + "/libBsbDll.so");
  BsbRig rig(missing);
  testing_support::TraceRecorder trace;
  rig.Import(rig.Kap("chart.KAP", kapgen::GridChart(16, 8, Corner(500000, 6200000), 5, 5, 0)));
  EXPECT_EQ(rig.Texts(), std::vector<QString>{"Error loading BSB chart! Process aborted"});
  EXPECT_FALSE(rig.editor->WorldDataLoaded());
  EXPECT_FALSE(rig.editor->BSBMode()) << "a refused import leaves the editor as it was";
  EXPECT_TRUE(trace.Contains("Load BSB Library Fail, Err = "));
  rig.Import(rig.dir + "/chart.KAP");
  EXPECT_EQ(missing.LoadAttempts(), 2) << "each import tries again";
  // A file that is no ".KAP" is left alone.
  rig.Import(rig.dir + "/chart.txt");
  EXPECT_EQ(missing.LoadAttempts(), 2);
  EXPECT_EQ(rig.messages.messages.size(), 2u);
  EXPECT_EQ(rig.files.requests.at(0).title, "Load BSB Chart...");
  EXPECT_EQ(rig.files.requests.at(0).filter, "All Supported Files|*.Kap");
}

TEST(BsbImport, AChartWithoutAGeoreferenceIsRefusedAfterItsPicture) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  BsbRig rig(library);
  kapgen::Chart chart = kapgen::GridChart(16, 8, Corner(500000, 6200000), 5, 5, 0);
  chart.Refs.resize(2);
  rig.Import(rig.Kap("two.kap", chart));
  ExpectRefusal(rig, "Error loading BSB cartographic info! Try another chart", "2 reference points", "two points");
  EXPECT_EQ(rig.editor->PictureSize(), QSize()) << "the editor as it was, without the refused chart's picture";
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.save + "two.tif"))) << "nor its picture file";
}

// Where the marks of a chart's reference pixels are in a picture written by
// the import: the middle of each mark's pixels (pixel corners at whole
// numbers) within radius of a point; none when there are no mark pixels
// there.
struct TMarks {
  GDALDatasetH ds = nullptr;
  int mark = -1; // palette index of the marks' colour
  explicit TMarks(const std::string &path) {
    GDALAllRegister();
    ds = GDALOpen(path.c_str(), GA_ReadOnly);
    GDALColorTableH table = ds ? GDALGetRasterColorTable(GDALGetRasterBand(ds, 1)) : nullptr;
    for (int i = 0; table && i < GDALGetColorEntryCount(table); ++i) {
      const GDALColorEntry *c = GDALGetColorEntry(table, i);
      if ((uint32_t(c->c1) << 16 | uint32_t(c->c2) << 8 | uint32_t(c->c3)) == kapgen::MarkColour) mark = i;
    }
  }
  ~TMarks() {
    if (ds) GDALClose(ds);
  }
  std::optional<QPointF> Near(TPoint at, int radius) const {
    const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    const int x0 = std::clamp(at.X - radius, 0, w), y0 = std::clamp(at.Y - radius, 0, h);
    const int x1 = std::clamp(at.X + radius + 1, 0, w), y1 = std::clamp(at.Y + radius + 1, 0, h);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    std::vector<uint8_t> pixels(size_t(x1 - x0) * size_t(y1 - y0));
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, x0, y0, x1 - x0, y1 - y0, pixels.data(), x1 - x0, y1 - y0,
                     GDT_Byte, 0, 0) != CE_None)
      return std::nullopt;
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (pixels[size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0)] == mark) {
          sx += x + 0.5;
          sy += y + 0.5;
          ++n;
        }
    if (n == 0) return std::nullopt;
    return QPointF(sx / n, sy / n);
  }
};

// A reference point's position on WGS 84 (the GPS's datum), from the
// position the chart's header gives.
using TToWgs84 = std::function<TLLRec(const kapgen::RefPoint &)>;

// Every reference point of the chart, drawn by the chart display at its
// position (on WGS 84), within tolerance pixels of its mark in the chart's
// picture.
void ExpectReferencesOnTheirMarks(BsbRig &rig, const std::string &name, const kapgen::Chart &chart, double tolerance,
                                  const TToWgs84 &toWgs84 = nullptr) {
  TChartDisplay display(nullptr, rig.file.registry);
  display.ChartRoots = {"\\SOFTWARE\\Brekkanso\\Drosna\\Charts"};
  display.ChartRootKey = platform::RegRoot::CurrentUser;
  ASSERT_TRUE(display.LoadChart(name));
  const TMarks marks(rig.reg.ReadString(kChartsKey + name, "BmpPath", ""));
  ASSERT_NE(marks.ds, nullptr);
  ASSERT_GE(marks.mark, 0);
  ASSERT_EQ(display.Bitmap().size(), QSize(GDALGetRasterXSize(marks.ds), GDALGetRasterYSize(marks.ds)));
  // Positions in the chart's zone, wherever their own zone.
  const std::string key = kChartsKey + name;
  const TUTMZoneRec zone{rig.reg.ReadString(key, "ZoneP", "N")[0], rig.reg.ReadInteger(key, "ZoneM", 0)};
  for (const kapgen::RefPoint &r : chart.Refs) {
    TENRec grid;
    LatLongToUTMInZone(grid, toWgs84 ? toWgs84(r) : TLLRec{r.Lat, r.Lon, 0}, WorldwideEllipsoid, zone);
    TPoint pt;
    ASSERT_TRUE(display.MapToScreen(grid, pt));
    const std::optional<QPointF> mark = marks.Near(pt, 12);
    ASSERT_TRUE(mark) << name << ": no mark near (" << pt.X << ", " << pt.Y << ") for reference pixel (" << r.X << ", "
                      << r.Y << ")";
    EXPECT_NEAR(pt.X, mark->x(), tolerance) << name << " reference pixel " << r.X << "," << r.Y;
    EXPECT_NEAR(pt.Y, mark->y(), tolerance) << name << " reference pixel " << r.X << "," << r.Y;
  }
}

TEST(BsbImport, AChartImportedAndShownEndToEnd) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  BsbRig rig(library);
  const kapgen::Chart chart = kapgen::GridChart(96, 64, Corner(500000, 6200000), 5, 5, 0);
  const std::string kap = rig.Kap("sea.kap", chart); // lower case: taken too
  rig.Import(kap);
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  EXPECT_TRUE(rig.editor->WorldDataLoaded());
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(rig.save + "sea.tif"))) << "the picture goes to the save folder";
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.dir + "/sea.tif"))) << "not beside the chart";
  // North up on the central meridian: the picture on the grid is the chart.
  EXPECT_NEAR(rig.editor->PictureSize().width(), 96, 1);
  EXPECT_NEAR(rig.editor->PictureSize().height(), 64, 1);
  EXPECT_NEAR(rig.editor->BSBXRes(), 5, 0.05);
  EXPECT_EQ(rig.editor->BSBXRes(), rig.editor->BSBYRes());
  EXPECT_EQ(rig.editor->SkewAngle(), 0);
  EXPECT_EQ(rig.editor->BSBReference().XRef, rig.editor->PictureSize().width() / 2);
  EXPECT_EQ(rig.editor->BSBReference().YRef, rig.editor->PictureSize().height() / 2);
  EXPECT_EQ(rig.editor->ComboBoxEllipsoid->currentText(), "WGS84");
  EXPECT_FALSE(rig.editor->ckConvergence->isChecked()) << "the picture lies on the grid";
  EXPECT_TRUE(rig.editor->RadioButton3->isChecked());
  EXPECT_EQ(rig.editor->EditZone->text(), "30U");
  EXPECT_EQ(rig.editor->lblReferenceMiss->text(), "Reference points within 0.0 m");
  rig.Save("Sea");
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  EXPECT_EQ(rig.host.names, std::vector<std::string>{"Sea"});
  const std::string key = std::string(kChartsKey) + "Sea";
  EXPECT_TRUE(rig.reg.ReadBool(key, "IsBSB", false));
  EXPECT_FALSE(rig.reg.ReadBool(key, "Convergence", true));
  EXPECT_EQ(rig.reg.ReadString(key, "BmpPath", ""), rig.save + "sea.tif");
  EXPECT_EQ(rig.reg.ReadInteger(key, "ZoneM", 0), 30);
  EXPECT_EQ(rig.reg.ReadString(key + "\\BSB", "Projection", ""), "MERCATOR");
  EXPECT_EQ(rig.reg.ReadString(key + "\\BSB", "Datum", ""), "WGS84") << "as the header says";
  EXPECT_EQ(rig.reg.ReadFloat(key + "\\BSB", "Skew", 1), rig.reg.ReadFloat(key, "SkewAngle", 2));
  // The origin is the chart's top-left corner, not the reference point.
  EXPECT_NEAR(rig.reg.ReadFloat(key, "OriginX", 0), 500000, 5);
  EXPECT_NEAR(rig.reg.ReadFloat(key, "OriginY", 0), 6200000, 5);
  ExpectReferencesOnTheirMarks(rig, "Sea", chart, 1);
}

// The datum a chart's header names ("GD=" of its "KNP/" record) is stored as
// it stands there, also where the record goes on over a continuation line;
// a header that names none stores none. Byte for byte: a string value of
// the text and its terminating zero.
TEST(BsbImport, TheDatumTheChartNamesIsStored) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  const struct {
    const char *name, *datum;
    int knpFirstLine;
  } cases[] = {
      {"Wgs", "WGS84", 7},
      {"Nad", "NAD27", 1}, // on the continuation line
      {"Blank", "", 7},    // placed as on WGS 84, with a word
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BsbRig rig(library);
    kapgen::Chart chart = kapgen::GridChart(48, 32, Corner(500000, 6200000), 5, 5, 0);
    chart.Datum = c.datum;
    chart.KnpFirstLine = c.knpFirstLine;
    const std::string kap = kapgen::WriteKap(chart);
    // The fixture's header as it is meant.
    const size_t gd = kap.find("GD=");
    if (*c.datum)
      ASSERT_EQ(kap.substr(gd, 4 + std::string(c.datum).size()), std::string("GD=") + c.datum + ",");
    else
      ASSERT_EQ(gd, std::string::npos);
    if (c.knpFirstLine == 1) {
      ASSERT_EQ(kap.substr(gd - 6, 6), "\r\n    ");
    }
    rig.Import(rig.Kap(std::string(c.name) + ".kap", chart));
    const std::vector<QString> said =
        *c.datum ? std::vector<QString>{}
                 : std::vector<QString>{
                       "The chart's header names no datum: it is placed as drawn on WGS 84, the GPS's datum."};
    ASSERT_EQ(rig.Texts(), said);
    rig.Save(c.name);
    ASSERT_EQ(rig.Texts(), said);
    platform::RegValue v;
    ASSERT_TRUE(rig.file.registry->ReadValue(rig.file.registry->RootKey(platform::RegRoot::CurrentUser),
                                             std::string("SOFTWARE\\Brekkanso\\Drosna\\Charts\\") + c.name + "\\BSB",
                                             "Datum", v));
    EXPECT_EQ(v.type, uint32_t(platform::regString));
    EXPECT_EQ(v.data, std::string(c.datum) + '\0');
  }
}

// A chart's positions are on the datum its header names: a copy of one
// chart whose header says NAD27 is placed where PROJ carries its reference
// points onto WGS 84 (the GPS's), about 51 m east and 5 m north of the copy
// that says WGS84, at 44.65 N 63.6 W; the other datums the same way, each
// where charts on it are drawn. Every reference point is judged on the
// picture the import wrote, as the chart display draws its WGS 84 position.
TEST(BsbImport, AChartIsPlacedFromTheDatumItsHeaderNames) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  const struct {
    const char *name, *datum;
    int epsg;
    double lat, lon; // the chart's middle
  } cases[] = {
      {"Halifax84", "WGS84", 4326, 44.65, -63.6},
      {"Halifax27", "NAD27", 4267, 44.65, -63.6},
      {"Halifax83", "North American 1983", 4269, 44.65, -63.6},
      {"Halifax72", "WGS72", 4322, 44.65, -63.6},
      {"Aberdeen50", "European 1950", 4230, 57.1, 1.5},
      {"Solent36", "OSGB36", 4277, 50.7, -1.3},
      {"TokyoBay", "Tokyo", 4301, 35.45, 139.75}, // some 460 m
  };
  std::map<std::string, std::array<double, 2>> origins;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::ProjToWgs84 proj(c.epsg);
    ASSERT_TRUE(proj.Ok());
    BsbRig rig(library);
    // About 1.9 by 1.3 km, 4 to 5 m a pixel.
    kapgen::Chart chart = kapgen::MercatorChart(400, 300, c.lat + 0.006, c.lon - 0.012, c.lat - 0.006, c.lon + 0.012);
    chart.Datum = c.datum;
    rig.Import(rig.Kap(std::string(c.name) + ".kap", chart));
    ASSERT_EQ(rig.Texts(), std::vector<QString>{});
    rig.Save(c.name);
    ASSERT_EQ(rig.Texts(), std::vector<QString>{});
    ExpectReferencesOnTheirMarks(rig, c.name, chart, 1.5, [&proj](const kapgen::RefPoint &r) {
      const auto ll = proj.LatLon(r.Lat, r.Lon);
      return TLLRec{ll[0], ll[1], 0};
    });
    const std::string key = std::string(kChartsKey) + c.name;
    origins[c.name] = {rig.reg.ReadFloat(key, "OriginX", 0), rig.reg.ReadFloat(key, "OriginY", 0)};
    EXPECT_EQ(rig.reg.ReadString(key + "\\BSB", "Datum", ""), c.datum) << "stored as the header names it";
  }
  // The NAD27 copy lies where PROJ's shift puts it from the WGS84 one.
  const testing_support::ProjToWgs84 nad27(4267);
  const testing_support::ProjUtm zone20(20);
  const auto shifted = nad27.LatLon(44.65, -63.6);
  const auto from = zone20.Grid(44.65, -63.6), to = zone20.Grid(shifted[0], shifted[1]);
  ASSERT_NEAR(to[0] - from[0], 51, 2) << "PROJ's shift east";
  ASSERT_NEAR(to[1] - from[1], 5, 2) << "PROJ's shift north";
  EXPECT_NEAR(origins["Halifax27"][0] - origins["Halifax84"][0], to[0] - from[0], 1.5);
  EXPECT_NEAR(origins["Halifax27"][1] - origins["Halifax84"][1], to[1] - from[1], 1.5);
}

// A chart whose header names a datum the reader does not know is not
// placed: the import says which datum, after the chart's picture.
TEST(BsbImport, AChartOnADatumNotKnownIsNotPlacedAndTheDialogSaysWhy) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  BsbRig rig(library);
  kapgen::Chart chart = kapgen::MercatorChart(200, 150, 35.66, 139.74, 35.65, 139.76);
  chart.Datum = "Harbour Datum 1962";
  rig.Import(rig.Kap("harbour.kap", chart));
  ExpectRefusal(rig, "Error loading BSB cartographic info! Try another chart",
                "\"Harbour Datum 1962\" is not one the reader knows", "a local datum");
  EXPECT_EQ(rig.editor->PictureSize(), QSize()) << "the editor as it was";
  // "Save Chart" then saves nothing and says why; the editor stays open.
  rig.editor->show();
  rig.editor->edtChartName->setText(QStringLiteral("Harbour"));
  QTest::mouseClick(rig.editor->BtnSave, Qt::LeftButton);
  const std::string key = std::string(kChartsKey) + "Harbour";
  EXPECT_EQ(rig.reg.ReadString(key, "BmpPath", "none"), "none") << "no chart saved";
  EXPECT_EQ(rig.reg.ReadString(key + "\\BSB", "Datum", "none"), "none");
  EXPECT_EQ(rig.host.names, std::vector<std::string>{}) << "no chart for the window";
  EXPECT_TRUE(rig.editor->isVisible());
  ASSERT_GE(rig.messages.messages.size(), 2u);
  EXPECT_EQ(rig.messages.messages[1].text, "No image. please select a valid image!");
}

// A chart on a datum the reader does not know is refused, and the operator
// imports a world-file chart of the same harbour in the same editor: it is
// saved as a fresh editor saves it, without the convergence the refused
// import had ticked (with it, its markers lay 5 to 7 m off the picture).
// The operator's own tick outlives a refused import.
TEST(BsbImport, ARefusedImportLeavesTheEditorAsItWas) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  const auto worldFileChart = [](BsbRig &rig, const std::string &name) {
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(rig.dir + "/harbour.png")));
    // 2 m a pixel, its top left corner at 44.66 N 63.62 W.
    WriteFile(rig.dir + "/harbour.pgw", "2\n0\n0\n-2\n-63.62\n44.66\n");
    rig.files.names = {QString::fromStdString(rig.dir + "/harbour.png")};
    rig.editor->btnImportClick();
    rig.Save(name);
  };
  BsbRig fresh(library);
  worldFileChart(fresh, "Fresh");
  ASSERT_EQ(fresh.Texts(), std::vector<QString>{});

  BsbRig rig(library);
  rig.editor->ComboBoxEllipsoid->setCurrentIndex(7);
  kapgen::Chart chart = kapgen::MercatorChart(200, 150, 44.656, -63.612, 44.644, -63.588);
  chart.Datum = "Harbour Datum 1962";
  rig.Import(rig.Kap("harbour.kap", chart));
  ASSERT_EQ(rig.messages.messages.size(), 1u);
  EXPECT_FALSE(rig.editor->BSBMode());
  EXPECT_FALSE(rig.editor->ckConvergence->isChecked());
  EXPECT_FALSE(rig.editor->EditAngle->isVisibleTo(rig.editor.get())) << "the skew of BSB mode hidden again";
  EXPECT_EQ(rig.editor->ComboBoxEllipsoid->currentIndex(), 7);
  EXPECT_EQ(rig.editor->PictureSize(), QSize());
  EXPECT_TRUE(rig.editor->EditBitmapFile->text().isEmpty());
  EXPECT_EQ(QDir(QString::fromStdString(rig.save)).entryList(QDir::Files), QStringList{}) << "no picture left";
  rig.editor->show();
  EXPECT_EQ(testing_support::LayoutFaults(rig.editor.get()), std::vector<std::string>{});
  rig.messages.messages.clear();
  rig.editor->ComboBoxEllipsoid->setCurrentIndex(WorldwideEllipsoid);
  worldFileChart(rig, "After");
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});

  // Both saved alike, and their markers drawn on the same pixels.
  const std::string fresh_key = std::string(kChartsKey) + "Fresh", key = std::string(kChartsKey) + "After";
  EXPECT_FALSE(rig.reg.ReadBool(key, "Convergence", true));
  for (const char *value : {"OriginX", "OriginY", "SizeX", "SizeY", "SkewAngle", "LatDeg", "LonDeg"})
    EXPECT_EQ(rig.reg.ReadFloat(key, value, -1), fresh.reg.ReadFloat(fresh_key, value, -2)) << value;
  const auto shown = [](BsbRig &r, const std::string &name) {
    auto display = std::make_unique<TChartDisplay>(nullptr, r.file.registry);
    display->ChartRoots = {"\\SOFTWARE\\Brekkanso\\Drosna\\Charts"};
    display->ChartRootKey = platform::RegRoot::CurrentUser;
    EXPECT_TRUE(display->LoadChart(name));
    return display;
  };
  const auto before = shown(fresh, "Fresh"), after = shown(rig, "After");
  for (const auto &[lat, lon] :
       {std::pair{44.659, -63.619}, std::pair{44.6555, -63.6110}, std::pair{44.6547, -63.6130}}) {
    TENRec grid;
    LatLongToUTM(grid, TLLRec{lat, lon, 0}, WorldwideEllipsoid);
    TPoint a, b;
    ASSERT_TRUE(before->MapToScreen(grid, a));
    ASSERT_TRUE(after->MapToScreen(grid, b));
    EXPECT_EQ(a, b) << lat << " " << lon;
  }

  // Ticked by the operator, the box stays ticked through a refused import.
  BsbRig ticked(library);
  ticked.editor->ckConvergence->click();
  ASSERT_TRUE(ticked.editor->ckConvergence->isChecked());
  ticked.Import(ticked.Kap("harbour.kap", chart));
  EXPECT_TRUE(ticked.editor->ckConvergence->isChecked());
  EXPECT_FALSE(ticked.editor->BSBMode());
}

// After a good chart, a world-file import whose world file cannot be read
// ("abc") and a BSB import that is refused both leave the editor as it was:
// the chart, its picture, its figures and the position form shown; saved,
// it is the chart a save without them stores.
TEST(BsbImport, RefusedImportsAfterAGoodChartLeaveItAsItWas) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  const kapgen::Chart chart = kapgen::GridChart(96, 64, Corner(500000, 6200000), 5, 5, 0);
  BsbRig plain(library);
  plain.Import(plain.Kap("sea.kap", chart));
  plain.Save("Sea");
  ASSERT_EQ(plain.Texts(), std::vector<QString>{});

  BsbRig rig(library);
  rig.Import(rig.Kap("sea.kap", chart));
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  TMapEditorForm &e = *rig.editor;
  const auto state = [&e] {
    std::vector<QString> s;
    for (QLineEdit *field : {e.EditBitmapFile, e.EditEasting, e.EditNorthing, e.EditZone, e.EditLength, e.EditHeight,
                             e.EditLatWholeNumber, e.EditLongWholeNumber, e.EditAngle})
      s.push_back(field->text());
    s.push_back(QString::number(e.PictureSize().width()) + "x" + QString::number(e.PictureSize().height()));
    s.push_back(e.BSBMode() ? "BSB" : "picture");
    s.push_back(e.RadioButton3->isChecked() ? "grid" : e.RadioButton1->isChecked() ? "degrees" : "dms");
    s.push_back(e.ckConvergence->isChecked() ? "convergence" : "no convergence");
    return s;
  };
  const std::vector<QString> before = state();
  ASSERT_EQ(before[before.size() - 2], "grid");

  // A picture of the same shape whose world file cannot be read.
  QImage odd(96, 64, QImage::Format_RGB32);
  odd.fill(Qt::darkRed);
  ASSERT_TRUE(odd.save(QString::fromStdString(rig.dir + "/odd.png")));
  WriteFile(rig.dir + "/odd.pgw", "abc\n");
  for (const char *chosen : {"/odd.png", "/odd.pgw"}) {
    rig.messages.messages.clear();
    rig.files.names = {QString::fromStdString(rig.dir + chosen)};
    e.btnImportClick();
    EXPECT_EQ(rig.Texts(), std::vector<QString>{"Error loading image. Check image file is valid and exists!"})
        << chosen;
    EXPECT_EQ(state(), before) << chosen;
  }
  // A BSB chart refused for its georeference.
  kapgen::Chart two = chart;
  two.Refs.resize(2);
  rig.messages.messages.clear();
  rig.Import(rig.Kap("two.kap", two));
  ASSERT_EQ(rig.messages.messages.size(), 1u);
  EXPECT_EQ(state(), before) << "after a refused BSB import";

  rig.messages.messages.clear();
  rig.Save("Sea");
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  const std::string key = std::string(kChartsKey) + "Sea";
  EXPECT_TRUE(rig.reg.ReadBool(key, "IsBSB", false));
  EXPECT_EQ(rig.reg.ReadString(key, "BmpPath", ""), rig.save + "sea.tif");
  for (const char *value : {"OriginX", "OriginY", "SizeX", "SizeY", "SkewAngle"})
    EXPECT_EQ(rig.reg.ReadFloat(key, value, -1), plain.reg.ReadFloat(key, value, -2)) << value;
}

// Charts of the sea are drawn on Mercator's projection, whose scale grows
// with latitude: a large chart away from the zone's central meridian is laid
// on the grid at import, so that the chart display's one corner and one
// resolution place every part of it.
TEST(BsbImport, LargeMercatorChartsLandOnTheirReferencePoints) {
  struct {
    int width, height;
    double north, west, south, east;
  } const cases[] = {
      {1200, 900, 57.40, -1.90, 57.25, -1.50},  // 24 x 17 km
      {7000, 5000, 57.40, -2.50, 57.00, -1.50}, // 60 x 44 km
  };
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  for (const auto &c : cases) {
    BsbRig rig(library);
    const std::string name = "M" + std::to_string(c.width);
    const kapgen::Chart chart = kapgen::MercatorChart(c.width, c.height, c.north, c.west, c.south, c.east);
    rig.Import(rig.Kap(name + ".kap", chart));
    ASSERT_EQ(rig.Texts(), std::vector<QString>{}) << name;
    EXPECT_EQ(rig.editor->SkewAngle(), 0) << name;
    EXPECT_FALSE(rig.editor->ckConvergence->isChecked()) << name;
    EXPECT_TRUE(rig.editor->lblReferenceMiss->isVisibleTo(rig.editor.get())) << name;
    rig.Save(name);
    ASSERT_EQ(rig.Texts(), std::vector<QString>{}) << name;
    ExpectReferencesOnTheirMarks(rig, name, chart, 2);
  }
}

// The middle reference point 300 m from where the chart draws it: the chart is
// taken, and the operator told how far its points are out.
TEST(BsbImport, AChartThatMissesItsReferencePointsIsTakenWithAWarning) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  BsbRig rig(library);
  kapgen::Chart chart = kapgen::MercatorChart(400, 300, 57.40, -1.70, 57.37, -1.60);
  chart.Refs.front().Lat += 300 / 111300.0;
  rig.Import(rig.Kap("out.kap", chart));
  ASSERT_EQ(rig.messages.messages.size(), 1u);
  const platform::MessageRequest &m = rig.messages.messages[0];
  EXPECT_EQ(m.kind, platform::MsgKind::Warning);
  EXPECT_TRUE(m.text.startsWith("The chart's reference points lie up to ")) << m.text.toStdString();
  EXPECT_TRUE(rig.editor->WorldDataLoaded());
  // The warning and the editor give the same distance, of the order of the
  // point's error.
  const QString shown = rig.editor->lblReferenceMiss->text();
  const QString metres = shown.section(' ', 3, 3);
  EXPECT_TRUE(m.text.contains("up to " + metres + " m (")) << shown.toStdString() << " / " << m.text.toStdString();
  EXPECT_GT(metres.toDouble(), 150);
  EXPECT_LT(metres.toDouble(), 300);
}

// Refused on what the reader opened or what the chart asks of it, before
// the reader spends time and memory converting it, with the reason after
// the import's own message. The four headers each declare a picture of
// 2,000,000 x 2,000,000 pixels in a form that a reading of the header's
// text alone took for a small one.
TEST(BsbImport, ChartsAskingForTooMuchAreRefusedBeforeConverting) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  BsbRig rig(library);
  const kapgen::Chart chart = kapgen::GridChart(16, 8, Corner(500000, 6200000), 5, 5, 0);
  const std::string plain = kapgen::WriteKap(chart);
  const auto header = [&plain](const std::string &from, const std::string &to) {
    std::string kap = plain;
    const size_t at = kap.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) kap.replace(at, from.size(), to);
    return kap;
  };
  kapgen::Chart crowded = chart;
  while (crowded.Refs.size() < 1500) crowded.Refs.push_back(chart.Refs.front());
  // A thin chart whose reference points turn it by 45 degrees: on the grid
  // its picture would be hundreds of times its own.
  const kapgen::Chart thin = kapgen::GridChart(20000, 6, Corner(500000, 6200000), 5, 5, 45);
  struct {
    std::string name, kap, reason;
  } const cases[] = {
      {"size", header("RA=16,8", "RA=2000000,2000000"), "2000000 x 2000000 pixels"},
      {"blanks", header("RA=16,8", "RA= 2000000, 2000000"), "2000000 x 2000000 pixels"},
      {"signs", header("RA=16,8", "RA=+2000000,+2000000"), "2000000 x 2000000 pixels"},
      {"two", header("RA=16,8", "RA=2000000,2000000,RA=16,8"), "2000000 x 2000000 pixels"},
      {"nos", header("BSB/NA=TEST CHART,NU=1,RA=16,8", "NOS/NA=TEST CHART,NU=1,RA=0,0,2000000,2000000"),
       "2000000 x 2000000 pixels"},
      {"crowded", kapgen::WriteKap(crowded), "1500 reference points"},
      {"thin", kapgen::WriteKap(thin), "the reference points do not describe this chart"},
      {"text", "This is no chart.\n", "not a BSB/KAP chart"},
  };
  for (const auto &c : cases) {
    rig.messages.messages.clear();
    WriteFile(rig.dir + "/" + c.name + ".kap", c.kap);
    rig.Import(rig.dir + "/" + c.name + ".kap");
    ExpectRefusal(rig, "Error loading BSB chart! Process aborted", QString::fromStdString(c.reason), c.name);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.save + c.name + ".tif"))) << c.name;
  }
  // The same chart with a plain header imports.
  rig.messages.messages.clear();
  rig.Import(rig.Kap("plain.kap", chart));
  EXPECT_EQ(rig.Texts(), std::vector<QString>{});
}

// A machine of that much memory, in place of this one.
struct BsbTestMemory : platform::Memory {
  int64_t bytes;
  explicit BsbTestMemory(int64_t b) : bytes(b) { platform::SetActiveMemory(this); }
  ~BsbTestMemory() override { platform::SetActiveMemory(nullptr); }
  int64_t PhysicalBytes() const override { return bytes; }
};

// A chart whose picture the machine cannot hold ends its import with the
// reason: saved, it would only ever show as the placeholder.
TEST(BsbImport, APictureTooLargeForTheMachineEndsTheImport) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  BsbRig rig(library);
  const std::string kap = rig.Kap("wide.KAP", kapgen::GridChart(2000, 1500, Corner(500000, 6200000), 5, 5, 0));
  const BsbTestMemory machine(int64_t(64) << 20); // 8 MB for a chart picture
  rig.Import(kap);
  ASSERT_EQ(rig.messages.messages.size(), 1u);
  const QString text = rig.messages.messages[0].text;
  EXPECT_TRUE(text.startsWith("The chart picture is 200")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("this computer can hold chart pictures of at most 8 MB (an eighth of its memory)."))
      << text.toStdString();
  EXPECT_FALSE(rig.editor->WorldDataLoaded());
}

// A chart across a zone line (the Greenwich meridian) lies on the grid of
// its middle's zone; its top-left corner, in the zone to the west, is saved
// and read back in the zone of the picture, so that an update leaves it in
// place.
TEST(BsbImport, AChartAcrossAZoneLineStaysOnTheGridOfItsPicture) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  BsbRig rig(library);
  const kapgen::Chart chart = kapgen::MercatorChart(400, 300, 51.52, -0.10, 51.43, 0.12);
  rig.Import(rig.Kap("thames.kap", chart));
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  EXPECT_EQ(rig.editor->EditZone->text(), "31U");
  rig.Save("Thames");
  const std::string key = std::string(kChartsKey) + "Thames";
  EXPECT_EQ(rig.reg.ReadInteger(key, "ZoneM", 0), 31);
  const double east = rig.reg.ReadFloat(key, "OriginX", 0), north = rig.reg.ReadFloat(key, "OriginY", 0);
  ExpectReferencesOnTheirMarks(rig, "Thames", chart, 1.5);
  auto editor = std::make_unique<TMapEditorForm>(nullptr, &rig.host, &library);
  editor->SetRegistry(&rig.reg);
  editor->SetUpdateMode(true);
  editor->SetChartList({"Thames"});
  editor->SelectChart("Thames");
  editor->SetSaveFolder(rig.save);
  editor->BtnSaveClick();
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  EXPECT_EQ(rig.reg.ReadInteger(key, "ZoneM", 0), 31);
  EXPECT_NEAR(rig.reg.ReadFloat(key, "OriginX", 0), east, 0.01);
  EXPECT_NEAR(rig.reg.ReadFloat(key, "OriginY", 0), north, 0.01);
}

// A saved chart opened with "Update Chart" shows its top-left corner in the
// position fields: saving it unchanged leaves it where it was, a second
// import of the chart writes no second picture, and a change of convergence
// keeps the reference pixel on the reference point.
TEST(BsbImport, AnUpdateWithoutAChangeLeavesTheChartInPlace) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  BsbRig rig(library);
  const kapgen::Chart chart = kapgen::GridChart(400, 300, Corner(640000, 6250000), 4, 4, 3);
  rig.Import(rig.Kap("harbour.KAP", chart));
  rig.Save("Harbour");
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  const std::string key = std::string(kChartsKey) + "Harbour";
  const double east = rig.reg.ReadFloat(key, "OriginX", 0), north = rig.reg.ReadFloat(key, "OriginY", 0);
  ExpectReferencesOnTheirMarks(rig, "Harbour", chart, 1.5);

  const std::string picture = ReadFile(rig.save + "harbour.tif");
  rig.Import(rig.dir + "/harbour.KAP");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.save + "harbour (2).tif")));
  rig.Import(rig.Kap("harbour.KAP", kapgen::GridChart(40, 30, Corner(640000, 6250000), 4, 4, 3)));
  EXPECT_EQ(ReadFile(rig.save + "harbour.tif"), picture) << "another chart of that name keeps the first one's";
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(rig.save + "harbour (2).tif")));
  EXPECT_EQ(library.LoadAttempts(), 1) << "loaded once for every import";

  const auto update = [&rig, &library] {
    auto editor = std::make_unique<TMapEditorForm>(nullptr, &rig.host, &library);
    editor->SetRegistry(&rig.reg);
    editor->SetUpdateMode(true);
    editor->SetChartList({"Harbour"});
    editor->SelectChart("Harbour");
    editor->SetSaveFolder(rig.save);
    return editor;
  };
  for (int round = 0; round < 2; ++round) {
    auto editor = update();
    ASSERT_TRUE(editor->BSBMode());
    EXPECT_TRUE(editor->RadioButton3->isChecked()) << "read back on the grid of its zone";
    editor->BtnSaveClick();
    ASSERT_EQ(rig.Texts(), std::vector<QString>{});
    EXPECT_NEAR(rig.reg.ReadFloat(key, "OriginX", 0), east, 0.01) << round;
    EXPECT_NEAR(rig.reg.ReadFloat(key, "OriginY", 0), north, 0.01) << round;
  }
  ExpectReferencesOnTheirMarks(rig, "Harbour", chart, 1.5);

  auto editor = update();
  ASSERT_FALSE(editor->ckConvergence->isChecked());
  editor->ckConvergence->click();
  editor->BtnSaveClick();
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  TChartDisplay display(nullptr, rig.file.registry);
  display.ChartRoots = {"\\SOFTWARE\\Brekkanso\\Drosna\\Charts"};
  display.ChartRootKey = platform::RegRoot::CurrentUser;
  ASSERT_TRUE(display.LoadChart("Harbour"));
  const TBsbLibrary::ReferencePoint r = editor->BSBReference();
  TENRec grid;
  LatLongToUTM(grid, TLLRec{r.Lat, r.Lon, 0}, WorldwideEllipsoid);
  TPoint pt;
  ASSERT_TRUE(display.MapToScreen(grid, pt));
  EXPECT_NEAR(pt.X, r.XRef, 1);
  EXPECT_NEAR(pt.Y, r.YRef, 1);
}

// A chart on NAD27 off Halifax, imported from the navigation window's
// "Add Chart" while its ship runs on GPS: the ship, put by its GPS at the
// WGS 84 position of each of the chart's reference points, is drawn on that
// point's mark. With the job's "User Defined Datum Shift" on, the GPS's
// positions go into the user's datum (here NAD27's, on the Clarke 1866
// ellipsoid the job projects on, or on WGS 84's): the chart was left on WGS
// 84 and lay off the ship by the shift.
TEST(BsbImport, AChartImportedInTheWindowLiesUnderItsShip) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  TUserDatumChangeInfo nad27;
  nad27.Name = "NAD27 Maritimes";
  nad27.A = 6378206.4;
  nad27.InvFlat = 294.9786982;
  nad27.DX = -10;
  nad27.DY = 158;
  nad27.DZ = 187;
  nad27.RX = nad27.RY = nad27.RZ = nad27.Scale = 0;
  const struct {
    const char *what;
    bool shift;
    uint8_t ellipsoid;
  } cases[] = {
      {"GPS on WGS 84", false, WorldwideEllipsoid},
      {"shifted into NAD27 on Clarke 1866", true, 3},
      {"shifted into NAD27 on WGS 84's ellipsoid", true, WorldwideEllipsoid},
  };
  const testing_support::ProjToWgs84 proj(4267);
  ASSERT_TRUE(proj.Ok());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    kornav_test::KorNavRig rig;
    rig.globals.SetApplyDatumChange(c.shift);
    rig.globals.SetUserDatum(nad27);
    navscenario::Scenario ship;
    ASSERT_TRUE(ship.Parse("ship 44.65 -63.6 0 0\n")) << ship.Error();
    TNavJobRec job = ship.ShipJob();
    job.GPS.Ellipsoid = c.ellipsoid;
    rig.WriteJob("Survey", job);
    kornav_test::GpsRoute gps(rig);
    auto w = rig.Window(false, true);
    ASSERT_TRUE(w->CurrentJob.Valid);

    // "Add Chart" in the window, the chart chosen in the editor's file
    // dialog.
    kapgen::Chart chart = kapgen::MercatorChart(400, 300, 44.656, -63.612, 44.644, -63.588);
    chart.Datum = "NAD27";
    const std::string kap = rig.home.filePath("Halifax.kap").toStdString();
    testing_support::WriteFile(kap, kapgen::WriteKap(chart));
    w->mnuCreateMapOverlayClick(0);
    TMapEditorForm *editor = w->MapEditor();
    ASSERT_NE(editor, nullptr);
    editor->SetBsbLibrary(&library);
    FileAnswers files;
    files.names = {QString::fromStdString(kap)};
    editor->BtnBSBLoadClick();
    ASSERT_TRUE(editor->WorldDataLoaded());
    editor->edtChartName->setText("Halifax");
    editor->BtnSaveClick();
    ASSERT_TRUE(rig.boxes.messages.empty()) << rig.boxes.messages.front().text.toStdString();
    ASSERT_EQ(w->cbCharts()->currentText(), "Halifax");
    TChartDisplay &display = *w->ChartTrackerDisplay();
    ASSERT_TRUE(display.ChartLoaded());
    display.SetImageScale(1.0); // a screen pixel a pixel of the picture
    const TMarks marks(display.ChartPath());
    ASSERT_NE(marks.ds, nullptr);
    ASSERT_GE(marks.mark, 0);

    int second = 0;
    for (const kapgen::RefPoint &r : chart.Refs) {
      const auto truth = proj.LatLon(r.Lat, r.Lon);
      navscenario::Scenario at;
      ASSERT_TRUE(at.Parse("ship " + FormatFixed(truth[0], 9) + " " + FormatFixed(truth[1], 9) + " 0 0\n"));
      rig.globals.ProcessGPSString(at.GGA(0, 36000 + ++second));
      const TTrackPoint &point = *display.Manager().ShipTrack().back();
      TPoint pt;
      ASSERT_TRUE(display.MapToScreen(point.GridPos(), pt));
      const TPoint inPicture{pt.X - display.ChartRect().Left, pt.Y - display.ChartRect().Top};
      const std::optional<QPointF> mark = marks.Near(inPicture, 12);
      ASSERT_TRUE(mark) << "the ship at (" << inPicture.X << ", " << inPicture.Y << ") is near no mark; reference pixel ("
                        << r.X << ", " << r.Y << ")";
      EXPECT_NEAR(inPicture.X, mark->x(), 1.5) << "reference pixel " << r.X << ", " << r.Y;
      EXPECT_NEAR(inPicture.Y, mark->y(), 1.5) << "reference pixel " << r.X << ", " << r.Y;
    }
    EXPECT_EQ(second, 9);
  }
}

} // namespace bsb_import_test
