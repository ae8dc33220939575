// BSB/KAP charts imported through the chart reader library, end to end:
// charts written by the test's own generator, read by the library over
// GDAL, saved by the editor and shown by the chart display.

#include "navigation/mapeditor/MapEditorForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "tools/kapgen/KapWriter.h"

#include "TestSupport.h"
#include "platform/Memory.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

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
  std::vector<QString> Texts() const {
    std::vector<QString> t;
    for (const auto &m : messages.messages) t.push_back(m.text);
    return t;
  }
};

TEST(BsbImport, WithoutTheLibraryTheImportStops) {
  TBsbLibrary missing(TempDir() + "/libBsbDll.so");
  BsbRig rig(missing);
  testing_support::TraceRecorder trace;
  rig.Import(rig.Kap("chart.KAP", kapgen::GridChart(16, 8, Corner(500000, 6200000), 5, 5, 0)));
  EXPECT_EQ(rig.Texts(), std::vector<QString>{"Error loading BSB chart! Process aborted"});
  EXPECT_FALSE(rig.editor->WorldDataLoaded());
  EXPECT_TRUE(rig.editor->BSBMode());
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
  chart.Refs.resize(1);
  rig.Import(rig.Kap("one.kap", chart));
  EXPECT_EQ(rig.Texts(), std::vector<QString>{"Error loading BSB cartographic info! Try another chart"});
  EXPECT_EQ(rig.editor->PictureSize(), QSize(16, 8)) << "the picture stays";
  EXPECT_FALSE(rig.editor->WorldDataLoaded());
}

// GDAL's own reading of a chart's georeference: latitude and longitude of
// the picture's top-left corner, from the affine transform GDAL fits to the
// chart's reference points (given in the chart's projection).
TLLRec GdalTopLeft(const std::string &path) {
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  EXPECT_NE(ds, nullptr);
  TLLRec ll;
  if (!ds) return ll;
  double gt[6] = {};
  EXPECT_TRUE(GDALGCPsToGeoTransform(GDALGetGCPCount(ds), GDALGetGCPs(ds), gt, FALSE));
  OGRSpatialReferenceH chart = OSRNewSpatialReference(GDALGetGCPProjection(ds));
  OGRSpatialReferenceH geographic = OSRNewSpatialReference(nullptr);
  OSRSetWellKnownGeogCS(geographic, "WGS84");
  OSRSetAxisMappingStrategy(chart, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(geographic, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(chart, geographic);
  double x = gt[0], y = gt[3], z = 0;
  EXPECT_TRUE(t && OCTTransform(t, 1, &x, &y, &z));
  ll.Lon = x;
  ll.Lat = y;
  OCTDestroyCoordinateTransformation(t);
  OSRDestroySpatialReference(chart);
  OSRDestroySpatialReference(geographic);
  GDALClose(ds);
  return ll;
}

// Every reference point of the chart on its pixel of the chart display.
void ExpectReferencesOnTheirPixels(BsbRig &rig, const std::string &name, const kapgen::Chart &chart) {
  TChartDisplay display(nullptr, rig.file.registry);
  display.ChartRoots = {"\\SOFTWARE\\Brekkanso\\Drosna\\Charts"};
  display.ChartRootKey = platform::RegRoot::CurrentUser;
  ASSERT_TRUE(display.LoadChart(name));
  ASSERT_EQ(display.Bitmap().size(), QSize(chart.Width, chart.Height));
  for (const kapgen::RefPoint &r : chart.Refs) {
    TENRec grid;
    LatLongToUTM(grid, TLLRec{r.Lat, r.Lon, 0}, WorldwideEllipsoid);
    TPoint pt;
    ASSERT_TRUE(display.MapToScreen(grid, pt));
    EXPECT_NEAR(pt.X, r.X, 1) << name << " " << r.X << "," << r.Y;
    EXPECT_NEAR(pt.Y, r.Y, 1) << name << " " << r.X << "," << r.Y;
  }
}

TEST(BsbImport, AChartImportedAndShownEndToEnd) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  BsbRig rig(library);
  // North up on the central meridian: no skew to speak of.
  const kapgen::Chart chart = kapgen::GridChart(96, 64, Corner(500000, 6200000), 5, 5, 0);
  const std::string kap = rig.Kap("sea.kap", chart); // lower case: taken too
  rig.Import(kap);
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  EXPECT_TRUE(rig.editor->WorldDataLoaded());
  EXPECT_EQ(rig.editor->PictureSize(), QSize(96, 64));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(rig.save + "sea.tif"))) << "the picture goes to the save folder";
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.dir + "/sea.tif"))) << "not beside the chart";
  EXPECT_NEAR(rig.editor->BSBXRes(), 5, 0.01);
  EXPECT_NEAR(rig.editor->BSBYRes(), 5, 0.01);
  EXPECT_NEAR(rig.editor->SkewAngle(), 0, 0.02);
  EXPECT_EQ(rig.editor->BSBReference().XRef, 48);
  EXPECT_EQ(rig.editor->BSBReference().YRef, 32);
  EXPECT_EQ(rig.editor->ComboBoxEllipsoid->currentText(), "WGS84");
  EXPECT_TRUE(rig.editor->ckConvergence->isChecked());
  rig.editor->edtChartName->setText("Sea");
  rig.editor->BtnSaveClick();
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  EXPECT_EQ(rig.host.names, std::vector<std::string>{"Sea"});
  const std::string key = "\\SOFTWARE\\Brekkanso\\Drosna\\Charts\\Sea";
  EXPECT_TRUE(rig.reg.ReadBool(key, "IsBSB", false));
  EXPECT_EQ(rig.reg.ReadString(key, "BmpPath", ""), rig.save + "sea.tif");
  EXPECT_EQ(rig.reg.ReadInteger(key + "\\BSB", "xRef", 0), 48);
  EXPECT_EQ(rig.reg.ReadString(key + "\\BSB", "Projection", ""), "MERCATOR");
  EXPECT_EQ(rig.reg.ReadString(key + "\\BSB", "Datum", ""), "NAD83");
  EXPECT_EQ(rig.reg.ReadFloat(key + "\\BSB", "Skew", 1), rig.reg.ReadFloat(key, "SkewAngle", 2));
  // The origin is the top-left corner as GDAL places it, not the reference
  // point (the middle of the chart).
  const TLLRec corner = GdalTopLeft(kap);
  TENRec gdal;
  LatLongToUTM(gdal, corner, WorldwideEllipsoid);
  EXPECT_NEAR(rig.reg.ReadFloat(key, "OriginX", 0), gdal.East, 2.5);
  EXPECT_NEAR(rig.reg.ReadFloat(key, "OriginY", 0), gdal.North, 2.5);
  ExpectReferencesOnTheirPixels(rig, "Sea", chart);
}

TEST(BsbImport, ASkewedChartAwayFromTheCentralMeridian) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  BsbRig rig(library);
  const kapgen::Chart chart = kapgen::GridChart(120, 80, Corner(640000, 6250000), 4, 4, 3);
  rig.Import(rig.Kap("skewed.KAP", chart));
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  // The rows run 3 degrees from grid east; the grid itself is turned from
  // true north by the convergence, which the chart applies on its own.
  EXPECT_GT(rig.editor->SkewAngle(), 0.5);
  EXPECT_LT(rig.editor->SkewAngle(), 3);
  rig.editor->edtChartName->setText("Skewed");
  rig.editor->BtnSaveClick();
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  ExpectReferencesOnTheirPixels(rig, "Skewed", chart);
  // Importing again writes no second picture; another chart of that name
  // keeps the first one's.
  rig.Import(rig.dir + "/skewed.KAP");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.save + "skewed (2).tif")));
  const std::string before = ReadFile(rig.save + "skewed.tif");
  rig.Import(rig.Kap("skewed.KAP", kapgen::GridChart(40, 30, Corner(640000, 6250000), 4, 4, 3)));
  EXPECT_EQ(ReadFile(rig.save + "skewed.tif"), before);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(rig.save + "skewed (2).tif")));
  EXPECT_EQ(library.LoadAttempts(), 1) << "loaded once for every import";
}

// A chart header that asks for more than a chart has (a picture no machine
// holds, more reference points than any chart carries) is refused on its
// header, before the reader spends time and memory converting it.
TEST(BsbImport, AHeaderAskingForTooMuchIsRefusedBeforeConverting) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  BsbRig rig(library);
  const kapgen::Chart chart = kapgen::GridChart(16, 8, Corner(500000, 6200000), 5, 5, 0);
  std::string huge = kapgen::WriteKap(chart);
  const size_t ra = huge.find("RA=16,8");
  ASSERT_NE(ra, std::string::npos);
  huge.replace(ra, 7, "RA=2000000,2000000");
  WriteFile(rig.dir + "/huge.kap", huge);
  kapgen::Chart crowded = chart;
  while (crowded.Refs.size() < 1500) crowded.Refs.push_back(chart.Refs.front());
  for (const std::string &kap : {rig.dir + "/huge.kap", rig.Kap("crowded.kap", crowded)}) {
    rig.messages.messages.clear();
    rig.Import(kap);
    EXPECT_EQ(rig.Texts(), std::vector<QString>{"Error loading BSB chart! Process aborted"}) << kap;
    EXPECT_FALSE(rig.editor->WorldDataLoaded());
  }
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.save + "huge.tif")));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.save + "crowded.tif")));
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
  EXPECT_EQ(rig.Texts(), std::vector<QString>{"The chart picture is 2000 x 1500 pixels and needs 12 MB; this computer "
                                              "can hold chart pictures of at most 8 MB (an eighth of its memory)."});
  EXPECT_FALSE(rig.editor->WorldDataLoaded());
}

// A saved chart opened with "Update Chart" shows its top-left corner in the
// position fields: saving it unchanged leaves it where it was, and a change
// of convergence keeps the reference pixel on the reference point.
TEST(BsbImport, AnUpdateWithoutAChangeLeavesTheChartInPlace) {
  TBsbLibrary library(DROSNA_BSB_LIBRARY);
  BsbRig rig(library);
  const kapgen::Chart chart = kapgen::GridChart(400, 300, Corner(640000, 6250000), 4, 4, 3);
  rig.Import(rig.Kap("harbour.KAP", chart));
  rig.editor->edtChartName->setText("Harbour");
  rig.editor->BtnSaveClick();
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  const std::string key = "\\SOFTWARE\\Brekkanso\\Drosna\\Charts\\Harbour";
  const double east = rig.reg.ReadFloat(key, "OriginX", 0), north = rig.reg.ReadFloat(key, "OriginY", 0);
  ExpectReferencesOnTheirPixels(rig, "Harbour", chart);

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
    editor->BtnSaveClick();
    ASSERT_EQ(rig.Texts(), std::vector<QString>{});
    EXPECT_NEAR(rig.reg.ReadFloat(key, "OriginX", 0), east, 0.01) << round;
    EXPECT_NEAR(rig.reg.ReadFloat(key, "OriginY", 0), north, 0.01) << round;
    ExpectReferencesOnTheirPixels(rig, "Harbour", chart);
  }

  auto editor = update();
  ASSERT_TRUE(editor->ckConvergence->isChecked());
  editor->ckConvergence->click();
  editor->BtnSaveClick();
  ASSERT_EQ(rig.Texts(), std::vector<QString>{});
  TChartDisplay display(nullptr, rig.file.registry);
  display.ChartRoots = {"\\SOFTWARE\\Brekkanso\\Drosna\\Charts"};
  display.ChartRootKey = platform::RegRoot::CurrentUser;
  ASSERT_TRUE(display.LoadChart("Harbour"));
  const kapgen::RefPoint &r = chart.Refs.front();
  TENRec grid;
  LatLongToUTM(grid, TLLRec{r.Lat, r.Lon, 0}, WorldwideEllipsoid);
  TPoint pt;
  ASSERT_TRUE(display.MapToScreen(grid, pt));
  EXPECT_NEAR(pt.X, r.X, 1);
  EXPECT_NEAR(pt.Y, r.Y, 1);
}

} // namespace bsb_import_test
