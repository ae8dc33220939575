// Fuzz target: the files the overlay chart editor imports. Each input is
// read as a world file, as an INI chart list (every line holding "CHART1=")
// and as a BSB/KAP chart through the chart reader library, which converts
// the chart's picture (laid on the grid when the chart has a georeference);
// its reference point and resolutions must be numbers, a chart laid on the
// grid has square pixels in a UTM zone, its datum is one field of its header,
// and every refusal says why.

#include "navigation/mapeditor/MapEditorForm.h"

#include "fuzz/FuzzSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

using fuzz_support::Require;

namespace {

struct NoHost : TMapEditorHost {
  void CreateRelativeChart(int, int) override {}
  void SetNewChartName(const std::string &) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_support::EnsureApplication("fuzz_chart_imports", fuzz_support::TApplicationKind::Widgets);
  static QTemporaryDir dir;
  static NoHost host;
  static TBsbLibrary library(DROSNA_BSB_LIBRARY);
  static TMapEditorForm *editor = [] {
    auto *e = new TMapEditorForm(nullptr, &host, &library);
    e->SetNewMode(true);
    e->SetSaveFolder(dir.path().toStdString() + "/");
    return e;
  }();
  const QString world = dir.path() + "/in.tfw", kap = dir.path() + "/in.kap";
  fuzz_support::WriteInputFile(world, data, size);
  fuzz_support::WriteInputFile(kap, data, size);
  if (editor->ReadWorldFile(world.toStdString())) editor->ShowWorldData();
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line(text.substr(start, end - start));
    if (line.find("CHART1=") != std::string::npos) editor->ParseChartLine(line);
    start = end + 1;
  }
  if (!library.BsbLoadChart(kap.toStdString())) {
    Require(!library.BsbLastError().empty());
    return 0;
  }
  // The header's datum, one field of it: no separator, no blank at its ends.
  const std::string datum = library.BsbGetDatum();
  Require(datum.size() <= size && datum.find_first_of(",\n") == std::string::npos);
  Require(datum.empty() || (!std::isspace(uint8_t(datum.front())) && !std::isspace(uint8_t(datum.back()))));
  TBsbLibrary::ReferencePoint ref;
  const int zone = library.BsbGetGridZone();
  if (library.BsbGetReferencePoint(ref)) {
    Require(std::isfinite(ref.Lat) && std::isfinite(ref.Lon));
    Require(std::isfinite(library.BsbGetXResolution()) && library.BsbGetXResolution() >= 0);
    Require(std::isfinite(library.BsbGetYResolution()) && library.BsbGetYResolution() >= 0);
    Require(std::isfinite(library.BsbGetSkewAngle()));
    Require(zone != 0 && std::abs(zone) <= 60);
    Require(library.BsbGetXResolution() > 0 && library.BsbGetXResolution() == library.BsbGetYResolution());
    Require(library.BsbGetSkewAngle() == 0);
    Require(std::isfinite(library.BsbGetReferenceMiss()) && library.BsbGetReferenceMiss() >= 0);
    Require(ref.XRef >= 0 && ref.YRef >= 0);
  } else {
    Require(zone == 0 && !library.BsbLastError().empty());
  }
  const QString tif = dir.path() + "/out.tif";
  if (!library.BsbConvertToTif(tif.toStdString())) Require(!library.BsbLastError().empty());
  QFile::remove(tif);
  return 0;
}
