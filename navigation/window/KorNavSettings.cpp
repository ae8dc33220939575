/*
 * Moves the navigation window's options between the settings store and memory, and compares two
 * sets of them. One walk, VisitAll, goes through the values in a fixed order and hands each to a
 * visitor: Reader for Load, Writer for Save, Collect for the comparison. A value added to that
 * walk is therefore loaded, saved and compared together. ChartPath and UseGyros live in other
 * sections, so Load, Save and operator== deal with them by hand. Load resets the object to the
 * constructor's defaults before it reads, because Reader falls back on whatever a field holds.
 */
#include "navigation/window/KorNavSettings.h"

#include "core/base/Text.h"
#include "core/settings/RegistryCtrl.h"

#include <type_traits>

// The index here is also the index into PopupPosns, and the text is the value name in the store. A
// renamed entry no longer finds its saved position and falls back to the default.
const char *const TKorNavSettings::PopupPosnNames[kPopupCount] = {
    "AppSetupFormPosn", "KorNavTestGraphFormPosn", "SetupFormPosn", "PellixINSSetupFormPosn",
    "PPIFormPosn",      "ChartFormPosn",           "ConfigFormPosn"};

// Position carries meaning: 0 is R0, 1 to 16 are T1 to T16, 17 to 19 are B301 to B303 and 20 is
// INS. The constructor and UnitColourSlots count on the same order, and VisitAll builds value
// names from the text, such as "SubMarkerColourT1".
const char *const TKorNavSettings::ColourNames[kColourNames] = {"R0",  "T1",  "T2",  "T3",   "T4",   "T5",   "T6",
                                                                "T7",  "T8",  "T9",  "T10",  "T11",  "T12",  "T13",
                                                                "T14", "T15", "T16", "B301", "B302", "B303", "INS"};

namespace {

// Default marker and trail colours of R0, T1..T16, B301..B303, INS.
constexpr std::array<uint32_t, 8> kTMarker{0xFF0000, 0x008000, 0x00FFFF, 0x7A96E9,
                                           0xD3D3D3, 0x000000, 0x0B86B8, 0x0000FF};
// Pairs with kTMarker by index, so a unit's trail suits its marker: entry 0 is a light blue trail
// for a blue marker, the bytes being blue, green, red.
constexpr std::array<uint32_t, 8> kTTrail{0xE6D8AD, 0x90EE90, 0xE0FFFF, 0x7AA0FF,
                                          0xFFFFFF, 0xA9A9A9, 0xD2FAFA, 0xCBC0FF};

// One list of every value, walked by the reader and by the writer. Each
// call names the section, the value, the field, and whether it is saved.
enum class Sec { W, H };

// The settings come in as const from Save and operator==, and as non-const from Load, hence the
// deduced type; only Reader's methods need a writable field. A trailing false marks a value that
// is read and compared but not written.
template <class V> void VisitAll(V &v, auto &s) {
  v.Bool(Sec::W, "ShowHints", s.ShowHints);
  v.Bool(Sec::W, "AutoRangeOn", s.AutoRangeOn);
  for (int i = 0; i < TKorNavSettings::kPopupCount; ++i)
    v.Point(Sec::W, TKorNavSettings::PopupPosnNames[i], s.PopupPosns[size_t(i)]);
  v.Bool(Sec::W, "PellixINSSetupFormVisible", s.PellixINSSetupFormVisible);
  v.Bool(Sec::W, "PPISetupFormVisible", s.PPISetupFormVisible);
  v.Bool(Sec::W, "AppSetupFormVisible", s.AppSetupFormVisible);
  v.Bool(Sec::W, "ConfigFormVisible", s.ConfigFormVisible);
  v.Bool(Sec::W, "VehicleDisplayShowHeading", s.VehicleDisplayShowHeading);
  v.Bool(Sec::W, "VehicleDisplayShowPitchRoll", s.VehicleDisplayShowPitchRoll);
  v.Bool(Sec::W, "VehicleDisplayShowDepth", s.VehicleDisplayShowDepth);
  v.Bool(Sec::W, "ShowVehicleDisplay", s.ShowVehicleDisplay);
  v.Bool(Sec::W, "VehicleDisplayEnabled", s.VehicleDisplayEnabled);
  v.Int(Sec::W, "TrackedPosType", s.TrackedPosType);
  v.Bool(Sec::W, "TrackedPosStab", s.TrackedPosStab);
  v.Int(Sec::W, "SelectedUnitID", s.SelectedUnitID);
  v.Bool(Sec::W, "ShowRawDataPlot", s.ShowRawDataPlot);
  v.Float(Sec::W, "Det1Thr", s.Det1Thr);
  v.Float(Sec::W, "Det1ThrHub", s.Det1ThrHub);
  v.Bool(Sec::W, "ShowPPIShip", s.ShowPPIShip);
  v.Bool(Sec::W, "ShowChartDisplay", s.ShowChartDisplay);
  v.Int(Sec::W, "AutoCentreChartIdx", s.AutoCentreChartIdx);
  v.Bool(Sec::W, "UseMagCal", s.UseMagCal);
  // Written in both states, so that switching it off lasts.
  v.Bool(Sec::W, "USBLDbgLog", s.USBLDbgLog);
  v.Bool(Sec::W, "ShowChartControl", s.ShowChartControl);
  v.Bool(Sec::W, "UseManualVos", s.UseManualVos);
  v.Bool(Sec::W, "Khz4BW", s.Khz4BW);
  v.Bool(Sec::W, "BeepOnPingOk", s.BeepOnPingOk);
  v.Bool(Sec::W, "TrackPosMin", s.TrackPosMin);
  v.Bool(Sec::W, "ShipPosMin", s.ShipPosMin);
  v.Bool(Sec::W, "LSQFilterOn", s.LSQFilterOn);
  v.Bool(Sec::W, "ChartPanToggle", s.ChartPanToggle);
  v.Bool(Sec::W, "ShowSnailSub", s.ShowSnailSub);
  v.Bool(Sec::W, "ShowSnailShip", s.ShowSnailShip);
  v.Bool(Sec::W, "ShowMap", s.ShowMap);
  v.Bool(Sec::W, "ShowGrid", s.ShowGrid);
  v.Colour(Sec::W, "GridColour", s.GridColour);
  v.Bool(Sec::W, "ShowScale", s.ShowScale);
  v.Byte(Sec::W, "ScalePosition", s.ScalePosition);
  v.Int(Sec::W, "MaxPointSub", s.MaxPointSub);
  v.Int(Sec::W, "MaxPointShip", s.MaxPointShip);
  v.Int(Sec::W, "MaxPointMarker", s.MaxPointMarker);
  v.Float(Sec::W, "ChartScale", s.ChartScale);
  v.Bool(Sec::W, "ShowVOS", s.ShowVOS);
  v.Byte(Sec::W, "CoordinateSystem", s.CoordinateSystem);
  v.Bool(Sec::W, "ImperialMetricUnits", s.ImperialMetricUnits);
  v.Int(Sec::W, "BeaconStringTypeIdx", s.BeaconStringTypeIdx);
  v.Bool(Sec::W, "InverseCursorNavigation", s.InverseCursorNavigation);
  v.Bool(Sec::W, "CurrentMarkerShowComment", s.CurrentMarkerShowComment);
  v.Bool(Sec::W, "CurrentMarkerShowCoordinate", s.CurrentMarkerShowCoordinate);
  // BinInt serves the signed colour fields and Colour the unsigned ones; both end up as binary
  // integers in the store.
  v.BinInt(Sec::W, "CurrentMarkerColour", s.CurrentMarkerColour);
  v.Shape(Sec::W, "CurrentMarkerShape", s.CurrentMarkerShape);
  v.Int(Sec::W, "CurrentMarkerSize", s.CurrentMarkerSize);
  v.Int(Sec::W, "CurrentMarkerIcon", s.CurrentMarkerIcon);
  v.Int(Sec::W, "CurrentMarkerOpacity", s.CurrentMarkerOpacity);
  v.BinInt(Sec::W, "CurrentMarkerTextInnerColour", s.CurrentMarkerTextInnerColour);
  v.BinInt(Sec::W, "CurrentMarkerTextOutterColour", s.CurrentMarkerTextOutterColour);
  v.Int(Sec::W, "SonarResponderNode", s.SonarResponderNode);
  // Written as well, so that a responder head set up once stays set up.
  v.Int(Sec::W, "SonarResponderHeadNode", s.SonarResponderHeadNode);
  v.Float(Sec::W, "CentreE", s.CentreE);
  v.Float(Sec::W, "CentreN", s.CentreN);
  v.Int(Sec::W, "ColourScheme", s.ColourScheme);

  v.Bool(Sec::H, "XdcrSosIsWater", s.XdcrSosIsWater);
  v.Bool(Sec::H, "ShowPPISubUnitID", s.ShowPPISubUnitID);
  v.Bool(Sec::H, "INSPlotAll", s.INSPlotAll);
  v.Bool(Sec::H, "ShowPanel", s.ShowPanel);
  v.Bool(Sec::H, "AlwaysShowINSMenu", s.AlwaysShowINSMenu);
  v.Colour(Sec::H, "ShipMarkerColour", s.ShipMarkerColour);
  v.Colour(Sec::H, "ShipTrailMarkerColour", s.ShipTrailMarkerColour);
  for (int i = 0; i < TKorNavSettings::kColourNames; ++i) {
    const std::string name = TKorNavSettings::ColourNames[i];
    v.Colour(Sec::H, "SubMarkerColour" + name, s.SubMarkerColour[size_t(i)]);
    v.Colour(Sec::H, "SubTrailMarkerColour" + name, s.SubTrailMarkerColour[size_t(i)]);
  }
  // Not written back: Save leaves whatever the store holds for these two values untouched.
  v.Colour(Sec::H, "SonarSnapShotColour", s.SonarSnapShotColour, false);
  v.Byte(Sec::H, "SonarSnapShotOpacity", s.SonarSnapShotOpacity, false);
  for (int i = 0; i < 20; ++i) v.Shape(Sec::H, "SubMarkerShape" + std::to_string(i), s.SubMarkerShape[size_t(i)]);
  v.Int(Sec::H, "ShipMarkerShape", s.ShipMarkerShape);
  // Names carry the slot number, not the index: i = 16 gives "SubMarkerName16", i = 17 gives
  // "SubMarkerName301" and i = 19 gives "SubMarkerName303". The shapes above use the plain index 0
  // to 19.
  for (int i = 0; i < TKorNavSettings::kNamedSlots; ++i)
    v.String(Sec::H, "SubMarkerName" + std::to_string(TKorNavSettings::NamedSlot(i)), s.SubMarkerName[size_t(i)]);
  v.String(Sec::H, "ShipMarkerName", s.ShipMarkerName);
  v.Int(Sec::H, "SubMarkerSize", s.SubMarkerSize);
  v.Int(Sec::H, "ShipMarkerSize", s.ShipMarkerSize);
  v.Bool(Sec::H, "SubMarkerLinked", s.SubMarkerLinked);
  v.Bool(Sec::H, "ShipMarkerLinked", s.ShipMarkerLinked);
  v.Colour(Sec::H, "SubLinkColour", s.SubLinkColour);
  v.Colour(Sec::H, "ShipLinkColour", s.ShipLinkColour);
  v.Byte(Sec::H, "RangeUnits", s.RangeUnits);
  v.Int(Sec::H, "PPIRange", s.PPIRange);
  v.Byte(Sec::H, "PPIRangeLines", s.PPIRangeLines);
  v.Bool(Sec::H, "PPIOn", s.PPIOn);
  v.Colour(Sec::H, "PPIColour", s.PPIColour);
  v.Colour(Sec::H, "PPIBackgroundColour", s.PPIBackgroundColour);
  v.Bool(Sec::H, "SonarPPIOn", s.SonarPPIOn);
  v.Bool(Sec::H, "ShipOutlineOn", s.ShipOutlineOn);
  v.Bool(Sec::H, "ShowMarkerIDOnly", s.ShowMarkerIDOnly);
  v.Bool(Sec::H, "ShowChartSubID", s.ShowChartSubID);
  v.Bool(Sec::H, "ShowChartSubName", s.ShowChartSubName);
  v.Bool(Sec::H, "ShowChartShipName", s.ShowChartShipName);
  v.Bool(Sec::H, "SaveSonarBitmap", s.SaveSonarBitmap);
  v.String(Sec::H, "RatesDs", s.RatesDs, false);
  v.String(Sec::H, "RangesDM", s.RangesDM, false);
  v.IntList(Sec::H, "TargetZonesM", s.TargetZones);
  v.Int(Sec::H, "TargetZoneDeflIdx", s.TargetZoneDeflIdx);
}

// Passes each field's present value as the default of its own read, so the defaults must be in
// place before the walk starts. The last parameter is ignored, since values that are never saved
// are still read. It holds references only and must not outlive the arguments of Load.
struct Reader {
  TRegistryCtrl &r;
  const std::string &w, &h;
  const std::string &S(Sec s) const { return s == Sec::W ? w : h; }
  void Bool(Sec s, const std::string &n, bool &f, bool = true) { f = r.ReadBool(S(s), n, f); }
  void Byte(Sec s, const std::string &n, uint8_t &f, bool = true) { f = r.ReadByte(S(s), n, f); }
  void Int(Sec s, const std::string &n, int32_t &f, bool = true) { f = r.ReadInteger(S(s), n, f); }
  void Shape(Sec s, const std::string &n, int32_t &f, bool = true) { f = r.ReadInteger(S(s), n, f); }
  void BinInt(Sec s, const std::string &n, int32_t &f, bool = true) { f = r.ReadBinInteger(S(s), n, f); }
  // The casts keep the bit pattern, so a colour with its top bit set, such as 0xFF000000, passes
  // through the signed integer unchanged.
  void Colour(Sec s, const std::string &n, uint32_t &f, bool = true) {
    f = uint32_t(r.ReadBinInteger(S(s), n, int32_t(f)));
  }
  void Float(Sec s, const std::string &n, double &f, bool = true) { f = r.ReadFloat(S(s), n, f); }
  void Point(Sec s, const std::string &n, TPoint &f, bool = true) { f = r.ReadPoint(S(s), n, f); }
  void String(Sec s, const std::string &n, std::string &f, bool = true) { f = r.ReadString(S(s), n, f); }
  // At most nine entries; the ones not stored keep their defaults.
  void IntList(Sec s, const std::string &n, std::array<int32_t, 9> &f, bool = true) {
    // Read as text with an empty default, so a missing list leaves the array as it was.
    const std::string text = r.ReadString(S(s), n, "");
    if (text.empty()) return;
    const auto items = SplitCommaText(text);
    // Items replace defaults by position, and one that is not a number keeps the default there:
    // "5,x,40" gives 5, 10, 40 and then 50, 70 and so on. Items past the ninth are dropped.
    for (size_t i = 0; i < items.size() && i < f.size(); ++i) f[i] = int32_t(StrToIntDef(items[i], f[i]));
  }
};

// Mirrors Reader's method names so that the same walk fits both, but takes the fields by value or
// const reference, as Save is const. With save false nothing is written.
struct Writer {
  TRegistryCtrl &r;
  const std::string &w, &h;
  const std::string &S(Sec s) const { return s == Sec::W ? w : h; }
  void Bool(Sec s, const std::string &n, bool f, bool save = true) {
    if (save) r.WriteBool(S(s), n, f);
  }
  void Byte(Sec s, const std::string &n, uint8_t f, bool save = true) {
    if (save) r.WriteByte(S(s), n, f);
  }
  void Int(Sec s, const std::string &n, int32_t f, bool save = true) {
    if (save) r.WriteInteger(S(s), n, f);
  }
  // Shapes keep their seven low bits.
  void Shape(Sec s, const std::string &n, int32_t f, bool save = true) {
    // The mask applies on writing only; a shape of 130 is stored as 2 and comes back as 2 on the
    // next load.
    if (save) r.WriteInteger(S(s), n, f & 0x7F);
  }
  void BinInt(Sec s, const std::string &n, int32_t f, bool save = true) {
    if (save) r.WriteBinInteger(S(s), n, f);
  }
  void Colour(Sec s, const std::string &n, uint32_t f, bool save = true) {
    if (save) r.WriteBinInteger(S(s), n, int32_t(f));
  }
  void Float(Sec s, const std::string &n, double f, bool save = true) {
    if (save) r.WriteFloat(S(s), n, f);
  }
  void Point(Sec s, const std::string &n, TPoint f, bool save = true) {
    if (save) r.WritePoint(S(s), n, f);
  }
  void String(Sec s, const std::string &n, const std::string &f, bool save = true) {
    if (save) r.WriteString(S(s), n, f);
  }
  void IntList(Sec s, const std::string &n, const std::array<int32_t, 9> &f, bool save = true) {
    // Passes 8 for the nine entries, the index of the last one and not the count.
    if (save) r.WriteIntArray(S(s), n, int(f.size()) - 1, f);
  }
};

} // namespace

// Fills all 21 entries of both colour arrays, which the member initialisers leave at zero.
TKorNavSettings::TKorNavSettings() {
  SubMarkerColour[0] = 0x0000FF;
  SubTrailMarkerColour[0] = 0xCBC0FF;
  for (int k = 1; k <= 16; ++k) {
    // Eight colours serve sixteen units: T1 and T9 both take entry 0, T8 and T16 both take entry
    // 7.
    SubMarkerColour[size_t(k)] = kTMarker[size_t((k - 1) % 8)];
    SubTrailMarkerColour[size_t(k)] = kTTrail[size_t((k - 1) % 8)];
  }
  // B301 .. B303, INS.
  SubMarkerColour[17] = 0x0000FF;
  SubTrailMarkerColour[17] = 0xCBC0FF;
  SubMarkerColour[18] = 0xFF0000;
  SubTrailMarkerColour[18] = 0xE6D8AD;
  SubMarkerColour[19] = 0x008000;
  SubTrailMarkerColour[19] = 0x90EE90;
  SubMarkerColour[20] = 0x008000;
  SubTrailMarkerColour[20] = 0x90EE90;
}

void TKorNavSettings::Load(TRegistryCtrl &reg, const std::string &window, const std::string &head) {
  // Missing values take the defaults, not what was held before; the charts
  // folder's default is the caller's.
  const std::string chartPath = ChartPath;
  *this = TKorNavSettings();
  // Put back before the read below, which uses it as the fallback.
  ChartPath = chartPath;
  Reader r{reg, window, head};
  VisitAll(r, *this);
  ChartPath = reg.ReadString("Charts", "ChartPath", ChartPath);
  // The key is fixed and does not depend on the head passed in.
  UseGyros = reg.ReadBool("Heads\\ZephAttSen 75", "Use Gyros", true);
}

// Writes values whether or not they differ from their defaults, so a later change of a default
// does not reach a store already saved.
void TKorNavSettings::Save(TRegistryCtrl &reg, const std::string &window, const std::string &head) const {
  Writer w{reg, window, head};
  VisitAll(w, *this);
  reg.WriteString("Charts", "ChartPath", ChartPath);
}

// The result is never empty and its first element is the slot used on writing, so the order of the
// list matters to UnitColourSlotOnWrite.
std::vector<int> TKorNavSettings::UnitColourSlots(int colourIndex) {
  if (colourIndex <= 0) return {0};
  if (colourIndex <= 16) {
    std::vector<int> painted;
    // Index 3 gives 3, 19, 35 and so on up to 259; index 16 ends at 272. Round 0 comes first,
    // which makes the index itself the writing slot.
    for (int round = 0; round <= 16; ++round) painted.push_back(16 * round + colourIndex);
    return painted;
  }
  // 17, 18 and 19 become 301, 302 and 303; anything higher falls through to the INS slot, 304.
  if (colourIndex <= 19) return {301 + (colourIndex - 17)};
  return {304};
}

namespace {
// Turns each value into a "name=value" line, so two sets can be compared as lists of text. The
// save flag is ignored, and values that are never written count too.
struct Collect {
  std::vector<std::string> text;
  template <class T> void Add(const std::string &n, const T &f) {
    // The branches must be chosen at compile time, since a string, a point or an array has no
    // conversion to double. Numbers and flags share the last branch, so two doubles count as equal
    // when FloatToStr gives the same text for both.
    if constexpr (std::is_same_v<T, std::string>)
      text.push_back(n + "=" + f);
    else if constexpr (std::is_same_v<T, TPoint>)
      text.push_back(n + "=" + std::to_string(f.X) + "," + std::to_string(f.Y));
    else if constexpr (std::is_same_v<T, std::array<int32_t, 9>>) {
      std::string s = n + "=";
      // The comma keeps neighbours apart: without it 1, 23 and 12, 3 would read the same.
      for (int32_t v : f) s += std::to_string(v) + ",";
      text.push_back(s);
    } else
      text.push_back(n + "=" + FloatToStr(double(f)));
  }
  void Bool(Sec, const std::string &n, const bool &f, bool = true) { Add(n, f); }
  void Byte(Sec, const std::string &n, const uint8_t &f, bool = true) { Add(n, f); }
  void Int(Sec, const std::string &n, const int32_t &f, bool = true) { Add(n, f); }
  void Shape(Sec, const std::string &n, const int32_t &f, bool = true) { Add(n, f); }
  void BinInt(Sec, const std::string &n, const int32_t &f, bool = true) { Add(n, f); }
  void Colour(Sec, const std::string &n, const uint32_t &f, bool = true) { Add(n, f); }
  void Float(Sec, const std::string &n, const double &f, bool = true) { Add(n, f); }
  void Point(Sec, const std::string &n, const TPoint &f, bool = true) { Add(n, f); }
  void String(Sec, const std::string &n, const std::string &f, bool = true) { Add(n, f); }
  void IntList(Sec, const std::string &n, const std::array<int32_t, 9> &f, bool = true) { Add(n, f); }
};
} // namespace

// Both walks visit the values in the same order, so equal settings give equal lists. A field kept
// out of VisitAll must be compared here by name, or a change to it goes unnoticed.
bool operator==(const TKorNavSettings &a, const TKorNavSettings &b) {
  Collect ca, cb;
  VisitAll(ca, a);
  VisitAll(cb, b);
  return ca.text == cb.text && a.ChartPath == b.ChartPath && a.UseGyros == b.UseGyros;
}
