/*
 * Reads comma-separated rows of a world file as typed values and words the messages for what goes
 * wrong. TWorldRow keeps the section and key beside the split fields, so its checks can name the
 * faulty row in the EReadModelError they throw. ReadComponentRow uses it for the fields that
 * describe a component, while the functions at the end sort part keys and vehicle sections into
 * kinds and read name lists. The worldtext functions only build strings; showing or throwing them
 * is up to the caller.
 */
#include "video/world/WorldRow.h"

#include "core/base/Text.h"
#include "video/world/WorldIni.h"

#include <cmath>

namespace worldtext {
namespace {
// Takes views, so a caller may pass a temporary such as std::to_string(bytes): it lives until the
// full expression ends, by which time the text has been copied.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s += p;
  return s;
}
} // namespace
std::string CouldNotRead(std::string_view section, std::string_view key) {
  return Join({"Invalid .ini file. Could not read: ", section, " : ", key});
}
std::string NoSeabed(std::string_view name) { return Join({"Invalid .ini file. No Seabed defined. ", name}); }
std::string EnzMissing(std::string_view fileName) {
  return Join({"Invalid .enz file. Could not read file ", fileName});
}
std::string XLoadFailed(std::string_view fileName) { return Join({"Unable to load X file '", fileName, "' "}); }
std::string XmcLoadFailed(std::string_view fileName) { return Join({"Unable to load XMC file '", fileName, "' "}); }
std::string DtmLoadFailed(std::string_view fileName) { return Join({"Unable to load DTM file '", fileName, "' "}); }
std::string ComponentFailed(std::string_view section) { return Join({"Could not read component ", section}); }
std::string PartFailed(std::string_view section, std::string_view key) {
  return Join({"Could not read component ", section, ", ", key});
}
std::string RovFailed(std::string_view section) { return Join({"Could not read ROV ", section, " .ini file"}); }
std::string AutoSurveyFailed(std::string_view section) {
  return Join({"Could not read auto survey of ROV ", section, " .ini file"});
}
std::string TetheredFailed(std::string_view section) {
  return Join({"Could not read tethered ", section, " .ini file"});
}
std::string RayPickFailed(std::string_view section) { return Join({"Ray Pick failed for tethered item ", section}); }
std::string TextureFailed(std::string_view fileName) { return Join({"Unable to open texture file ", fileName}); }
std::string OutOfRange(std::string_view what) { return Join({what, " out of range"}); }
std::string OutsideWorlds(std::string_view fileName, std::string_view folder) {
  return Join({"Refused '", fileName, "': it lies outside the worlds folder '", folder, "'"});
}
std::string ModelTooLarge(std::string_view fileName, std::string_view bound) {
  return Join({"Refused model file '", fileName, "': it holds ", bound});
}
std::string TerrainTooLarge(std::string_view fileName, std::string_view bound) {
  return Join({"Refused terrain file '", fileName, "': it holds ", bound});
}
std::string WorldTooLarge(std::string_view fileName, std::string_view bound) {
  return Join({"Refused model file '", fileName, "': with it the world would hold ", bound});
}
std::string WorldReadSpent(std::string_view fileName, size_t bytes) {
  return Join({"Refused model file '", fileName, "': the world has read ", std::to_string(bytes),
               " bytes of model files, the most it may"});
}
// Here and in the functions on either side, bytes is the limit, not the size of the file.
std::string WorldReadPast(std::string_view fileName, size_t bytes) {
  return Join({"Refused model file '", fileName, "': reading it would take the world past the ", std::to_string(bytes),
               " bytes of model files it may read"});
}
std::string XFileTooLarge(std::string_view fileName, size_t bytes) {
  return Join({"Refused model file '", fileName, "': it is larger than the ", std::to_string(bytes),
               " bytes an X file may be"});
}
std::string WithDamage(std::string_view failure, std::string_view damage) {
  if (damage.empty()) return std::string(failure);
  // No space is put before the bracket, because texts such as XLoadFailed's already end in one.
  return Join({failure, "(", damage, ")"});
}
// The limit holds for the text kept, not for the result: 1000 bytes cut at 400 give those 400 and
// "... (1000 bytes)", 416 in all.
std::string Cut(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  return Join({text.substr(0, max), "... (", std::to_string(text.size()), " bytes)"});
}
} // namespace worldtext

TWorldRow::TWorldRow(std::string section, std::string key, std::string_view value)
    : section_(std::move(section)), key_(std::move(key)), fields_(SplitCommaText(value)) {}

TWorldRow TWorldRow::Read(const TWorldIni &ini, std::string_view section, std::string_view key) {
  // A missing key reads as "0". A row that needs more fields then fails with a message naming the
  // key, while a row of one number counts as zero.
  return TWorldRow(std::string(section), std::string(key), ini.ReadString(section, key, "0"));
}

void TWorldRow::Require(size_t count) const {
  // Only too few fields are an error; extra ones are let through.
  if (fields_.size() < count) throw EReadModelError(worldtext::CouldNotRead(section_, key_));
}

double TWorldRow::Number(size_t i) const {
  double v = 0;
  // The index is tested first, so a short row throws instead of being read past its end. Values
  // that parse but are not finite are refused too, as they would spread through later geometry.
  if (i >= fields_.size() || !TryStrToFloat(fields_[i], v) || !std::isfinite(v))
    throw EReadModelError(worldtext::CouldNotRead(section_, key_));
  return v;
}

int64_t TWorldRow::Integer(size_t i) const {
  int64_t v = 0;
  if (i >= fields_.size() || !TryStrToInt(fields_[i], v))
    throw EReadModelError(worldtext::CouldNotRead(section_, key_));
  return v;
}

// The file gives the upward axis third, the renderer has it second, so the last two fields change
// places: 10,20,30 becomes x 10, y 30, z 20.
TVec3f TWorldRow::Point(size_t i) const { return {float(Number(i)), float(Number(i + 2)), float(Number(i + 1))}; }

TComponentRow ReadComponentRow(const TWorldRow &row) {
  // Checked up front, before any field is taken by its fixed place. Field 1 is not used here.
  row.Require(kComponentFields);
  TComponentRow r;
  r.ModelFile = row.Text(0);
  // Scale is along the model's own axes, not turned.
  r.Scale = {float(row.Number(2)), float(row.Number(3)), float(row.Number(4))};
  // Each point takes three fields: 5 to 7, 8 to 10 and 11 to 13.
  r.Position = row.Point(5);
  r.Direction = row.Point(8);
  r.Up = row.Point(11);
  r.Name = row.Text(14);
  return r;
}

TPartKind ClassifyPartKey(std::string_view key) {
  const std::string k = UpperCase(key);
  const auto has = [&k](const char *word) { return k.find(word) != std::string::npos; };
  // Reserved words win over the rules below wherever they stand in the key: "BODYCAMERA" is no
  // part.
  for (const char *reserved : {"BODY", "TETHER", "AUTOSURVEY", "SBL", "CAMLIGHT", "ACOXDCR"})
    if (has(reserved)) return TPartKind::None;
  // The first word found anywhere in the key decides, so a longer word must stand before one it
  // contains. "HomingSonar1" also holds SONAR, and "SUBPROFILER" also holds PROFILER; with the
  // order turned round they would be taken for a plain sonar and a profiler.
  static constexpr std::pair<const char *, TPartKind> kRules[] = {
      {"CAMERA", TPartKind::Camera},     {"SPYCAM", TPartKind::SpyCamera},
      {"VEHLIGHT", TPartKind::Light},    {"HOMINGSONAR", TPartKind::HomingSonar},
      {"SONAR", TPartKind::Sonar},       {"SUBPROF", TPartKind::SubProfiler},
      {"PROFILER", TPartKind::Profiler}, {"SIDESCAN", TPartKind::Sidescan},
      {"DOPPLER", TPartKind::Doppler},   {"BATHY", TPartKind::Bathy},
      {"XPDR", TPartKind::Transponder},  {"COMPASS", TPartKind::Compass}};
  for (const auto &[word, kind] : kRules)
    if (has(word)) return kind;
  return TPartKind::None;
}

TMobileClass MobileClassOf(const TWorldIni &ini, std::string_view section) {
  const std::string c = ini.ReadString(section, "CLASS", "");
  if (SameText(c, "ROV")) return TMobileClass::Rov;
  if (SameText(c, "SHIP")) return TMobileClass::Ship;
  // A missing or unknown class is no error here; LoadVehicles leaves the slot empty without a
  // message.
  return TMobileClass::Null;
}

std::vector<std::string> ReadModelList(const TWorldIni &ini, std::string_view key) {
  // The order of the names matters: the loaders pass each name's position on as an index, and for
  // vehicles it is the number by which updates find the mobile.
  return SplitCommaText(ini.ReadString(kModelSection, key, ""));
}
