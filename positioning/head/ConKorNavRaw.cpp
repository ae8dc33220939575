// The positioning head node's receive side: messages by type, the raw
// hydrophone block joined from its parts, the USBL fix and the fix
// calculation, and the navigation and display messages built from them.
#include "positioning/head/ConKorNav.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ExchangeLogger.h"
#include "core/globals/ConGlobals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// While a unit's second status byte holds this value, the distress list is notified at every
// block, not only on a change.
constexpr uint8_t kDistressAlarm = 0x84;
// Offsets of the user-configuration record that the node reads.
constexpr size_t kCfgLengthWord = 4;
constexpr size_t kCfgRespWired = 48;
constexpr size_t kCfgRespMode = 50;
constexpr size_t kCfgIdBits = 54;
// The highest offset read here. BBUser uses the byte only if the record's length word is above 71.
constexpr size_t kCfgTransmit = 71;

// Single-precision sum of the two error terms.
float ErrorEstimate(double spread, double slant, double quality) {
  // The first term grows with spread and range: a spread of 0.5 at a slant range of 100 gives 0.5
  // + 0.1 + 0.25 = 0.85.
  const double e1 = spread + 0.1 + 0.0025 * slant;
  const double q2 = quality * quality;
  // The second term grows as quality falls: range 100 and quality 0.5 give 1.169 / 0.25, about
  // 4.68. From quality 0.25 down the divisor is held at 0.0625, already worked into the second
  // constant, so the term stays continuous and a quality of zero does not divide by zero.
  const double e2 = q2 > 0.0625 ? slant * 0.011693705988362009 / q2 : slant * 0.18709929581379214;
  return float(e1) + float(e2);
}

// A NaN angle gives false here, so the caller tests for NaN separately.
bool NearPi(double theta) { return std::fabs(theta - std::numbers::pi) < 1e-3; }
} // namespace

void TConKorNav::Write(const TConMsg &msg) {
  switch (msg.Type()) {
  case mtKorNavData: {
    // HeadData takes a message it may change, while this one is const, hence the copy.
    TConMsg copy = msg;
    HeadData(copy);
    break;
  }
  case mtKorNavParams:
    ReceiveParams(msg);
    break;
  case mtKorNavDulmarHsData:
    ReceiveRawHSDataPart(msg);
    break;
  case mtZephModem_Data:
    ReceiveModemUnitData(msg);
    break;
  case mtKorNavDisplayData:
    ReceiveDisplayData(msg);
    break;
  case mtKorNavVParams:
    ReceiveVParams(msg);
    break;
  default:
    break;
  }
  // Reached for every type, handled above or not, and after this node's own handling.
  TConHead::Write(msg);
}

void TConKorNav::ReceiveParams(const TConMsg &msg) {
  // The received parameters go only to the event; the node's own params_ are not replaced.
  // ReceiveVParams does the same with the virtual parameters.
  const TKorNavParams p = TKorNavParams::FromBytes(msg.Body());
  if (OnNavParams) OnNavParams(this, msg.Node(), p);
}

void TConKorNav::ReceiveVParams(const TConMsg &msg) {
  const TVirtualParams v = TVirtualParams::Load(msg.Body());
  if (OnNavVParams) OnNavVParams(this, msg.Node(), v);
}

void TConKorNav::ReceiveDisplayData(const TConMsg &msg) {
  TKorNavDisplayData d;
  std::copy_n(msg.Body().begin(), std::min(msg.Body().size(), d.Bytes.size()), d.Bytes.begin());
  if (OnNavDisplayData) OnNavDisplayData(this, msg.Node(), d);
}

void TConKorNav::ReceiveModemUnitData(const TConMsg &msg) {
  // Starts zeroed, so a short message reads as zeros past its end; a longer one is cut to the
  // record's size.
  TMMDataRec data{};
  std::copy_n(msg.Body().begin(), std::min(msg.Body().size(), data.size()), data.begin());
  DebugLog("ZephModem Data");
  const uint16_t src = GetLE<uint16_t>(ByteSpan(data), kornavmodem::Address);
  // Fires for every kind of report, before the event for the particular kind, so a listener to
  // both is called twice.
  if (OnZephModemData) OnZephModemData(this, src, data);
  switch (data[kornavmodem::Kind]) {
  case kornavmodem::kRange:
    if (OnZephModemRange) {
      TMMRangeRec range{};
      std::copy_n(data.begin() + kornavmodem::Value, range.size(), range.begin());
      OnZephModemRange(this, src, range);
    }
    break;
  case kornavmodem::kEnquiry:
    if (OnZephModemEnquiry) OnZephModemEnquiry(this, src);
    break;
  case kornavmodem::kDiverAlarm:
    if (OnZephModemDiverAlarm) OnZephModemDiverAlarm(this, src);
    break;
  case kornavmodem::kDiverAlarmCancel:
    if (OnZephModemDiverAlarmCancel) OnZephModemDiverAlarmCancel(this, src);
    break;
  case kornavmodem::kBatStatus:
    if (OnZephModemBatStatus) OnZephModemBatStatus(this, src, data[kornavmodem::Value]);
    break;
  default:
    break;
  }
}

// --- Head overrides ---

void TConKorNav::HeadData(TConMsg &msg) {
  if (msg.Type() != mtKorNavData) {
    TConHead::HeadData(msg);
    return;
  }
  // Kept even when a replay holds the record back below. A body shorter than the record leaves the
  // old tail bytes in place.
  std::copy_n(msg.Body().begin(), std::min(msg.Body().size(), lastReceived_.Bytes.size()), lastReceived_.Bytes.begin());
  // SendNavData raises sendingOwnRecord_ only around its own send, so this works as long as the
  // message returns here within that call.
  foreignRecordIn_ = !sendingOwnRecord_;
  // Outside a replay every record passes. In a replay, recorded ones pass only until the first raw
  // block has given a record; from then on each such block lets a single one through.
  if (!LoggerReplaying() || !replayRawSeen_) {
    TConHead::HeadData(msg);
  } else if (replayOneShot_) {
    // While a log replays, the block's own regenerated record stands for it;
    // the recorded ones after it are not passed on again.
    replayOneShot_ = false;
    TConHead::HeadData(msg);
  }
  // Starting a running QTimer restarts its interval, so the next ping is counted from this reply
  // and not from the previous ping.
  if (Active()) pingTimer_.start();
  AwaitingReply = false;
}

// Takes the transmit switch, responder mode and unit id width from the user configuration. Outside
// service mode transmitting is switched on whatever the record's byte says; a record too short to
// hold that byte leaves the switch alone.
void TConKorNav::BBUser(const TConMsg &msg, ByteSpan body) {
  TConHead::BBUser(msg, body);
  const ByteSpan cfg = UserCfg();
  auto byte = [&](size_t i) { return GetLE<uint8_t>(cfg, i); };
  // The record reaches its transmit byte.
  if (GetLE<uint16_t>(cfg, kCfgLengthWord) > kCfgTransmit)
    SetTransmitEnabled(CurrentGlobals->ServiceMode() ? byte(kCfgTransmit) != 0 : true);
  // Modes 4 and 5 are not overwritten by the record. For the others the order of the tests
  // decides: with 0x90 in the mode byte and 0x10 in the wired byte, all three tests would match
  // and the first gives 1.
  if (RespConMode != 4 && RespConMode != 5) {
    if (byte(kCfgRespMode) & 0x80)
      RespConMode = 1;
    else if (byte(kCfgRespWired) & 0x10)
      RespConMode = 2;
    else if (byte(kCfgRespMode) & 0x10)
      RespConMode = 3;
    else
      RespConMode = 0;
  }
  // Mode 5 lasts only until a configuration arrives; the next one then chooses the mode from its
  // bits.
  if (RespConMode == 5) RespConMode = 0;
  EightBitIds = (byte(kCfgIdBits) & 0x04) != 0;
  params_.Bytes[kornavparams::IdBits] = EightBitIds ? 8 : 4;
  BuildPingList();
}

// --- Raw blocks ---

void TConKorNav::AbortRawBlock() {
  // With the block closed, its remaining parts fail the check in ReceiveRawHSDataPart, even one
  // that has the expected number, until a part 0 opens a new block.
  rawOpen_ = false;
  rawPos_ = 0;
}

// Joins parts strictly in order. Part 0 starts a new block whatever state the previous one was in,
// and the part with the last-part bit triggers processing.
void TConKorNav::ReceiveRawHSDataPart(const TConMsg &msg) {
  if (LogRawParts && LoggerLogging()) Logger->LogRecord(msg);
  const int k = msg.Seq() & 0x7F;
  const ByteSpan body = msg.Body();
  if (k == 0) {
    // The first part shows that the reply has come, so the ping is marked as over at once, even if
    // the block is refused further down.
    std::array<uint8_t, 27> sync = CurrentGlobals->TxpdrSync();
    sync[txpdrsync::PingInProgress] = 0;
    CurrentGlobals->SetTxpdrSync(sync);
    CurrentGlobals->SetPositioningPingPending(false);
    // The first part's stamp becomes the time of the fix and of both outgoing messages; later
    // parts' stamps are not used.
    rawStamp_ = msg.Stamp();
    navDataMsg_.SetStamp(rawStamp_);
    displayMsg_.SetStamp(rawStamp_);
    expectedPart_ = 0;
    rawLength_ = GetLE<uint32_t>(body, kornavraw::BlockLength);
    rawOpen_ = true;
    rawPos_ = 0;
    // Tested before the buffer grows, so a damaged length cannot cause a huge allocation. A block
    // must at least hold its own four-byte length.
    if (rawLength_ > maxBlock_ || rawLength_ < 4) {
      ++rawRefused_;
      DebugLog("Raw Block of " + std::to_string(rawLength_) + " bytes Refused");
      AbortRawBlock();
      return;
    }
    // The buffer never shrinks, so its size says nothing about the current block; rawPos_ counts
    // the bytes that belong to it.
    if (raw_.size() < rawLength_) raw_.resize(rawLength_);
  }
  // A lost or repeated part ends the block: after 0 and 1, part 3 arrives while 2 is expected, and
  // the block is dropped.
  if (k != expectedPart_ || !rawOpen_) {
    DebugLog("Not in SEQ,  ABORTED Expect=" + std::to_string(expectedPart_) + ", Got=" + std::to_string(k));
    AbortRawBlock();
    return;
  }
  // Guards the copy below, since the buffer is only sure to hold the announced length. A block
  // that ends too short is caught later, in ProcessRawHSData.
  if (rawPos_ + body.size() > rawLength_) {
    DebugLog("Raw Block Overrun, ABORTED Length=" + std::to_string(rawLength_));
    AbortRawBlock();
    return;
  }
  std::copy(body.begin(), body.end(), raw_.begin() + std::ptrdiff_t(rawPos_));
  rawPos_ += body.size();
  ++expectedPart_;
  if (msg.Seq() & kSeqLast) {
    // Closed before processing, but rawPos_ is reset only afterwards because ProcessRawHSData
    // takes the block's length from it.
    rawOpen_ = false;
    FlushPending();
    ProcessRawHSData();
    rawPos_ = 0;
  } else if (expectedPart_ >= kMaxParts) {
    // Part 128 would read as part 0 of a new block.
    DebugLog("Raw Block of more than " + std::to_string(kMaxParts) + " parts ABORTED");
    AbortRawBlock();
  }
}

std::string TConKorNav::RawParamsText() const {
  const TKorNavParams p = rawHeader_.Params();
  const ByteSpan b(p.Bytes);
  std::vector<std::string> f = {FloatToStr(p.SoundVelocity()),
                                FloatToStr(p.Range()),
                                std::to_string(p.ListenWindow()),
                                std::to_string(int(p.TwoWay())),
                                "[Tx]",
                                "[Rx]",
                                "[RxCfg]",
                                std::to_string(p.UnitId()),
                                std::to_string(int(p.TransmitEnabled())),
                                "[Freq]",
                                std::to_string(GetLE<uint32_t>(b, 45)),
                                FloatToStr(GetLE<float>(b, 49)),
                                FloatToStr(GetLE<float>(b, 53)),
                                std::to_string(b[57]),
                                std::to_string(b[58]),
                                "[UnitsSel]",
                                std::to_string(p.ModemExtension()),
                                ".....",
                                std::to_string(rawHeader_.TimeMs()) + "msec"};
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) out += (i ? "," : "") + f[i];
  return out;
}

// Works through one joined block. An unreadable header, a reply from the wrong unit, a bad sample
// count or a short block ends it with nothing sent; past those checks a record goes out whether or
// not there is a fix.
void TConKorNav::ProcessRawHSData() {
  const uint8_t version = VersionRec[kMsgHdrLen];
  const ByteSpan block(raw_.data(), rawPos_);
  if (!ReadRawHeader(block, version, rawHeader_, rawSampleStart_)) return;
  DebugLog("RawHSData Params =" + RawParamsText());

  const TKorNavParams embedded = rawHeader_.Params();
  const uint16_t unit = embedded.UnitId();
  // Only the low byte of the pinged unit's id is compared, so 0x0112 matches a unit code of 0x12.
  // A reply from another unit is dropped here, before it can touch the status table. With no valid
  // last ping the id counts as 0.
  if (EightBitIds) {
    const uint16_t pinged = size_t(lastPinged_) < pingList_.size() ? pingList_[size_t(lastPinged_)].UnitId : 0;
    if ((pinged & 0xFF) != rawHeader_.Bytes[kornavraw::UnitCode]) return;
  }
  if (unit < UnitStatus.size()) {
    std::array<uint8_t, 4> &status = UnitStatus[unit];
    const uint8_t oldAlarm = status[1];
    std::copy_n(rawHeader_.Bytes.begin() + kornavraw::UnitStatus, 4, status.begin());
    // A change from 0 to 0x84 notifies, and so does each further block while the old value is
    // 0x84, including the one that ends the alarm. An unchanged ordinary value does not.
    if (status[1] != oldAlarm || oldAlarm == kDistressAlarm) distress_.NotifyAll();
  }

  sampleRate_ = int32_t(embedded.SampleRate());
  const uint32_t n = rawHeader_.SampleCount();
  // The upper bound keeps the eight bytes per sample, four channels of two bytes, within a signed
  // 32-bit count.
  if (n == 0 || n > uint32_t(INT32_MAX / 8)) return;
  const uint32_t extension = version >= 5 ? rawHeader_.ModemExtension() : 0;
  // The samples the header announces must be in the block.
  const uint64_t needed = uint64_t(rawSampleStart_) + 8ull * n + 2ull * extension;
  if (needed > block.size()) {
    DebugLog("RawHSData Short Block " + std::to_string(block.size()) + " < " + std::to_string(needed));
    return;
  }
  sampleCount_ = int32_t(n);
  // The processor is told the count before its sample array is filled below.
  usbl_->SetChannelSampleCount(int(n));
  const uint8_t *s = block.data() + rawSampleStart_;
  // Little-endian signed 16-bit samples scaled to -1 up to just under 1: bytes 0x00 0x40 make
  // 16384, which gives 0.5.
  auto sample = [s](size_t i) { return double(int16_t(uint16_t(s[2 * i] | (s[2 * i + 1] << 8)))) / 32768.0; };
  // The block holds one whole channel after another, not interleaved: with n = 1000, sample 5 of
  // channel 2 is at index 2005.
  for (size_t c = 0; c < 4; ++c)
    for (size_t j = 0; j < n; ++j) usbl_->Samples[j][c] = sample(c * n + j);

  // The extra modem samples continue channel 0 but lie behind all four channels, from index 4n.
  // Chan0 joins the two stretches into one run of n + extension samples.
  if (version >= 5 && extension > 0) {
    usbl_->SetSampleCount(int(n + extension));
    for (size_t j = 0; j < n; ++j) usbl_->Chan0[j] = usbl_->Samples[j][0];
    for (size_t j = 0; j < extension; ++j) usbl_->Chan0[n + j] = sample(4 * size_t(n) + j);
    if (MM_Version == tv_V1) {
      if (OnModemEvent) OnModemEvent(this);
      if (modemMode_) SendNavCommand(kornavmsg::kCmdModemReceive, TKor100PingRec{});
    } else if (MM_Version == tvV2) {
      if (OnZephModemEvent) OnZephModemEvent(this, unit);
    }
  }
  if (OnRawHsData) OnRawHsData(this, rawHeader_, block.subspan(rawSampleStart_));

  // Microseconds times samples per second over a million: a pulse of 5000 at 100000 samples per
  // second is 500 samples.
  PulseSamples = int32_t(Round(embedded.PulseLength() * double(sampleRate_) / 1e6));
  // Worked in 64 bits and clamped when stored, so odd header values cannot overflow. Offset 3000,
  // window 2048, pulse 500 and post-trigger 256 give 3000 - 1292 = 1708.
  int64_t ref = int64_t(rawHeader_.SampleOffset()) -
                (int64_t(embedded.RxWindowLen()) - PulseSamples - int64_t(embedded.PostTrigLen()));
  if (rawHeader_.SampleOffset() < 100) ref += 25000;
  RefIndex = int32_t(std::clamp<int64_t>(ref, INT32_MIN, INT32_MAX));
  const bool pinged =
      std::any_of(pingList_.begin(), pingList_.end(), [unit](const TKor100PingRec &e) { return e.UnitId == unit; });
  record_.Bytes[kornavrec::Kind] = 0;
  if (RefIndex > 0 && pinged) {
    ComputeFixFromRawData(unit, RefIndex);
    if (Logger) replayRawSeen_ = replayOneShot_ = Logger->IsReplaying();
  } else {
    NoFixRecord(unit);
  }
  // Comes after the replay flags are set, because HeadData consults them when this record returns
  // to the node.
  SendNavData();
}

void TConKorNav::NoFixRecord(uint16_t unitId) {
  // The record is about this block's unit, not the one fixed before it:
  // whoever shows it blanks and marks the right unit, and carries none of
  // the earlier fix's values under this unit's name.
  TKorNavDataRec &r = record_;
  r.Bytes.fill(0);
  r.Set<uint16_t>(kornavrec::UnitId, unitId);
  r.Set<double>(kornavrec::TimeStamp, rawStamp_);
  // The calculation gets the empty record too. Its kind 0 makes UpdateFixValid clear FixUsable,
  // and ProcessFix then zeroes the published offsets.
  calc_->NavMessage = r;
  UpdateFixValid();
  ProcessFix();
}

std::array<uint8_t, 88> TConKorNav::TransducerAttitudeAt(TDateTime time) const {
  std::array<uint8_t, 88> attitude = xdcrAttitude_;
  TCompassRec then;
  // With no ship attitude for that time, the present alignment is used unchanged.
  if (!calc_->ShipAttitudeAt(time, then)) return attitude;
  // The ship's turn since then taken off the alignment of the moment.
  const TCompassRec &now = calc_->ShipCompass;
  const MutableByteSpan a(attitude);
  // The remainder takes the short way round north: 359 degrees then and 1 now give -2, not 358, so
  // a heading of 90 becomes 88. The sum itself is not wrapped to 0..360.
  StoreLE<double>(a, 0, GetLE<double>(a, 0) + std::remainder(then.Heading - now.Heading, 360.0));
  StoreLE<double>(a, 8, GetLE<double>(a, 8) + (then.Roll - now.Roll));
  StoreLE<double>(a, 16, GetLE<double>(a, 16) + (then.Pitch - now.Pitch));
  return attitude;
}

void TConKorNav::ComputeFixFromRawData(uint16_t unitId, int32_t refIndex) {
  // Both marks are cleared first, so the early return below cannot leave the previous block's fix
  // standing as valid.
  result_.Bytes[usblres::Valid] = 0;
  record_.Bytes[kornavrec::Kind] = 0;
  if (sampleCount_ <= 0) return;
  usbl_->SetResponderRange(unitId > 0);
  // The vessel frame turned as the ship was when the block was measured,
  // not as it is now (a heading may have come in while the block's parts
  // did).
  const std::array<uint8_t, 88> now = xdcrAttitude_, attitude = TransducerAttitudeAt(rawStamp_);
  // The processor sees the turned alignment only for this one call; the present one, saved above,
  // is put back straight after.
  SetTransducerAlignment(attitude);
  result_ = usbl_->Process(sampleRate_, sampleCount_, refIndex, rawStamp_);
  SetTransducerAlignment(now);

  const double theta1 = result_.Get<double>(usblres::Baselines + usblres::blTheta);
  const double theta2 = result_.Get<double>(usblres::Baselines + usblres::BaselineSize + usblres::blTheta);
  const double theta3 = result_.Get<double>(usblres::Baselines + 2 * usblres::BaselineSize + usblres::blTheta);
  const bool valid = result_.Bytes[usblres::Valid] != 0;
  // With the filter on, a baseline angle within 0.001 of pi, or one that is NaN, rejects the fix.
  // The record is still filled in, but with kind 0.
  const bool directionsSound = !DOAFilterOn || !(NearPi(theta1) || NearPi(theta2) || NearPi(theta3) ||
                                                 std::isnan(theta1) || std::isnan(theta2) || std::isnan(theta3));
  TKorNavDataRec &r = record_;
  r.Bytes.fill(0);
  r.Set<uint16_t>(kornavrec::UnitId, unitId);
  r.Bytes[kornavrec::Kind] = valid && directionsSound ? kornavrec::kUSBLFix : 0;
  r.Set<double>(kornavrec::TimeStamp, result_.Get<double>(usblres::TimeStamp));
  std::copy_n(result_.Bytes.begin() + usblres::UnitPos, 24, r.Bytes.begin() + kornavrec::UnitPos);
  r.Set<double>(kornavrec::SlantRange, result_.Get<double>(usblres::SlantRange));
  std::copy_n(result_.Bytes.begin() + usblres::VesselPos, 24, r.Bytes.begin() + kornavrec::VesselPos);
  r.Set<float>(kornavrec::Theta2, float(theta2));
  r.Set<float>(kornavrec::Theta3, float(theta3));
  r.Set<float>(kornavrec::Theta1, float(theta1));
  const double quality = result_.Get<double>(usblres::Quality);
  const double spread = result_.Get<double>(usblres::SpreadMetres);
  r.Set<float>(kornavrec::Quality, float(quality));
  r.Set<float>(kornavrec::Spread, float(spread));
  std::copy_n(result_.Bytes.begin() + usblres::Variances, 12, r.Bytes.begin() + kornavrec::Variances);
  std::copy_n(result_.Bytes.begin() + usblres::Sigmas, 24, r.Bytes.begin() + kornavrec::Sigmas);
  // Reads the slant range back from the record, so it has to follow the line that stores it.
  r.Set<float>(kornavrec::ErrorEstimate, ErrorEstimate(spread, r.SlantRange(), quality));
  // The attitude at the time of the block is recorded, the one the fix was worked out with, not
  // the present one.
  const ByteSpan att(attitude);
  r.Set<double>(kornavrec::XdcrRoll, GetLE<double>(att, 8));
  r.Set<double>(kornavrec::XdcrPitch, GetLE<double>(att, 16));
  r.Set<double>(kornavrec::XdcrHeading, GetLE<double>(att, 0));

  // The order matters: the calculation needs the record, UpdateFixValid reads its kind from there,
  // and ProcessFix acts on FixUsable. The geographic position is added to the record afterwards
  // because it comes out of that calculation.
  calc_->NavMessage = r;
  UpdateFixValid();
  ProcessFix();
  r.Set<double>(kornavrec::Longitude, calc_->VehicleAbsFilt.Geo.Lon);
  r.Set<double>(kornavrec::Latitude, calc_->VehicleAbsFilt.Geo.Lat);
  r.Set<double>(kornavrec::Height, calc_->VehicleAbsFilt.Geo.Height);
}

void TConKorNav::UpdateFixValid() {
  // A spread of exactly 3.5 still passes; a NaN spread fails the comparison. The kind and the
  // spread come from different objects, so both must belong to the same block.
  FixUsable =
      calc_->NavMessage.Kind() == kornavrec::kUSBLFix && result_.Get<double>(usblres::SpreadMetres) <= kMaxSpread;
}

void TConKorNav::ProcessFix() {
  if (!FixUsable) {
    TrackedUnitOffset = {0, 0, 0};
    VehiclePosition = {0, 0, 0};
    return;
  }
  const double q = result_.Get<double>(usblres::Quality);
  // The filter's first three sigmas are the baseline weights scaled by quality, the fourth is the
  // spread. They are set before ProcessNavRecord so that it works with this fix's values.
  for (size_t k = 0; k < 3; ++k)
    calc_->FilterSigmas[k] =
        result_.Get<double>(usblres::Baselines + k * usblres::BaselineSize + usblres::blWeight) * q;
  calc_->FilterSigmas[3] = result_.Get<double>(usblres::SpreadMetres);
  calc_->ProcessNavRecord(calc_->NavMessage);
  // With the filter off the raw results are copied over the filtered ones, so later code can read
  // the filtered fields in either case.
  if (!LSQFilterOn) {
    calc_->VehicleAbsFilt = calc_->VehicleAbsRaw;
    calc_->HeadingSplitFilt = calc_->HeadingSplitRaw;
  }
  const TNAVCoord &v = calc_->VehicleAbsFilt;
  VehiclePosition = {v.Easting, v.Northing, v.GridHeight};
  const TNAVCoord &h = calc_->HeadingSplitFilt;
  TrackedUnitOffset = {h.Easting, h.Northing, h.GridHeight};
}

void TConKorNav::SendNavData() {
  std::copy(record_.Bytes.begin(), record_.Bytes.end(), navDataMsg_.Data() + kMsgHdrLen);
  // Only the outgoing message gets the heading-split position; record_ keeps the processor's.
  // While a log is being written or the filter is on, the message keeps that unit position as
  // well.
  if (!LSQFilterOn && !LoggerLogging()) {
    const TNAVCoord &h = calc_->HeadingSplitFilt;
    const MutableByteSpan b = navDataMsg_.MutableBytes();
    StoreLE<double>(b, kMsgHdrLen + kornavrec::UnitPos, h.Easting);
    StoreLE<double>(b, kMsgHdrLen + kornavrec::UnitPos + 8, h.Northing);
    StoreLE<double>(b, kMsgHdrLen + kornavrec::UnitPos + 16, h.GridHeight);
  }
  // Raised only for this send, so that HeadData can tell the node's own record from one made
  // elsewhere.
  sendingOwnRecord_ = true;
  SendToOwnAddress(navDataMsg_);
  sendingOwnRecord_ = false;

  TKorNavDisplayData d = TKorNavDisplayData::Default();
  const TNAVCoord &v = calc_->VehicleAbsFilt;
  // Taken from the message just filled, so the display names the same unit as the navigation
  // record.
  d.Set<uint16_t>(kornavdisplay::UnitId, GetLE<uint16_t>(navDataMsg_.Bytes(), kMsgHdrLen + kornavrec::UnitId));
  d.Set<double>(kornavdisplay::Geo, v.Geo.Lat);
  d.Set<double>(kornavdisplay::Geo + 8, v.Geo.Lon);
  d.Set<double>(kornavdisplay::Geo + 16, v.Geo.Height);
  d.Set<double>(kornavdisplay::Grid, v.Easting);
  d.Set<double>(kornavdisplay::Grid + 8, v.Northing);
  d.Set<double>(kornavdisplay::Grid + 16, v.GridHeight);
  d.Bytes[kornavdisplay::ZoneLetter] = uint8_t(v.ZoneLetter);
  d.Set<int32_t>(kornavdisplay::ZoneNumber, v.Zone);
  // These are zero when the fix is not usable, as ProcessFix has left them.
  for (size_t i = 0; i < 3; ++i) d.Set<double>(kornavdisplay::Split + 8 * i, TrackedUnitOffset[i]);
  std::copy(d.Bytes.begin(), d.Bytes.end(), displayMsg_.Data() + kMsgHdrLen);
  SendToOwnAddress(displayMsg_);
}
