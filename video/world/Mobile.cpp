/*
 * Builds the moving and tethered objects of a world from sections of its ini file: a body whose
 * frame carries cameras, lights, sonars and other devices. Loading clears the object, loads the
 * body, then creates parts on the body's frame; the ship and ROV loaders run the shared loader
 * first and add their own rows after it. The device tables hold plain pointers to parts the object
 * still owns, so a table must be refilled after a clear or reload. Joining the sonar scene needs a
 * loaded body and otherwise does nothing.
 */
#include "video/world/Mobile.h"

#include "core/base/Text.h"
#include "video/world/WorldIni.h"
#include "video/world/WorldSite.h"

#include <numbers>
#include <stdexcept>

namespace {

constexpr float kMobileDegToRad = float(std::numbers::pi / 180);

// The key is upper-cased but the word is not, so callers must pass the word in capitals. It
// matches anywhere in the key.
bool KeyHas(const std::string &key, const char *word) { return UpperCase(key).find(word) != std::string::npos; }

// A new part at the end of its list, its own index its place there.
template <class T, class List> T *NewPart(List &list, TWorldSite &site, TFrame &on, int owner) {
  // The index is the list's size before the part is added. Plain and spy cameras share one list
  // and so one numbering: a spy camera after two plain ones gets index 2.
  auto part = std::make_unique<T>(site, on, owner, int(list.size()));
  T *raw = part.get();
  list.push_back(std::move(part));
  return raw;
}

// Of two devices with the same node number, the one entered later takes the slot.
template <class List> void Enter(TDeviceTable &table, const List &list) {
  for (const auto &d : list) table[d->Node()] = d.get();
}

} // namespace

TMobile::TMobile(TWorldSite &site, TFrame &parent, int index) : site_(site), parent_(parent), index_(index) {}

// Members of a derived class are already destroyed here, so only this class's own clearing can
// run; the qualified name says so.
TMobile::~TMobile() { TMobile::Clear(); }

void TMobile::Clear() {
  // Parts ride on the body's frame: they go before it.
  lights_.clear();
  cameras_.clear();
  sonars_.clear();
  sidescans_.clear();
  homingSonars_.clear();
  profilers_.clear();
  bathys_.clear();
  subProfilers_.clear();
  dopplers_.clear();
  transponders_.clear();
  compass_.reset();
  nodeDevice_.reset();
  body_.reset();
  CurrentCamera = 0;
}

TCamera &TMobile::CameraAt(int index) const {
  if (index < 0 || index >= CameraCount()) throw std::out_of_range(worldtext::OutOfRange("Camera"));
  return *cameras_[size_t(index)];
}

TLight &TMobile::LightAt(int index) const {
  if (index < 0 || index >= LightCount()) throw std::out_of_range(worldtext::OutOfRange("Lights"));
  return *lights_[size_t(index)];
}

// The part joins its list before it is loaded, so one that fails stays there partly loaded and its
// message is shown. The compass has a single slot: a second compass key replaces the first. Other
// kinds of exception pass through to Load.
void TMobile::LoadPart(const TWorldIni &ini, TPartKind kind, const std::string &key) {
  TFrame &on = *body_->Frame();
  TModelComponent *part = nullptr;
  switch (kind) {
  case TPartKind::Camera:
    part = NewPart<TCamera>(cameras_, site_, on, index_);
    break;
  case TPartKind::SpyCamera:
    part = NewPart<TSpyCamera>(cameras_, site_, on, index_);
    break;
  case TPartKind::Light:
    part = NewPart<TLight>(lights_, site_, on, index_);
    break;
  case TPartKind::HomingSonar:
    part = NewPart<THomingSonar>(homingSonars_, site_, on, index_);
    break;
  case TPartKind::Sonar:
    part = NewPart<TSonar>(sonars_, site_, on, index_);
    break;
  case TPartKind::SubProfiler:
    part = NewPart<TSBProfiler>(subProfilers_, site_, on, index_);
    break;
  case TPartKind::Profiler:
    part = NewPart<TProfiler>(profilers_, site_, on, index_);
    break;
  case TPartKind::Sidescan:
    part = NewPart<TSideScan>(sidescans_, site_, on, index_);
    break;
  case TPartKind::Doppler:
    part = NewPart<TDoppler>(dopplers_, site_, on, index_);
    break;
  case TPartKind::Bathy:
    part = NewPart<TBathy>(bathys_, site_, on, index_);
    break;
  case TPartKind::Transponder:
    part = NewPart<TTransponder>(transponders_, site_, on, index_);
    break;
  case TPartKind::Compass:
    compass_ = std::make_unique<TCompass>(site_, on, index_, 0);
    part = compass_.get();
    break;
  case TPartKind::None:
    return;
  }
  try {
    part->Load(ini, section_, key);
  } catch (const EReadModelError &e) {
    // The part keeps its place so that later parts keep their indices.
    site_.Show(e.what());
  } catch (const std::out_of_range &) {
    site_.Show(worldtext::PartFailed(section_, key));
  }
}

void TMobile::Load(const TWorldIni &ini, const std::string &section) {
  section_ = section;
  const std::vector<std::string> keys = ini.KeyNames(section);
  Clear();
  try {
    body_ = std::make_unique<TVisualComponent>(site_, parent_, index_, 0);
    body_->Load(ini, section, "BODY");
    const TWorldRow bodyRow = TWorldRow::Read(ini, section, "BODY");
    // The node number is the 16th field, index 15. A shorter row, or a 0 there, gives the body no
    // device of its own; text that is not an integer fails the load.
    if (bodyRow.Count() >= 16) {
      int64_t node = 0;
      if (!TryStrToInt(bodyRow.Text(15), node)) throw EReadModelError(worldtext::ComponentFailed(section));
      if (node != 0) {
        nodeDevice_ = std::make_unique<TMobileNodeDevice>(site_, *body_->Frame(), index_, 0);
        nodeDevice_->Mobile = this;
        nodeDevice_->Load(ini, section, "BODY");
      }
    }
    // The section's first key is never a part.
    for (size_t i = 1; i < keys.size(); ++i) LoadPart(ini, ClassifyPartKey(keys[i]), keys[i]);
  } catch (...) {
    // A failed load still leaves a camera to look through, provided the body got as far as having
    // a frame. The error then goes on to the caller.
    if (cameras_.empty() && body_ && body_->Frame()) {
      cameras_.push_back(std::make_unique<TSpyCamera>(site_, *body_->Frame(), index_, 0));
      cameras_.back()->SetDefaults();
    }
    throw;
  }
  // A mobile always has a camera to look through.
  if (cameras_.empty()) {
    cameras_.push_back(std::make_unique<TSpyCamera>(site_, *body_->Frame(), index_, 0));
    cameras_.back()->SetDefaults();
  }
}

// Emptying the table comes first, so an override must call this before it enters its own devices.
// The order of entry settles shared node numbers: the body's own device goes in last and wins over
// the parts.
void TMobile::FillDeviceTable(TDeviceTable &table) const {
  table.fill(nullptr);
  Enter(table, sonars_);
  Enter(table, sidescans_);
  Enter(table, profilers_);
  Enter(table, bathys_);
  Enter(table, subProfilers_);
  Enter(table, homingSonars_);
  Enter(table, dopplers_);
  Enter(table, transponders_);
  if (compass_) table[compass_->Node()] = compass_.get();
  if (nodeDevice_) table[nodeDevice_->Node()] = nodeDevice_.get();
}

void TMobile::AttachToSonarScene(TFrame &frame) {
  if (!body_) return;
  body_->AttachToSonarScene(frame);
  TFrame *under = body_->SonarFrame();
  // The braced list compiles only while these three lists have the same type; a list of another
  // type needs a loop of its own.
  for (auto *list : {&sonars_, &sidescans_, &homingSonars_})
    for (auto &s : *list) s->AttachToSonarScene(*under);
}

void TActive::Load(const TWorldIni &ini, const std::string &section) {
  TMobile::Load(ini, section);
  const TWorldRow speeds(section, "SPEEDS", ini.ReadString(section, "SPEEDS", "10,1,90"));
  // Zeroed first, so a row of fewer than three fields leaves the object without speed and raises
  // no error. The turn rate is given in degrees and kept in radians: 90 becomes about 1.571.
  ForwardSpeed = VerticalSpeed = TurnRate = 0;
  if (speeds.Count() < 3) return;
  try {
    ForwardSpeed = float(speeds.Number(0));
    VerticalSpeed = float(speeds.Number(1));
    TurnRate = float(speeds.Number(2)) * kMobileDegToRad;
  } catch (const EReadModelError &) {
    throw EReadModelError(worldtext::RovFailed(section));
  }
}

void TRov::Load(const TWorldIni &ini, const std::string &section) {
  TActive::Load(ini, section);
  const TWorldRow survey(section, "AUTOSURVEY", ini.ReadString(section, "AUTOSURVEY", ""));
  // The row may be absent, but one of 1 to 10 fields is refused, since the fields read below run
  // up to index 10.
  if (survey.Count() > 0 && survey.Count() < 11) throw EReadModelError(worldtext::AutoSurveyFailed(section));
  Targets.clear();
  try {
    if (survey.Count() > 0) {
      for (size_t i = 0; i < 8; ++i) AutoSurvey.Values[i] = survey.Number(i);
      AutoSurvey.Flag8 = survey.Integer(8) != 0;
      AutoSurvey.Value9 = survey.Number(9);
      // A value of 0.01 or less counts as not set, though the number itself is kept.
      AutoSurvey.Value9Set = AutoSurvey.Value9 > 0.01;
      AutoSurvey.Flag10 = survey.Integer(10) != 0;
    }
    for (const std::string &key : ini.KeyNames(section)) {
      if (!KeyHas(key, "TARGET")) continue;
      const std::string modelKey = ini.ReadString(section, key, "");
      // The TARGET key holds no coordinates itself: its value names a row of the model section,
      // which supplies the position and a fourth number from field 2.
      const TWorldRow row = TWorldRow::Read(ini, kModelSection, modelKey);
      if (row.Count() < 8) {
        Targets.clear();
        // A different exception type carries this message past the handler for EReadModelError
        // below, which would replace it with the general ROV message.
        throw std::length_error(worldtext::CouldNotRead(kModelSection, modelKey));
      }
      const TVec3f p = row.Point(5);
      Targets.push_back({p.x, p.y, p.z, float(row.Number(2))});
    }
  } catch (const std::length_error &e) {
    throw EReadModelError(e.what());
  } catch (const EReadModelError &) {
    throw EReadModelError(worldtext::RovFailed(section));
  }
}

void TShip::Clear() {
  // These devices ride on the body's frame, so they go before the base class destroys the body.
  sbl_.clear();
  gps_.reset();
  TActive::Clear();
}

void TShip::Load(const TWorldIni &ini, const std::string &section) {
  TActive::Load(ini, section);
  const std::vector<std::string> keys = ini.KeyNames(section);
  TFrame &on = *body_->Frame();
  try {
    for (size_t i = 1; i < keys.size(); ++i) {
      // A second pass over keys the base loader has already been through, again without the first.
      // A key containing both words counts as SBL. Unlike in LoadPart, a device that fails to read
      // here ends the ship's load.
      if (KeyHas(keys[i], "SBL")) {
        sbl_.push_back(std::make_unique<TSBLNavigation>(site_, on, index_, int(sbl_.size())));
        sbl_.back()->Load(ini, section, keys[i]);
      } else if (KeyHas(keys[i], "GPS")) {
        gps_ = std::make_unique<TGPS>(site_, on, index_, 0);
        gps_->Load(ini, section, keys[i]);
      }
    }
  } catch (const EReadModelError &) {
    throw EReadModelError(worldtext::ComponentFailed(section));
  }
}

void TShip::FillDeviceTable(TDeviceTable &table) const {
  TActive::FillDeviceTable(table);
  Enter(table, sbl_);
  if (gps_) table[gps_->Node()] = gps_.get();
}

void TTethered::Clear() {
  transponder_.reset();
  TMobile::Clear();
}

// Does not go through TMobile::Load, so the object gets no cameras or other listed parts, just a
// body and one transponder.
void TTethered::Load(const TWorldIni &ini, const std::string &section) {
  section_ = section;
  Clear();
  body_ = std::make_unique<TVisualComponent>(site_, parent_, index_, 0);
  body_->Load(ini, section, "ITEMANCHOR");
  const TVec3f p = body_->Position();
  // The anchor leaves the scene while it looks for the ground below it.
  TFrame &anchor = *body_->Frame();
  // Left in the scene, the anchor could be hit by its own ray. The held pointer keeps the frame
  // alive, so the reference to it stays good until it is attached again.
  std::unique_ptr<TFrame> held = parent_.Detach(anchor);
  std::vector<TPickHit> hits = RayPick(parent_, {p.x, p.y - 10, p.z}, {0, -1, 0}, true);
  // The upward ray is tried only when the downward one finds nothing, as when the ground lies
  // above the starting point.
  if (hits.empty()) hits = RayPick(parent_, {p.x, p.y - 10, p.z}, {0, 1, 0}, false);
  parent_.Attach(std::move(held));
  const bool found = !hits.empty();
  if (found) {
    const TVec3f q = hits.front().Position;
    // The height read from the file is taken as height above the ground: with p.y 2 and ground at
    // -40, the anchor goes to -38.
    body_->SetPosition({q.x, q.y + p.y, q.z});
  } else {
    site_.Show(worldtext::RayPickFailed(section));
  }
  transponder_ = std::make_unique<TTransponder>(site_, anchor, index_, 0);
  transponder_->Load(ini, section, "XPDR");
  if (found) {
    const TVec3f t = transponder_->Position();
    // Takes the anchor's height back out of the transponder's offset: with p.y 2, an offset of 5
    // becomes 3. Without a ground hit neither position is changed.
    transponder_->SetPosition({t.x, t.y - p.y, t.z});
  }
}

void TTethered::FillDeviceTable(TDeviceTable &table) const {
  TMobile::FillDeviceTable(table);
  if (transponder_) table[transponder_->Node()] = transponder_.get();
}

void TTethered::AttachToSonarScene(TFrame &frame) {
  if (!body_) return;
  body_->AttachToSonarScene(frame);
  if (transponder_) transponder_->AttachToSonarScene(*body_->SonarFrame());
}

void TTethered::PingTransponders(int elapsed) {
  if (transponder_) transponder_->PingStep(elapsed);
}
