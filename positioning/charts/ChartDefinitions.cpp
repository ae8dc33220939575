// Chart definitions: finding, loading and remembering charts.

#include "positioning/charts/ChartDisplay.h"

#include "platform/Paths.h"
#include "positioning/charts/ChartPicture.h"
#include "positioning/charts/ChartTypes.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace {

bool ChartFileExists(const std::string &path) { return !path.empty() && QFileInfo(QString::fromStdString(path)).isFile(); }

// Cuts at either kind of slash, so a path stored with backslashes works too: "C:\Maps\a.bmp" gives
// "a.bmp". A path without a slash is returned whole.
std::string FileNamePart(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

QSize ScreenSize() {
  if (const QScreen *screen = QGuiApplication::primaryScreen()) return screen->size();
  return QSize(1024, 768);
}

} // namespace

// Puts one leading backslash before a root that lacks it, so "Charts" and "\Charts" name the same
// section; an empty root stays empty.
std::string TChartDisplay::RootSection(const std::string &root) const {
  return root.empty() || root[0] == '\\' ? root : "\\" + root;
}

// The empty name is refused first, since callers pass on an empty string when a root has no
// current chart.
bool TChartDisplay::ChartKeyExists(TRegistryCtrl &reg, const std::string &root, const std::string &name) {
  return !name.empty() && reg.KeyExists(RootSection(root), name);
}

// Only the file name of the stored path is used, looked up under the program's own Charts data.
// Whether the result exists is left to LoadChart to check.
std::string TChartDisplay::FindChartFile(const std::string &bmpPath) const {
  return platform::DataFile("Charts/" + FileNamePart(bmpPath));
}

// Stands in for a picture that could not be read. A picture already shown is kept, and a white one
// of the screen's size is made only when there is none. The georeference is replaced in either
// case, so nothing of the previous chart's origin, zone or size remains in use.
void TChartDisplay::ApplyPlaceholder(const std::string &picturePath) {
  if (chartCopy_.isNull()) {
    chartCopy_ = QImage(ScreenSize(), QImage::Format_ARGB32_Premultiplied);
    chartCopy_.fill(Qt::white);
  }
  ApplyShowMap();
  tr_.Ellipsoid = WorldwideEllipsoid;
  tr_.Convergence = false;
  tr_.SkewAngle = 0;
  tr_.IsBSB = false;
  // The relative chart gets a small field around zero: the origin is minus half the width (25 / 2
  // = 12.5) and plus half the height (20 / 2 = 10).
  if (FileNamePart(picturePath) == kRelativeChartFile) {
    tr_.OriginX = -12.5;
    tr_.OriginY = 10;
    storedZone_ = TUTMZoneRec{'N', 30};
    SetChartZone(storedZone_);
    SetChartSize(25, 20);
  } else {
    tr_.OriginX = 560000;
    tr_.OriginY = 6330000;
    storedZone_ = TUTMZoneRec{'V', 30};
    SetChartZone(storedZone_);
    SetChartSize(1000, 1000);
  }
}

// The values of a definition over the chart's georeference; values that are
// missing (or of another kind) keep what the previous chart left.
void TChartDisplay::ReadDefinition(TRegistryCtrl &reg, const std::string &key, bool &bsbFailed) {
  // Read before the rest because the zone check and the conversion of the BSB reference below both
  // use the ellipsoid.
  if (reg.ValueExists(key, "Ellipsoid")) tr_.Ellipsoid = reg.ReadInteger(key, "Ellipsoid", tr_.Ellipsoid);
  tr_.OriginX = reg.ReadFloat(key, "OriginX", tr_.OriginX);
  tr_.OriginY = reg.ReadFloat(key, "OriginY", tr_.OriginY);
  // Letter and number count only as a pair; with one of them missing the previous zone stays.
  const bool zoneGiven = reg.ValueExists(key, "ZoneP") && reg.ValueExists(key, "ZoneM");
  if (zoneGiven) {
    const std::string band = reg.ReadString(key, "ZoneP", "");
    // An empty band letter reads as none.
    storedZone_ = TUTMZoneRec{band.empty() ? 'O' : band[0], reg.ReadInteger(key, "ZoneM", 0)};
    SetChartZone(storedZone_);
  }
  // Both sizes must hold at least the 8 bytes of a double, otherwise neither is taken.
  if (reg.GetBinarySize(key, "SizeX") >= 8 && reg.GetBinarySize(key, "SizeY") >= 8)
    SetChartSize(reg.ReadFloat(key, "SizeX", tr_.SizeX), reg.ReadFloat(key, "SizeY", tr_.SizeY));
  // Comes after origin and size, which the check needs. storedZone_ keeps the letter as written,
  // so that ReadChartView can recognise it later.
  if (zoneGiven && !tr_.Relative) {
    // A letter that names the other hemisphere than the chart lies in
    // ("56S" written for zone 56 south, where band S lies in the north) is
    // read by where the chart lies, so that positions of its own
    // hemisphere are not put into the other.
    SetChartZone(ChartZoneAsMeant(storedZone_, tr_.OriginX, tr_.OriginY, tr_.SizeY, tr_.Ellipsoid));
  }
  if (reg.ValueExists(key, "Convergence")) SetConvergence(reg.ReadByte(key, "Convergence", 0) == 1);
  if (reg.ValueExists(key, "SkewAngle")) SetSkewAngle(reg.ReadFloat(key, "SkewAngle", tr_.SkewAngle));
  // Unlike the values above, a missing flag reads as false and does not keep the previous chart's.
  tr_.IsBSB = reg.ReadBool(key, "IsBSB", false);
  if (!tr_.IsBSB) return;
  const std::string bsb = key + "\\BSB";
  // One missing value gives up the BSB reference as a whole: the chart is still shown by its
  // origin and size, but LoadChart returns false with the reason in lastChartError_.
  for (const char *name : {"Lat", "Lon", "xRef", "yRef", "XRes", "YRes"}) {
    if (!reg.ValueExists(bsb, name)) {
      bsbFailed = true;
      lastChartError_ = "Chart definition " + key + " lacks BSB value " + name;
      tr_.IsBSB = false;
      return;
    }
  }
  const TLLRec ref{reg.ReadFloat(bsb, "Lat", 0), reg.ReadFloat(bsb, "Lon", 0), 0};
  TENRec grid;
  LatLongToUTM(grid, ref, tr_.Ellipsoid);
  // On the chart's grid, where the reference lies in another zone.
  grid = tr_.OnChartGrid(grid);
  tr_.BSBRefEast = grid.East;
  tr_.BSBRefNorth = grid.North;
}

// Goes through all roots without stopping at the first match, so where several hold the name, the
// last one decides the picture, the georeference and the result. True means that the picture was
// read and its BSB values, if it uses them, were complete. A chart known by name but without a
// readable picture gets the placeholder and returns false, yet counts as loaded; a name found in
// no root leaves chartLoaded_ false.
bool TChartDisplay::LoadChart(const std::string &name) {
  chartLoaded_ = false;
  lastChartError_.clear();
  bool result = false;
  if (ChartRootKey == platform::RegRoot::None) return false;
  TRegistryCtrl reg;
  reg.SetRegRoot(rpCurrentUser);
  reg.SetRegistry(registry_);
  reg.SetCanCreate(true);
  for (const std::string &root : ChartRoots) {
    if (!ChartKeyExists(reg, root, name)) continue;
    const std::string key = RootSection(root) + "\\" + name;
    std::string path = reg.ReadString(key, "BmpPath", "");
    // The stored path comes first; the Charts data is searched only when no file is there.
    if (!ChartFileExists(path)) path = FindChartFile(path);
    chartPath_ = path;
    // Set before the definition is read, because ReadDefinition leaves the zone letter of a
    // relative chart uncorrected.
    tr_.Relative = IsRelativeChart();
    QImage picture;
    if (ChartFileExists(path)) {
      std::string fault;
      picture = ReadChartPicture(QString::fromStdString(path), fault);
      if (picture.isNull()) lastChartError_ = fault;
    }
    if (!picture.isNull()) {
      // Drops a fault left by an earlier root; ReadDefinition may set a new one below.
      lastChartError_.clear();
      chartCopy_ = std::move(picture);
      ApplyShowMap();
      bool bsbFailed = false;
      ReadDefinition(reg, key, bsbFailed);
      reg.WriteString(RootSection(root), "CurrentChart", name);
      chartLoaded_ = true;
      result = !bsbFailed;
    } else {
      ApplyPlaceholder(path);
      // Remembered even without its picture, so the view and the current name still refer to this
      // chart.
      reg.WriteString(RootSection(root), "CurrentChart", name);
      chartLoaded_ = true;
      result = false;
      update();
    }
    UpdateChartRect();
  }
  if (chartLoaded_) RedrawAll();
  return result;
}

// Calls back with the key of each root's current chart that exists, in
// root order.
void TChartDisplay::ForEachCurrentChart(const std::function<void(TRegistryCtrl &, const std::string &)> &visit) {
  if (ChartRootKey == platform::RegRoot::None) return;
  TRegistryCtrl reg;
  reg.SetRegRoot(rpCurrentUser);
  reg.SetRegistry(registry_);
  for (const std::string &root : ChartRoots) {
    const std::string section = RootSection(root);
    if (!reg.ValueExists(section, "CurrentChart")) continue;
    const std::string name = reg.ReadString(section, "CurrentChart", "");
    if (ChartKeyExists(reg, root, name)) visit(reg, section + "\\" + name);
  }
}

// Where several roots have a current chart, later values replace earlier ones, and a value missing
// in a later root leaves the earlier one. East and North start at 0, while Band and Zone keep what
// the caller passed if no root gives them. The final letter comes from tr_.Zone, so the chart has
// to be loaded before this is called.
void TChartDisplay::ReadChartView(TENRec &pos) {
  pos.East = 0;
  pos.North = 0;
  ForEachCurrentChart([&](TRegistryCtrl &reg, const std::string &key) {
    SetImageScale(reg.ReadFloat(key, "ChartScale", 1.0));
    if (reg.ValueExists(key, "CentreE")) pos.East = reg.ReadFloat(key, "CentreE", 0);
    if (reg.ValueExists(key, "CentreN")) pos.North = reg.ReadFloat(key, "CentreN", 0);
    if (reg.ValueExists(key, "ZoneP")) {
      const std::string band = reg.ReadString(key, "ZoneP", "");
      pos.Band = band.empty() ? 'O' : band[0];
    }
    if (reg.ValueExists(key, "ZoneM")) pos.Zone = reg.ReadInteger(key, "ZoneM", 0);
    // The chart's letter as loading read it.
    if (pos.Band == storedZone_.Band && pos.Zone == storedZone_.Zone) pos.Band = tr_.Zone.Band;
  });
}

// Writes the same scale and centre to the current chart of each root. Band and zone of pos are not
// written, because those keys belong to the chart's definition, which ReadDefinition reads.
void TChartDisplay::SaveChartView(const TENRec &pos) {
  ForEachCurrentChart([&](TRegistryCtrl &reg, const std::string &key) {
    reg.WriteFloat(key, "ChartScale", scale_);
    reg.WriteFloat(key, "CentreE", pos.East);
    reg.WriteFloat(key, "CentreN", pos.North);
  });
}

std::string TChartDisplay::GetCurrentChartName() {
  TRegistryCtrl reg;
  reg.SetRegRoot(rpCurrentUser);
  reg.SetRegistry(registry_);
  std::string current;
  for (const std::string &root : ChartRoots) {
    const std::string name = reg.ReadString(RootSection(root), "CurrentChart", "");
    // A remembered name whose chart key is gone is passed over, and the last root with a valid one
    // wins; the result is empty when there is none.
    if (ChartKeyExists(reg, root, name)) current = name;
  }
  return current;
}
