/*
 * Keeps a sonar node in sidescan form: head type 3, fixed scan limits, and a control word whose
 * toggleadcmux, pingpong and chan2 bits choose one side or both. dualChannel_ follows the
 * toggleadcmux bit whenever the record is checked or comes from the head, and SetScanDir reads it
 * when rebuilding the word. Replies can get a layback section appended before the base class
 * processes them. The settings and popup overrides run the base version first and then handle the
 * sidescan's own entries.
 */
#include "sonar/node/ConSidescan.h"

#include "core/base/Helpers.h"
#include "core/settings/RegistryCtrl.h"

#include <algorithm>

namespace {

using K = TSonarPopupKind;
// The enumerators are bit numbers, not masks, and must pass through here before being combined
// with a control word.
constexpr uint16_t Bit(THdCtrls c) { return uint16_t(1u << c); }
// The sidescan popups, in the order their values are written.
constexpr K kSidescanForms[] = {K::SidescanSetup, K::Position, K::Offsets};
constexpr uint8_t kStatusSectionsAppended = 0x80;

} // namespace

TConSidescan::TConSidescan(QObject *owner) : TConSonar(owner) {}

// Deactivating here lets virtual calls still reach this class; from a base destructor they would
// no longer do so.
TConSidescan::~TConSidescan() { SetActive(false); }

bool TConSidescan::CheckParamsValid() {
  if (Params().HeadType() != 3) InstallDefaultRecord(0x2901, 3, 2000);
  if (!TConSonar::CheckParamsValid()) return false;
  // 0x08F1 keeps bits 0, 4 to 7 and 11 of the old word. The other bits are cleared, except that
  // raw and ReplyASL are forced on.
  ParamsRec().SetHeadControls(uint16_t((Params().HeadControls() & 0x08F1) | Bit(raw) | Bit(ReplyASL)));
  ParamsRec().SetLeftLimit(1600);
  ParamsRec().SetRightLimit(4800);
  ParamsRec().SetStepSize(16);
  dualChannel_ = (Params().HeadControls() & Bit(toggleadcmux)) != 0;
  return true;
}

void TConSidescan::BBUser(const TConMsg &msg, ByteSpan body) {
  TConSonar::BBUser(msg, body);
  ParamsRec().SetHeadType(3);
  if (!InterleaveCapable) {
    // A head that cannot interleave scans both sides ping-pong; a scan of
    // one side (neither bit set) stays one side when the head's record
    // comes again.
    const uint16_t w = Params().HeadControls();
    if (w & (Bit(toggleadcmux) | Bit(pingpong)))
      ParamsRec().SetHeadControls(uint16_t((w & ~Bit(toggleadcmux)) | Bit(pingpong)));
  }
  // Read after the conversion above, so a head that cannot interleave ends up with false.
  dualChannel_ = (Params().HeadControls() & Bit(toggleadcmux)) != 0;
  if (TSonarPopupView *v = View(K::SidescanSetup)) v->ReadNode();
}

// Direction 0 stands for both sides, interleaved or ping-pong by dualChannel_, and leaves chan2 as
// it was. Otherwise both of those bits are cleared and chan2 picks the side: 270 sets it, 90
// clears it.
void TConSidescan::SetScanDir(int32_t degrees) {
  const int32_t dir = WrapIntoRange(0, 359, degrees);
  ScanDirValue = dir;
  BeginParamUpdate();
  uint16_t w = uint16_t(Params().HeadControls() & ~(Bit(toggleadcmux) | Bit(pingpong)));
  if (dir != 0)
    w = uint16_t(dir > 180 ? w | Bit(chan2) : w & ~Bit(chan2));
  else
    w |= dualChannel_ ? Bit(toggleadcmux) : Bit(pingpong);
  HeadControlsP->SetWord(w);
  EndParamUpdate();
}

// In a scan of both sides chan2 comes from the present parameters, so replies differing only in
// that bit replay to the same control word. In a one-side scan the bit is the setting itself and
// is kept.
uint16_t TConSidescan::ReplayedHeadControls(uint16_t reply) const {
  if (!(reply & (Bit(toggleadcmux) | Bit(pingpong)))) return reply;
  return uint16_t((reply & ~Bit(chan2)) | (Params().HeadControls() & Bit(chan2)));
}

// At a direction other than 0 the control word comes out the same for either value, and only
// dualChannel_ changes.
void TConSidescan::SetDualChannel(bool on) {
  dualChannel_ = on;
  SetScanDir(ScanDirValue);
}

void TConSidescan::PreprocessHeadData(TConMsg &msg) {
  if (appendRelPosition_ && Decoder.ParseReply(msg)) {
    Decoder.IndexSections();
    const uint16_t bodyLen = GetLE<uint16_t>(msg.Bytes(), kMsgHdrLen);
    // The section goes at the end of the body, which need not be the end of the message; the
    // minimum keeps the insert inside the vector when the length field claims more than arrived.
    const size_t end = std::min(msg.Size(), kMsgHdrLen + size_t(bodyLen));
    // A reply that already has the section is not given a second one, and both 16-bit lengths must
    // still fit: a body of 65535 bytes is left as it is.
    if (Decoder.Valid && !Decoder.Section(kRelPositionTag) && size_t(bodyLen) + kRelPositionLen <= 0xFFFF &&
        msg.Size() + kRelPositionLen <= 0xFFFF) {
      std::vector<uint8_t> section(kRelPositionLen, 0);
      section[0] = kRelPositionTag;
      // The sign is reversed on storing: an offset of 12.5 is written as -12.5. Bytes not set here
      // stay zero.
      StoreLE(MutableByteSpan(section), 5, -LaybackOffset);
      std::vector<uint8_t> &v = msg.Vector();
      v.insert(v.begin() + ptrdiff_t(end), section.begin(), section.end());
      msg.SetLen(uint16_t(msg.Size()));
      StoreLE(msg.MutableBytes(), kMsgHdrLen, uint16_t(bodyLen + kRelPositionLen));
      msg[kMsgHdrLen + 3] |= kStatusSectionsAppended;
      // The first parse predates the inserted bytes and the new length, so the decoder has to
      // index the reply again before the base class gets it.
      Decoder.ParseReply(msg);
      Decoder.IndexSections();
    }
  }
  TConSonar::PreprocessHeadData(msg);
}

bool TConSidescan::LoadSettings() {
  if (!TConSonar::LoadSettings()) return false;
  if (RegCtrl() && !Key().empty() && Params().HeadType() != 0) {
    LaybackOffset = float(RegCtrl()->ReadFloat(Key(), "LaybackOffset", 0));
    paramAltOffset_ = RegCtrl()->ReadInteger(Key(), "SidescanAltOffset", 0);
  }
  return true;
}

void TConSidescan::SaveSettings() {
  TConSonar::SaveSettings();
  // The base method returns nothing, so its conditions are tested again to avoid writing these two
  // entries alone.
  if (!RegCtrl() || Key().empty() || Params().HeadType() == 0) return;
  RegCtrl()->WriteFloat(Key(), "LaybackOffset", LaybackOffset);
  RegCtrl()->WriteInteger(Key(), "SidescanAltOffset", paramAltOffset_);
}

// Kinds 3 and 4 move by a quarter of delta, truncated toward zero: 10 gives 2, -7 gives -1, and 3
// changes nothing. Unknown kinds are ignored.
void TConSidescan::AdjustParam(int kind, int delta) {
  if (!IsMaster()) return;
  switch (kind) {
  case 0:
    Gain0P->SetValue(Gain0P->GetValue() + delta);
    break;
  case 1:
    DynRangeP[0]->SetValue(DynRangeP[0]->GetValue() + delta);
    break;
  case 2:
    RangeIdxP->SetValue(RangeIdxP->GetValue() + delta);
    break;
  case 3:
    Gain1P->SetValue(Gain1P->GetValue() + delta / 4);
    break;
  case 4:
    DynRangeP[1]->SetValue(DynRangeP[1]->GetValue() + delta / 4);
    break;
  default:
    break;
  }
}

// These stems form the stored entry names, so changing one cuts the popup off from its saved
// values.
std::string TConSidescan::PopupSettingName(TSonarPopupKind kind) const {
  switch (kind) {
  case K::SidescanSetup:
    return "SidescanSetupForm";
  case K::Position:
    return "PositionForm";
  case K::Offsets:
    return "OffsetForm";
  default:
    return TConSonar::PopupSettingName(kind);
  }
}

// The sidescan popups' values carry no node prefix.
void TConSidescan::LoadFormSettings(TRegistryCtrl *reg, const std::string &section) {
  TConSonar::LoadFormSettings(reg, section);
  if (!reg) return;
  for (K kind : kSidescanForms) {
    const std::string stem = PopupSettingName(kind);
    const TPoint p = reg->ReadPoint(section, stem + "Posn", TPoint{0, 0});
    PopupPos[size_t(kind)] = QPoint(p.X, p.Y);
    PopupEnable[size_t(kind)] = reg->ReadBool(section, stem + "Enable", true);
  }
}

void TConSidescan::SaveFormSettings(TRegistryCtrl *reg, const std::string &section) {
  TConSonar::SaveFormSettings(reg, section);
  if (!reg) return;
  for (K kind : kSidescanForms) {
    const std::string stem = PopupSettingName(kind);
    // Visibility is written here but read back by RestoreForms, not by LoadFormSettings.
    reg->WriteBool(section, stem + "Visible", IsPopupVisible(kind));
    reg->WriteBool(section, stem + "Enable", PopupEnable[size_t(kind)]);
    reg->WritePoint(section, stem + "Posn", TPoint{PopupPos[size_t(kind)].x(), PopupPos[size_t(kind)].y()});
  }
}

void TConSidescan::RestoreForms(TRegistryCtrl *reg, const std::string &section) {
  TConSonar::RestoreForms(reg, section);
  if (!reg) return;
  for (K kind : kSidescanForms)
    if (reg->ReadBool(section, PopupSettingName(kind) + "Visible", false)) ShowPopup(kind, true);
}
