// The multibeam link: commands of the multibeam head nodes become calls of
// the multibeam library, sonar by sonar; the start-up requests are answered
// by the emulated replies (ConQelTalmiraStatus.cpp).

#include "links/ConQelTalmira.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "platform/Paths.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace talmira;

namespace {

// Sub-types of the sonar command (type 19) and their body lengths after
// the sub-type byte.
constexpr uint8_t kZoomWindow = 27, kZoomOff = 28, kSonarParams = 29, kGain = 30, kTalmiraParams = 33;
// The gain command's body length, equal to the gain part that ApplySonarParams cuts out of its own
// record, so both ways end in the same ApplyGain.
constexpr size_t kGainBytes = 16;
// Units per metre for metres, feet, fathoms and yards, picked by the top two bits of the range
// word; dividing by the factor gives metres.
constexpr float kUnitFactor[4] = {1.0f, 3.2808399f, 0.5468066f, 1.0936133f};

// These head types get their first command applied a second time after the first set-up, and their
// data type set again when data resumes after being off.
bool IsYubHead(uint8_t headType) { return headType == 38 || headType == 41 || headType == 43; }
double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

} // namespace

// Turns a message for a multibeam node into library calls and then passes it on to the base class
// as well. Messages this link cannot serve (not master, library not loaded, odd length, another
// kind of node) go straight to the base class; the null test of lib_ has to stay ahead of Load().
void TConQelTalmira::Write(const TConMsg &msg) {
  const size_t len = msg.Len();
  if (!IsMaster() || !lib_ || !lib_->Load() || len < 1 || len > 250 || msg.Size() < kMsgHdrLen ||
      NodeTypeName(msg.Dest()) != "Talmira") {
    TConNode::Write(msg);
    return;
  }
  const int index = IndexOfNode(msg.Dest());
  // A node of the right kind but without a sonar record ends here: the message does not reach the
  // base class either.
  if (index < 0) return;
  TTalmiraNodeRec &r = recs_[size_t(index)];
  const uint16_t id = uint16_t(r.SonarId);
  switch (msg.Type()) {
  case mtReBoot:
    if (!r.Bootloader) ResetLink();
    break;
  case mtHeadCommand:
    // At least one byte must follow the header, because HeadCommand reads the sub-type there and
    // DispatchSubType cuts the body after it.
    if (msg.Size() > kMsgHdrLen) HeadCommand(index, msg);
    break;
  case mtSendVersion:
    if (ProgramIpIfRequested(id)) VersionReply(index, msg.Src());
    break;
  case mtSendBBUser:
    PrepareAndSendUserConfig(index, msg.Src());
    break;
  case mtSendData:
    StartData(index);
    break;
  case mtResponderPing:
    lib_->SendRS232(id, "p");
    break;
  case mtTalmiraProgFpga:
    // The code is a signed 32-bit word (-1 is one of its values), so four body bytes must be
    // present before it is read.
    if (msg.Size() >= kMsgHdrLen + 4) ProgramFpga(index, GetLE<int32_t>(msg.Bytes(), kMsgHdrLen));
    break;
  default:
    break;
  }
  TConNode::Write(msg);
}

// Applies the command, and for a sonar not yet allowed to ping follows it with the first set-up.
// The command goes first so that the set-up reads the records it has just stored. Zoom off does
// not count as a first command: the set-up then waits for the next one.
void TConQelTalmira::HeadCommand(int index, const TConMsg &msg) {
  TTalmiraNodeRec &r = recs_[size_t(index)];
  const uint8_t sub = msg[kMsgHdrLen];
  const bool wasAllowed = r.PingAllowed != 0;
  DispatchSubType(index, sub, msg);
  if (wasAllowed || sub == kZoomOff) return;
  FirstCommandSetUp(index, sub, msg);
  // The head type is read here and not at the top, since the command itself may have changed it
  // through the model. When a parameter record is repeated, its comparisons with the stored record
  // find no difference, so mainly the range compression and the automatic configuration are given
  // again.
  if (IsYubHead(r.HeadCfg[hc::HeadType])) DispatchSubType(index, sub, msg);
}

void TConQelTalmira::DispatchSubType(int index, uint8_t sub, const TConMsg &msg) {
  TTalmiraNodeRec &r = recs_[size_t(index)];
  // The command's body after its sub-type byte; a command too short for
  // what it carries is not applied.
  const ByteSpan cmd = msg.Body().subspan(1);
  const uint16_t id = uint16_t(r.SonarId);
  switch (sub) {
  case kZoomWindow:
    if (cmd.size() >= mbframe::kZoomWindow) AcousticZoomWindow(index, cmd.first(mbframe::kZoomWindow));
    break;
  case kZoomOff:
    ZoomOff(index);
    break;
  case kSonarParams:
    if (cmd.size() < sp::Size) break;
    ApplySonarParams(index, cmd.first(sp::Size));
    // In ping mode 1 a sonar that has pinged before is triggered again once the settings are in.
    // One that has not pinged yet gets its first ping from StartData.
    if (r.Pinged && PingMode() == 1) TriggerPing(id);
    break;
  case kGain:
    if (cmd.size() < kGainBytes) break;
    ApplyGain(index, cmd.first(kGainBytes));
    if (r.Pinged && PingMode() == 1) TriggerPing(id);
    break;
  case kTalmiraParams:
    if (cmd.size() < tp::Size) break;
    // The index is not handed on: the record carries a sonar id of its own, and ApplyTalmiraParams
    // looks up the sonar by that.
    ApplyTalmiraParams(cmd.first(tp::Size));
    if (statusSeen_ && r.Pinged && PingMode() == 1) TriggerPing(id);
    SelectionCheck();
    break;
  default:
    break;
  }
}

// Brings a sonar to a working state before its first ping, from the stored records and the head
// configuration. Head type and run mode go first, the operator's settings and the automatic
// configuration after them, and the permission to ping comes last.
void TConQelTalmira::FirstCommandSetUp(int index, uint8_t sub, const TConMsg &msg) {
  (void)sub;
  (void)msg;
  TTalmiraNodeRec &r = recs_[size_t(index)];
  const uint16_t id = uint16_t(r.SonarId);
  const ByteSpan params(talmiraParams_[size_t(index)]);
  // A sonar at frequency 620000 is given head type 2 whatever model its record holds; at other
  // frequencies the record's model word is used.
  lib_->SetHeadType(id, r.Frequency == 620000 ? 2 : GetLE<uint16_t>(params, tp::Model));
  // Head type 43 takes the ping mode alone; the other types take it together with the run flag,
  // and may also need the link profile and velocimeter set.
  if (r.HeadCfg[hc::HeadType] == 43) {
    lib_->SetPingMode(id, PingMode());
  } else {
    lib_->SetRunMode(id, userCfg()[uc::RunFlag], PingMode());
    if (r.HeadCfg[hc::LinkProfile] != 0) {
      lib_->SetVDSLSetting(id, r.HeadCfg[hc::LinkProfile]);
      r.StatusTimeout = 12;
    }
    if (r.HeadCfg[hc::VelMode] == 0) lib_->SetVelocimeterMode(id, r.HeadCfg[hc::VelOn], r.HeadCfg[hc::VelMode]);
  }
  // The period is worked out from the code in force for the link, not from this sonar's record, as
  // the sonars share one period.
  if (PingMode() == 1) lib_->SetInterPingPeriod(id, PeriodOfCode(periodCode_));
  lib_->SetYubQuality(id, 5);
  // A sonar configured afresh (the network restarted after a silence, the
  // library's sonar made anew) takes what the operator set for it again:
  // its record is handed over only when it changes. The filter bank goes
  // before the automatic configuration, which sets the bank's range bits.
  lib_->SetFilterBank(id, filterBankChoice_[size_t(index)] ? 0x8000 : 0);
  lib_->SetAutoGain(id, params[tp::AutoGain], params[tp::GainLevel]);
  AutoPingConfig(index);
  aliveState_[size_t(index)] &= uint8_t(~0x40);
  // Set at the end: from here on HeadCommand skips this set-up, and a change of period in
  // ApplyTalmiraParams reaches this sonar too.
  r.PingAllowed = 1;
}

// Resumes data for a sonar: restores the data type if data was off, starts the first ping if there
// was none, and switches a wanted zoom off and on again once first data has been seen.
void TConQelTalmira::StartData(int index) {
  TTalmiraNodeRec &r = recs_[size_t(index)];
  const uint16_t id = uint16_t(r.SonarId);
  auto &params = talmiraParams_[size_t(index)];
  if (r.DataOff && IsYubHead(r.HeadCfg[hc::HeadType])) {
    const uint8_t type = params[tp::DataType];
    // Types 1 to 3 are passed as they are, others become 0: a stored 4 is sent as 0.
    lib_->SetExtModeDataType(id, type >= 1 && type <= 3 ? type : 0);
    // Noted in a flag of its own because the first data may not be there yet; the flag then stays
    // up until a later call finds FirstData set.
    if (params[tp::ZoomWanted]) zoomRearm_[size_t(index)] = true;
  }
  r.DataOff = 0;
  if (!r.Pinged) {
    TriggerPing(id);
    ++frames_.PingWait(index);
    if (!runAsYub_) RestartPingTimer();
  }
  // Only a sonar whose own zoom was wanted has it switched on again.
  if (zoomRearm_[size_t(index)] && r.FirstData) {
    // ZoomOff clears ZoomWanted and sends its configuration after a delay of 50; ZoomOn follows at
    // 400, so the off command is out first. The window words are untouched in between, so the same
    // window comes back.
    ZoomOff(index);
    zoomRearm_[size_t(index)] = false;
    Later("ZoomRearmTimer", 400, [this, index] { ZoomOn(index); });
  }
}

// --- FPGA programming ---

std::string TConQelTalmira::FpgaFile(const std::string &valueName) {
  // Two look-ups: the head type's number gives a name under System\Generic, and that name is the
  // sub-key in which valueName holds the file name. Without a registry the result is empty.
  TRegistryCtrl *reg = RegCtrl();
  if (!reg) return {};
  // The sonar is the one whose node was stored as programming target, so that store has to come
  // before this call. If no record has that node, the user configuration's head type is used.
  const int index = IndexOfNode(frames_.FpgaTargetNode.load());
  const uint8_t headType = index >= 0 ? recs_[size_t(index)].HeadCfg[hc::HeadType] : userCfg()[uc::HeadType];
  const std::string generic = reg->ReadString("System\\Generic", std::to_string(headType), "");
  return reg->ReadString("System\\Generic\\" + generic, valueName, "");
}

// Code 2 programs the main FPGA from a file, code 4 pings the sonar with special settings and
// flags a further programming run as wanted, and -1 ends that run with a reboot. Other codes do
// nothing.
void TConQelTalmira::ProgramFpga(int index, int32_t code) {
  TTalmiraNodeRec &r = recs_[size_t(index)];
  const uint16_t id = uint16_t(r.SonarId);
  // The slash is part of the folder string because the file name is appended to it directly.
  const std::string folder = platform::DataFile("BinFiles") + "/";
  switch (code) {
  case -1:
    daProgramRunning_ = false;
    lib_->RebootSonar(id);
    ResetLink();
    break;
  case 2:
    lib_->SetSoftwareMode("Prod");
    lib_->SetHeadType(id, GetLE<uint16_t>(talmiraParams_[size_t(index)], tp::Model));
    // The handler is registered once; if the library refuses it, the flag stays false and the next
    // programming command tries again.
    if (!progressRegistered_) progressRegistered_ = lib_->SetProgressFunction(&TMultibeamFrames::ProgressHandler);
    // Must come before the ProgramFPGA call: FpgaFile finds the head type, and so the file,
    // through this node.
    frames_.FpgaTargetNode.store(r.Node);
    lib_->ProgramFPGA(id, folder + FpgaFile("BFFpgaFile"), "MAIN", 2);
    break;
  case 4:
    frames_.FpgaTargetNode.store(r.Node);
    // The defaults go first so that the out-of-water override and the transmit length of 4 are set
    // on top of them.
    lib_->SetPingToDefaults(id);
    lib_->SetExtModeOutOfWaterOverride(id, 1);
    lib_->SetTXLength(id, 4);
    TriggerPing(id);
    ++frames_.PingWait(index);
    daProgramWanted_ = true;
    break;
  default:
    break;
  }
}

// --- Parameters ---

void TConQelTalmira::ApplySonarParams(int index, ByteSpan cmd) {
  TTalmiraNodeRec &r = recs_[size_t(index)];
  const uint16_t id = uint16_t(r.SonarId);
  auto &block = sonarParams_[size_t(index)];
  const uint16_t left = GetLE<uint16_t>(cmd, sp::LeftLim), right = GetLE<uint16_t>(cmd, sp::RightLim);
  // Compared before the copy below, which overwrites the old limits; afterwards no change could be
  // seen.
  const bool limitsChanged =
      left != GetLE<uint16_t>(block, sp::LeftLim) || right != GetLE<uint16_t>(block, sp::RightLim);
  std::copy(cmd.begin(), cmd.end(), block.begin());
  const uint16_t rangeWord = GetLE<uint16_t>(block, sp::Range);
  // The low 14 bits are the range in tenths of the chosen unit. For 100.0 feet the value is 1000,
  // 1000 / 3.2808399 rounds to 305, and the range becomes 30.5 m.
  r.Range = float(double(Round((rangeWord & 0x3FFF) / double(kUnitFactor[rangeWord >> 14]))) / 10.0);

  const uint8_t headType = r.HeadCfg[hc::HeadType];
  if (limitsChanged && (headType == 38 || headType == 41)) {
    // Limits as beam numbers, or as bearings in 1/16 gradian.
    const bool beamNumbers = left < 512 && right <= 512;
    TBeamLayout &layout = layouts_[size_t(index)];
    // Beam numbers are spread evenly in the sine: with 256 beams, beam 0 lies at about -59.6
    // degrees and beam 255 at +59.6. Bearings have their centre at 3200, which gives 3200 * 0.9 /
    // 16 - 180 = 0 degrees.
    auto angle = [&](uint16_t w) {
      if (beamNumbers) return float(Degrees(std::asin(double(2 * w + 1 - layout.Count) / layout.Count * 0.8660254)));
      return float(w * 0.9 / 16.0 - 180.0);
    };
    float start = angle(left), end = angle(right);
    layout.SectorStart = start;
    layout.SectorEnd = end;
    // Mind the argument order: the end comes before the start.
    BuildBearingsFromSpacing(index, end, start);
    const int aperture = lib_->GetAperture(id);
    // The spacing is sent when the library reports a negative aperture or one narrower than the
    // sector. With an aperture of 120, a sector of 90 degrees changes the bearing table here but
    // sends nothing to the sonar.
    if (aperture < 0 || aperture < Round(end - start)) {
      // A sector of 0 to 60 degrees is asked for as -1 to 59, which keeps its width.
      if (Round(start) == 0 && Round(end) == 60) {
        start -= 1.0f;
        end -= 1.0f;
      }
      lib_->SetBeamSpacing(id, 0, start, end);
      platform::Trace("Aperture Change: Sent - Start = " + FormatFixed(start, 1) + ", End = " + FormatFixed(end, 1));
      frames_.ForceDummy(index).store(true);
      ++frames_.PingWait(index);
      uint16_t mode = 0;
      // The sector kept in the layout is read back from the library, as it may differ from the one
      // requested.
      lib_->GetBeamSpacing(id, mode, layout.SectorStart, layout.SectorEnd);
      platform::Trace("Aperture Change: Received - Start = " + FormatFixed(layout.SectorStart, 1) +
                      ", End = " + FormatFixed(layout.SectorEnd, 1));
    }
  }

  // Lines are 0.08 tenths of a metre apart: 30 m makes 300 / 0.08 = 3750 lines. The comparison is
  // with the end line of the last line frame, so the configuration is given again until the
  // sonar's own frames show the new range.
  const int64_t lines = Round(double(r.Range) * 10.0 / 0.08);
  if (lines != r.EndLine) {
    AutoPingConfig(index);
    const uint16_t model = GetLE<uint16_t>(talmiraParams_[size_t(index)], tp::Model);
    if (model == 33 || model == 30) {
      r.HeadCfg[hc::HeadType] = model == 33 ? 38 : 41;
      // Filter bank setting 2 means the bank is chosen from the transmit length, which depends on
      // the range, so a new range needs a new choice. The bank is set before the compression,
      // which takes the choice as an argument, and before the closing automatic configuration.
      if (r.FirmwareWord >= 0x2003 && talmiraParams_[size_t(index)][tp::FilterBank] == 2) {
        ChooseFilterBank(index);
        lib_->SetFilterBank(id, filterBankChoice_[size_t(index)] ? 0x8000 : 0);
        ApplyRangeCompression(index);
        AutoPingConfig(index);
      }
    }
  }
  ApplyGain(index, ByteSpan(block).subspan(sp::Gain, kGainBytes));
}

// Stores the gain words in the gain part of the record and spreads them over bytes 27 to 34, from
// which HeaderFromParams fills the reply headers. It ends with the automatic configuration even if
// the gain is unchanged, and ApplySonarParams relies on that for its new range.
void TConQelTalmira::ApplyGain(int index, ByteSpan gain) {
  auto &block = sonarParams_[size_t(index)];
  MutableByteSpan b(block);
  std::array<uint8_t, kGainBytes> g{};
  // Copied out first, because gain may be a view into the very block written below:
  // ApplySonarParams passes it that way.
  std::copy(gain.begin(), gain.begin() + kGainBytes, g.begin());
  std::copy(g.begin(), g.end(), block.begin() + sp::Gain);
  const uint32_t v1 = GetLE<uint32_t>(g, 0), v2 = GetLE<uint32_t>(g, 4), v3 = GetLE<uint32_t>(g, 8);
  StoreLE(b, 29, uint16_t(v2));
  b[27] = uint8_t(v1);
  b[28] = uint8_t(v1 >> 16);
  StoreLE(b, 31, v3);
  const uint8_t raw = b[29];
  // Raw 210 is full gain: 105 gives 50 percent, and 255 would give 121 and is held at 100.
  const uint16_t percent = raw ? uint16_t(std::clamp<int64_t>(Trunc(raw * 100.0 / 210.0), 0, 100)) : 0;
  TTalmiraNodeRec &r = recs_[size_t(index)];
  if (percent != r.Gain) r.Gain = percent;
  AutoPingConfig(index);
}

// Gives the library range, gain and speed of sound in one call and then the operator's own
// settings, which that call resets. Other methods call it after a change of record, so it must run
// once the new values are stored.
void TConQelTalmira::AutoPingConfig(int index) {
  const TTalmiraNodeRec &r = recs_[size_t(index)];
  const uint16_t sos = frames_.SosWord(index);
  // A speed reported with the frames wins over the operator's; the top bit is masked off and the
  // rest is tenths, so 15000 is 1500.0 m/s. The record's speed serves while no word has come in.
  autoSoundSpeed_ =
      sos ? float((sos & 0x7FFF) / 10.0) : float(GetLE<uint16_t>(talmiraParams_[size_t(index)], tp::SosWord) / 10.0);
  lib_->AutoPingConfig(uint16_t(r.SonarId), r.Range, r.Gain, autoSoundSpeed_);
  givenSpeed_[size_t(index)] = uint16_t(std::clamp<int64_t>(Round(autoSoundSpeed_ * 10.0), 0, 0x7FFF));
  GiveOperatorSettings(index);
}

// The library's automatic configuration pings from range 0 with the focus
// and transmit-delay bits cleared: what the operator set for this sonar
// stands, and reaches this sonar only.
void TConQelTalmira::GiveOperatorSettings(int index) {
  const uint16_t id = uint16_t(recs_[size_t(index)].SonarId);
  const ByteSpan params(talmiraParams_[size_t(index)]);
  // Zero settings need no call here, since the automatic configuration has just left them cleared.
  if (const uint16_t start = StartRangeWordOf(params)) lib_->SetStartRange(id, start);
  if (params[tp::Focus] != 0) lib_->SetExtModeFocusMode(id, params[tp::Focus]);
  if (params[tp::Tdb] != 0) lib_->SetExtModeTDBFlag(id, params[tp::Tdb]);
}

// The record's start range (tenths of a line) as the sonar takes it.
uint16_t TConQelTalmira::StartRangeWordOf(ByteSpan params) {
  // The same 0.08 step as in the end line count: 10 gives 125. Values from 5243 up would pass 16
  // bits and are held at 0xFFFF.
  return uint16_t(std::clamp<int64_t>(Round(GetLE<uint16_t>(params, tp::StartRange) / 0.08), 0, 0xFFFF));
}

void TConQelTalmira::ChooseFilterBank(int index) {
  AutoPingConfig(index);
  const TTalmiraNodeRec &r = recs_[size_t(index)];
  // A transmit length above 8 selects bank 1. The choice is merely stored; the callers hand it to
  // the library with SetFilterBank.
  filterBankChoice_[size_t(index)] = lib_->AutoTXLength(uint16_t(r.SonarId), r.Range) > 8 ? 1 : 0;
}

// The code is the power of two of the factor: 2 gives 1, 16 gives 4, and other factors give 0, no
// compression. The filter bank choice goes along, so it has to be settled before this call.
void TConQelTalmira::ApplyRangeCompression(int index) {
  const uint16_t id = uint16_t(recs_[size_t(index)].SonarId);
  uint16_t code = 0;
  switch (lib_->GetRequestedCompressionFactor(id)) {
  case 2:
    code = 1;
    break;
  case 4:
    code = 2;
    break;
  case 8:
    code = 3;
    break;
  case 16:
    code = 4;
    break;
  default:
    break;
  }
  lib_->SetRangeCompression(id, code, filterBankChoice_[size_t(index)]);
}

// Compares the new record field by field with the stored one, sends the differences to the
// library, then stores it and configures the sonar from it. Code above the copy that reads
// talmiraParams_, such as ChooseFilterBank through AutoPingConfig, still sees the old values; the
// configuration at the end brings in the new ones.
void TConQelTalmira::ApplyTalmiraParams(ByteSpan p) {
  const int index = IndexOfSonar(GetLE<uint32_t>(p, tp::SonarId));
  if (index < 0) return;
  TTalmiraNodeRec &r = recs_[size_t(index)];
  const uint16_t id = uint16_t(r.SonarId);
  auto &old = talmiraParams_[size_t(index)];
  auto changed = [&](size_t at, size_t n) { return !std::equal(p.begin() + at, p.begin() + at + n, old.begin() + at); };

  if (changed(tp::SosWord, 2) && r.HeadCfg[hc::VelMode]) {
    lib_->SetSpeedOfSound(id, GetLE<uint16_t>(p, tp::SosWord));
    lib_->SetVelocimeterMode(id, r.HeadCfg[hc::VelOn], r.HeadCfg[hc::VelMode]);
  }
  // The link pings every sonar at one period: a choice made in any sonar's
  // window is the one in force, also when this sonar's own record already
  // held it (its window took another window's choice without handing it
  // over).
  if (p[tp::PeriodCode] != periodCode_) {
    ApplyPeriodCode(p[tp::PeriodCode]);
    // The period is kept in microseconds and the timer takes milliseconds: 100000 becomes 100.
    pingTimer_->setInterval(int(interPingPeriod_ / 1000));
    if (PingMode() == 1)
      for (const TTalmiraNodeRec &each : recs_)
        if (each.SonarId && each.PingAllowed) lib_->SetInterPingPeriod(uint16_t(each.SonarId), interPingPeriod_);
  }
  // What the operator sets for one sonar goes to that sonar alone.
  if (changed(tp::StartRange, 2)) {
    const uint16_t value = StartRangeWordOf(p);
    // Two different words can mean the same start: 5243 and 6000 both end at the 0xFFFF cap, and
    // nothing is sent then.
    if (value != StartRangeWordOf(old)) lib_->SetStartRange(id, value);
  }
  // Unlike in GiveOperatorSettings a zero is sent too, as it has to clear the earlier setting.
  if (changed(tp::Focus, 1)) lib_->SetExtModeFocusMode(id, p[tp::Focus]);
  if (changed(tp::Tdb, 1)) lib_->SetExtModeTDBFlag(id, p[tp::Tdb]);
  // The level is the one the operator chose for this sonar.
  if (changed(tp::AutoGain, 2)) lib_->SetAutoGain(id, p[tp::AutoGain], p[tp::GainLevel]);
  bool resumeTimer = false;
  if (changed(tp::Suspend, 1)) {
    if (p[tp::Suspend] && PingMode() == 1) {
      StopNetwork();
    } else if (!p[tp::Suspend] && PingMode() == 1) {
      StartNetwork();
    } else {
      // A turn that was waiting for its time goes on once the record is
      // stored: to the next sonar that pings, when this one is paused.
      resumeTimer = pingTimer_->isActive();
      pingTimer_->stop();
    }
  }
  if (changed(tp::Beams, 4) && r.FirmwareWord >= 0x2003) {
    // The library knows 256- and 512-beam layouts; nothing else sizes the
    // bearing tables.
    const uint32_t beams = GetLE<uint32_t>(p, tp::Beams);
    if (beams == 256 || beams == 512) {
      lib_->SetTalmiraBeams(id, uint16_t(beams));
      // The count must be set before the tables are built, since they are sized by it. The default
      // fan then replaces a sector set earlier.
      layouts_[size_t(index)].Count = int(beams);
      BuildDefaultBearings(index);
    }
  }
  if (changed(tp::FilterBank, 1)) {
    const uint8_t choice = p[tp::FilterBank];
    if (choice == 2)
      ChooseFilterBank(index);
    else
      filterBankChoice_[size_t(index)] = choice == 1 ? 1 : 0;
    lib_->SetFilterBank(id, filterBankChoice_[size_t(index)] ? 0x8000 : 0);
  }
  // The model comes from the sonar's own status once one arrived.
  const uint16_t model = statusSeen_ ? GetLE<uint16_t>(old, tp::Model) : GetLE<uint16_t>(p, tp::Model);
  std::copy(p.begin(), p.end(), old.begin());
  // The copy has just overwritten the model, so the one picked above is put back; the head type
  // then follows from it.
  StoreLE(MutableByteSpan(old), tp::Model, model);
  r.HeadCfg[hc::HeadType] = HeadTypeOfModel(model);
  if (resumeTimer) RestartPingTimer();
  ApplyRangeCompression(index);
  AutoPingConfig(index);
}

// Looks for selection entries that name another sonar id for a node than its record does, switches
// the record to that id and resets the link.
void TConQelTalmira::SelectionCheck() {
  if (!CurrentGlobals) return;
  const TTalmiraSelection sel = CurrentGlobals->TalmiraSelection();
  for (int i = 0; i < kSonars; ++i) {
    for (const TTalmiraSelectionRec &e : sel) {
      if (e.Node != recs_[size_t(i)].Node || e.Id == recs_[size_t(i)].SonarId) continue;
      SetRecordSonar(i, e.Id);
      ResetLink();
    }
  }
}

// --- Acoustic zoom ---

int TConQelTalmira::NearestBeam(int index, float angle) const {
  // Returns the first beam with the smallest difference to the angle. A beam must be closer than
  // 60 degrees to count, so an empty table or a far angle gives beam 0.
  const std::vector<float> &bearings = layouts_[size_t(index)].Bearings;
  const size_t n = bearings.size() == 512 ? 512 : std::min<size_t>(256, bearings.size());
  int best = 0;
  float bestDiff = 60.0f;
  for (size_t i = 0; i < n; ++i) {
    const float d = std::fabs(bearings[i] - angle);
    if (d < bestDiff) {
      bestDiff = d;
      best = int(i);
    }
  }
  return best;
}

void TConQelTalmira::AcousticZoomWindow(int index, ByteSpan w) {
  frames_.SetZoomWindow(index, w.data());
  const bool reverse = (sonarParams_[size_t(index)][0] & 0x08) != 0;
  // The window's bearings are this sonar's beams, by its own layout.
  auto beamOf = [&](uint16_t bearing) {
    // 3200 is straight ahead and a step is 0.9 / 16 degrees: bearing 4000 is 800 steps or 45
    // degrees. In a reversed picture the number is mirrored: of 256 beams, 10 becomes 245.
    const int nearest = NearestBeam(index, float((int(bearing) - 3200) * 0.9 / 16.0));
    return uint16_t(reverse ? layouts_[size_t(index)].Count - 1 - nearest : nearest);
  };
  // The window is this sonar's: its own end line scales it, and its words
  // stay its own for a zoom switched on again later.
  auto &words = zoomWords_[size_t(index)];
  const uint16_t endLine = recs_[size_t(index)].EndLine;
  // The zoom words are start line, end line, start beam, end beam and compression step, in this
  // order; ZoomOn reads them by these positions.
  words[2] = beamOf(GetLE<uint16_t>(w, 1));
  words[3] = beamOf(GetLE<uint16_t>(w, 3));
  const uint16_t q = GetLE<uint16_t>(sonarParams_[size_t(index)], sp::ZoomScale);
  int64_t a = 0, b = 0;
  // Without the plot's scale word the window has no extent.
  if (q != 0) {
    a = Round(double(GetLE<uint16_t>(w, 5)) / q * endLine);
    b = Round(double(GetLE<uint16_t>(w, 7)) / q * endLine);
  }
  // The window is limited to about 2500 lines around its middle: 1000 to 5000 has its middle at
  // 3000 and becomes 1751 to 4249.
  if (b - a > 2500) {
    const int64_t middle = (a + b) / 2;
    a = middle - 1249;
    b = middle + 1249;
  }
  words[0] = uint16_t(std::clamp<int64_t>(a, 0, 0xFFFF));
  words[1] = uint16_t(std::clamp<int64_t>(b, 0, 0xFFFF));
  // Held within 1 to 4 because ZoomOn sends 4 minus this word, which would wrap below zero for a
  // larger one.
  words[4] = uint16_t(std::clamp<int>(w[9], 1, 4));
  ZoomOn(index);
}

void TConQelTalmira::ZoomOn(int index) {
  TTalmiraNodeRec &r = recs_[size_t(index)];
  // Before a status or a first ping nothing is sent; the window words stay stored and just the
  // full ping is marked as due.
  if (statusSeen_ && r.Pinged) {
    const uint16_t id = uint16_t(r.SonarId);
    const auto &words = zoomWords_[size_t(index)];
    if (Round(double(r.Range) * 10.0 / 0.08) < words[1]) {
      fullPingDue_[size_t(index)] = true;
      r.ZoomTicks = 0;
    }
    lib_->SetAcousticZoomActive(id, 1);
    talmiraParams_[size_t(index)][tp::ZoomWanted] = 1;
    lib_->SetAcousticZoomStartRange(id, words[0]);
    lib_->SetAcousticZoomEndRange(id, words[1]);
    lib_->SetAcousticZoomRangeCompression(id, uint16_t(4 - words[4]), 0);
    lib_->SetAcousticZoomRLEThreshold(id, 0);
    lib_->SetAcousticZoomStartBeam(id, words[2]);
    lib_->SetAcousticZoomEndBeam(id, words[3]);
    // The calls above set up the values; one delayed send then passes them on together. The zoom
    // counts as active from that send, not from the command.
    Later("ZoomSendTimer", 50, [this, index, id] {
      lib_->SendAcousticZoomConfig(id);
      frames_.SetZoomActive(index, true);
      platform::Trace("Sent ZoomOn Command");
    });
  }
  fullPingDue_[size_t(index)] = true;
}

// Does nothing before the first status. Otherwise the zoom counts as inactive at once, while the
// configuration goes out with a delay; ZoomWanted is cleared so that StartData does not arm the
// zoom again.
void TConQelTalmira::ZoomOff(int index) {
  if (!statusSeen_) return;
  TTalmiraNodeRec &r = recs_[size_t(index)];
  const uint16_t id = uint16_t(r.SonarId);
  frames_.SetZoomActive(index, false);
  fullPingDue_[size_t(index)] = false;
  lib_->SetAcousticZoomActive(id, 0);
  talmiraParams_[size_t(index)][tp::ZoomWanted] = 0;
  Later("ZoomSendTimer", 50, [this, index, id] {
    lib_->SendAcousticZoomConfig(id);
    recs_[size_t(index)].ZoomTicks = 0;
    platform::Trace("Sent ZoomOff Command");
  });
}
