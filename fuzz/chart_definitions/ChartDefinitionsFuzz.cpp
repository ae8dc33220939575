// Fuzz target: chart definitions as the chart display reads them from the
// settings store, where an imported settings file can put any value: origin,
// size, skew, zone, ellipsoid, the BSB reference and resolutions, the saved
// view (scale and centre), as numbers of any value (NaN, infinities,
// negative and huge sizes), of the wrong kind or missing. The display loads
// the chart, restores and saves its view, zooms, and places and reads back
// positions; nothing may hang, crash or read past a value.
//
// Input: byte 0 holds switches (bit 0 the picture exists, bit 1 "IsBSB",
// bit 2 "Convergence", bit 3 sizes stored as 4-byte binaries, bit 4 "ZoneP"
// empty, bit 5 the same chart under a second root, bit 6 the picture shown,
// bit 7 the relative chart's name); then, while the input lasts, the
// doubles OriginX, OriginY, SizeX, SizeY, SkewAngle, BSB Lat, Lon, XRes,
// YRes, ChartScale, CentreE, CentreN, the integers Ellipsoid, ZoneM, xRef,
// yRef and the band letter. A value the input does not reach is left out.

#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "platform/Registry.h"
#include "positioning/charts/ChartDisplay.h"

#include "fuzz/FuzzSupport.h"

#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <string>
#include <vector>

using fuzz_support::Require;

namespace {

constexpr const char *kChartRootA = "\\SOFTWARE\\Brekkanso\\Drosna\\Charts";
constexpr const char *kChartRootB = "\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Job\\Charts";

// The input read in order; a value past its end is absent.
class TDefinitionInput {
public:
  TDefinitionInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  bool Double(double &v) { return Take(&v, sizeof v); }
  bool Int(int32_t &v) { return Take(&v, sizeof v); }
  bool Byte(uint8_t &v) { return Take(&v, 1); }

private:
  bool Take(void *out, size_t n) {
    if (size_ - pos_ < n) return false;
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

void ClearRegistry(platform::Registry &reg) {
  for (int i = 0; i < platform::kRegRootCount; ++i) {
    const platform::RegKey root = reg.RootKey(platform::RegRoot(i));
    for (const auto &name : reg.SubKeyNames(root)) reg.DeleteTree(reg.OpenKey(root, name));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  fuzz_support::EnsureApplication("fuzz_chart_definitions", fuzz_support::TApplicationKind::Widgets);
  static const auto registry = platform::Registry::OpenMemory();
  static QTemporaryDir dir;
  static const std::string picture = [] {
    const std::string path = dir.path().toStdString() + "/chart.png";
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.save(QString::fromStdString(path));
    return path;
  }();
  static TConGlobals globals;
  static TScopedCurrentGlobals current(&globals);
  ClearRegistry(*registry);

  TDefinitionInput in(data, size);
  uint8_t flags = 0;
  in.Byte(flags);
  const bool relative = (flags & 0x80) != 0;
  const std::string name = relative ? "RelativeChart" : "Chart";
  TRegistryCtrl reg;
  reg.SetRegistry(registry);
  reg.SetCanCreate(true);
  // The definition under one root, or the same under both.
  std::vector<std::string> keys{std::string(kChartRootA) + "\\" + name};
  if (flags & 0x20) keys.push_back(std::string(kChartRootB) + "\\" + name);
  const auto each = [&keys](const auto &write) {
    for (const std::string &key : keys) write(key);
  };
  const std::string bmp =
      (flags & 1) ? picture : dir.path().toStdString() + (relative ? "/RelativeChart.bmp" : "/missing.png");
  each([&](const std::string &key) {
    reg.WriteString(key, "BmpPath", bmp);
    reg.WriteBool(key, "IsBSB", (flags & 2) != 0);
    reg.WriteByte(key, "Convergence", (flags & 4) ? 1 : 0);
  });
  double v = 0;
  for (const char *value : {"OriginX", "OriginY", "SizeX", "SizeY", "SkewAngle"}) {
    if (!in.Double(v)) break;
    const bool size4 = (flags & 8) && value[0] == 'S' && value[1] == 'i';
    const float f = float(v);
    each([&](const std::string &key) {
      if (size4)
        reg.WriteBinary(key, value, &f, sizeof f);
      else
        reg.WriteFloat(key, value, v);
    });
  }
  for (const char *value : {"Lat", "Lon", "XRes", "YRes"})
    if (in.Double(v)) each([&](const std::string &key) { reg.WriteFloat(key + "\\BSB", value, v); });
  for (const char *value : {"ChartScale", "CentreE", "CentreN"})
    if (in.Double(v)) each([&](const std::string &key) { reg.WriteFloat(key, value, v); });
  int32_t n = 0;
  for (const char *value : {"Ellipsoid", "ZoneM"})
    if (in.Int(n)) each([&](const std::string &key) { reg.WriteInteger(key, value, n); });
  for (const char *value : {"xRef", "yRef"})
    if (in.Int(n)) each([&](const std::string &key) { reg.WriteInteger(key + "\\BSB", value, n); });
  uint8_t band = 'V';
  in.Byte(band);
  each([&](const std::string &key) {
    reg.WriteString(key, "ZoneP", (flags & 0x10) ? std::string() : std::string(1, char(band)));
  });

  TChartDisplay display(nullptr, registry);
  display.resize(160, 120);
  display.ChartRoots = {kChartRootA, kChartRootB};
  display.ChartRootKey = platform::RegRoot::CurrentUser;
  display.SetShowMap((flags & 0x40) != 0);
  const bool loaded = display.LoadChart(name);
  if (loaded && (flags & 1)) Require(display.Bitmap().size() == QSize(64, 32));
  TENRec view;
  display.ReadChartView(view);
  display.CentreOn(view);
  display.ZoomInStep(true);
  display.ZoomOutStep(false);
  TPoint pt;
  for (const TENRec &pos : {view, TENRec{0, 0, 0, 'V', 30}, display.ScreenToMap(display.GetViewCentre())})
    if (display.MapToScreen(pos, pt)) (void)display.ScreenToMap(pt);
  display.SaveChartView(view);
  display.UpdateLayers();
  (void)display.GetCurrentChartName();
  return 0;
}
