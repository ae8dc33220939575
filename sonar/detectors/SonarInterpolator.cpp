/*
 * Fills the bearings between two successive sonar lines with blended ones. ProcessMessage checks
 * each reply, passes it on unchanged when its shape differs from the last one or hands it to
 * Interpolate, and then keeps it as the start of the next gap. Interpolate walks a copy of the new
 * message from the old bearing towards the new one, rewriting step, samples and bearing before
 * each OnInterpolate call. The stored line must therefore stay untouched until the emission is
 * over. Settings and pop-up calls are forwarded to the registry and the pop-up slot.
 */
#include "sonar/detectors/SonarInterpolator.h"

#include "core/base/Helpers.h"
#include "core/base/SysDefs.h"
#include "core/settings/RegistryCtrl.h"
#include "sonar/plot/ScanUtils.h"
#include "sonar/popups/PopupSonarInterpolate.h"

#include <cstring>

namespace {

constexpr size_t kReplyHeader = 18;
// Header offsets inside the 28 stored header bytes.
constexpr size_t kHFlags = 2, kHRange = 4, kHADInterval = 17, kHBearing = 24, kHDataBytes = 26;
// The extended multibeam scan section (tag 8): its sample count.
constexpr size_t kZoomSamples = 8;

inline uint16_t InterpolatorU16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void Put16(uint8_t *p, int v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// out = (next - prev) * k div gap + prev, low byte.
void Blend(uint8_t *out, const uint8_t *next, const uint8_t *prev, size_t n, int k, int gap) {
  // The division truncates toward zero: from 200 to 100 with k = 8 and gap = 32 it gives -100 * 8
  // / 32 + 200 = 175. At k == gap the result is next itself. The caller must keep gap above 0 and
  // k no larger than gap.
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t((int(next[i]) - prev[i]) * k / gap + prev[i]);
}

} // namespace

TSonarInterpolator::TSonarInterpolator(QObject *owner) : TComponent(owner) {}

TSonarInterpolator::~TSonarInterpolator() {}

int TSonarInterpolator::AdvanceBearing(int pos, int step, int direction) {
  return WrapIntoRange(0, kBearingSteps - 1, pos + step * direction);
}

bool TSonarInterpolator::SameShape(const uint8_t *m) const {
  if (!previous_ || !(m[reply::Controls] & 1)) return false;
  const uint8_t *h = m + kReplyHeader, *p = previousHeader_.data();
  // Equal data sizes let Interpolate use one sample count for both lines; of the flags, only bits
  // 0, 6 and 7 have to agree.
  return InterpolatorU16(h + kHDataBytes) == InterpolatorU16(p + kHDataBytes) &&
         InterpolatorU16(h + kHADInterval) == InterpolatorU16(p + kHADInterval) &&
         InterpolatorU16(h + kHRange) == InterpolatorU16(p + kHRange) && (h[kHFlags] & 0xC1) == (p[kHFlags] & 0xC1);
}

void TSonarInterpolator::ProcessMessage(TConMsg &msg) {
  if (!OnInterpolate) return;
  if (!current_.ParseReply(msg)) return;
  current_.IndexSections();
  if (!current_.Valid) return;
  const uint8_t *m = msg.Data();
  // The samples blended here must lie inside the message.
  if (reply::Samples + size_t(InterpolatorU16(m + reply::DataBytes)) > msg.Size()) {
    ++damagedLines_;
    return;
  }
  if (SameShape(m))
    Interpolate(msg);
  else
    OnInterpolate(this, msg, true);
  // Replaced only now, because Interpolate reads the older line through these members. A line that
  // emitted nothing because of its gap is stored too and starts the next one.
  previous_ = std::make_unique<TConMsg>(msg);
  if (previousDecoder_.ParseReply(*previous_)) previousDecoder_.IndexSections();
  std::memcpy(previousHeader_.data(), previous_->Data() + kReplyHeader, previousHeader_.size());
}

void TSonarInterpolator::Interpolate(TConMsg &msg) {
  const uint8_t *m = msg.Data();
  int pos = InterpolatorU16(previousHeader_.data() + kHBearing);
  const int target = InterpolatorU16(m + reply::Bearing);
  const int gap = CircularDistance(target, pos, kBearingSteps);
  if (gap > maxGap_ || gap == 0) return;
  // A step of 0 would never reach the new bearing: the line passes as it is.
  if (step_ == m[reply::Steps] || step_ == 0) {
    OnInterpolate(this, msg, true);
    return;
  }
  const int d = target - pos;
  const int sign = d < 0 ? -1 : 1;
  // When the plain difference is longer than the circular gap, the short way crosses zero and the
  // sign turns round: from 6390 to 10 the difference is -6380 but the gap 20, so the series runs
  // upwards.
  const int direction = std::abs(d) == gap ? sign : -sign;
  int subStep = std::min<int>(step_, gap);
  int k = 0;

  TConMsg w(msg);
  working_.ParseReply(w);
  working_.IndexSections();
  const size_t n = InterpolatorU16(m + reply::DataBytes);
  const uint8_t *next = m + reply::Samples;
  const uint8_t *prev = previous_->Data() + reply::Samples;
  uint8_t *out = w.Data() + reply::Samples;
  // Extended sections with data of their own and of one length in all three.
  const uint8_t *zn = current_.Section(8), *zp = previousDecoder_.Section(8), *zw = working_.Section(8);
  size_t zoomBytes = 0;
  if (zn && zp && zw && zn[1] != 1 && zp[1] != 1 && zw[1] != 1 && current_.ZoomData && previousDecoder_.ZoomData &&
      working_.ZoomData && InterpolatorU16(zn + kZoomSamples) == InterpolatorU16(zp + kZoomSamples))
    zoomBytes = InterpolatorU16(zn + kZoomSamples);
  // Each line is sent at the bearing where its slice starts, so the target bearing itself is left
  // to the next series. With gap 32 and step 8, k runs 8, 16, 24, 32 at offsets 0, 8, 16, 24, and
  // the last line carries the new samples in full. Blending starts from the two originals each
  // time, so corrections a receiver makes to the samples do not add up.
  do {
    w.Data()[reply::Steps] = uint8_t(subStep);
    k += subStep;
    Blend(out, next, prev, n, k, gap);
    if (zoomBytes) Blend(working_.ZoomData, current_.ZoomData, previousDecoder_.ZoomData, zoomBytes, k, gap);
    Put16(w.Data() + reply::Bearing, pos);
    const int a = AdvanceBearing(pos, step_, direction);
    if (CircularDistance(a, target, kBearingSteps) >= step_) {
      subStep = step_;
      pos = a;
    } else {
      pos = target;
    }
    OnInterpolate(this, w, pos == target);
  } while (pos != target);
  // The decoder was parsed from w, which ends with this function.
  working_.Clear();
}

// ---- Settings ----

void TSonarInterpolator::ReadSettings(TRegistryCtrl &reg, const std::string &section) {
  interpolateOn_ = reg.ReadBool(section, "InterpolateOn", false);
  step_ = uint16_t(reg.ReadInteger(section, "InterpolateSteps", 8));
  popup_.ReadSettings(reg, section, "Interpolate");
}

void TSonarInterpolator::ReadPopupState(TRegistryCtrl &reg, const std::string &section, QWidget *parent) {
  popup_.ReadVisible(reg, section, "Interpolate", this, parent);
}

void TSonarInterpolator::WriteSettings(TRegistryCtrl &reg, const std::string &section) {
  reg.WriteBool(section, "InterpolateOn", interpolateOn_);
  reg.WriteInteger(section, "InterpolateSteps", step_);
  popup_.WriteSettings(reg, section, "Interpolate");
}

// ---- Pop-up ----

bool TSonarInterpolator::PopupShown() const { return popup_.Shown(); }

TfrmPopupSonarInterpolate *TSonarInterpolator::Popup() const { return popup_.Get(); }

void TSonarInterpolator::ShowPopupForm(QWidget *parent, bool show) { popup_.Show(this, parent, show); }

void TSonarInterpolator::TogglePopup(QWidget *parent) { popup_.Toggle(this, parent); }
