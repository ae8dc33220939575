// The sonar exports: each operation once (ops::Name on a sonar), both family
// members generated from TalmiraSonarExports.inc; then the members that
// exist only with an identifier (acoustic zoom, gain boost, transfers).
#include "multibeam/ExportSupport.h"
#include "multibeam/HeadTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace talmira;

namespace ops {
namespace {

using Blocks = CQynSonar::SonarBlocks;
using Config = CQynDevice::ConfigBlocks;
// 180 divided by pi. Beam angles cross the interface in degrees while the sonar object keeps
// radians; this and the next constant convert between them.
constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;

// Reads go through EditSonar like the writes, so both reach the blocks by the same way; its result
// is whatever the function returns.
uint16_t Ping16(CQynSonar &s, size_t at) {
  return s.EditSonar([&](Blocks &b) { return b.Ping.Get16(at); });
}
// Stores a 16-bit field of the ping configuration. The 0 is a filler result that nobody reads.
// Masking and range checks belong to the callers, as the value is stored as given.
void SetPing16(CQynSonar &s, size_t at, uint16_t v) {
  s.EditSonar([&](Blocks &b) {
    b.Ping.LE16(at, v);
    return 0;
  });
}
uint8_t Ping8(CQynSonar &s, size_t at) {
  return s.EditSonar([&](Blocks &b) { return b.Ping.Get8(at); });
}
void SetPing8(CQynSonar &s, size_t at, uint8_t v) {
  s.EditSonar([&](Blocks &b) {
    b.Ping.U8(at, v);
    return 0;
  });
}
// Reads, changes and writes back within one edit, so the other flags in the word survive. With
// 0x0024 stored, switching 0x0020 off leaves 0x0004. The cast cuts off the high bits that ~ sets
// after promotion to int.
void ExtBits(CQynSonar &s, uint16_t bits, bool on) {
  s.EditSonar([&](Blocks &b) {
    const uint16_t ext = b.Ping.Get16(ping::ExtMode);
    b.Ping.LE16(ping::ExtMode, uint16_t(on ? ext | bits : ext & ~bits));
    return 0;
  });
}
// Runs f on the network and serial blocks and passes its result on by value, which is how the
// senders below get a copy of a block to send after the edit has ended.
template <class F> auto EditNet(CQynDevice &d, F f) {
  return d.EditConfig([&](Config &c) { return f(c); });
}
// Heads whose holders the sonar never feeds (imagers) report the ping
// configuration's own values.
bool HoldersFed(CQynSonar &s) { return IsProfilerType(s.HeadType()) || IsYubClassType(s.HeadType()); }

} // namespace

// --- identity -------------------------------------------------------------------

void GetDeviceName(CQynSonar &s, char *dst, int len) { s.DeviceName(dst, len); }
unsigned char GetSonarLinkVersionNumber(CQynSonar &s) { return s.DeviceByte(); }

// --- ping configuration ---------------------------------------------------------------

void SetRXAddress1(CQynSonar &s, short v) { SetPing16(s, ping::RXAddress1, uint16_t(v)); }
void SetRXAddress2(CQynSonar &s, short v) { SetPing16(s, ping::RXAddress2, uint16_t(v)); }
void SetTXAddress1(CQynSonar &s, short v) { SetPing16(s, ping::TXAddress1, uint16_t(v)); }
void SetTXAddress2(CQynSonar &s, short v) { SetPing16(s, ping::TXAddress2, uint16_t(v)); }
// The cast back to short undoes the setter's cast: -2 is stored as 0xFFFE and comes back as -2.
short GetRXAddress1(CQynSonar &s) { return short(Ping16(s, ping::RXAddress1)); }
short GetRXAddress2(CQynSonar &s) { return short(Ping16(s, ping::RXAddress2)); }
short GetTXAddress1(CQynSonar &s) { return short(Ping16(s, ping::TXAddress1)); }
short GetTXAddress2(CQynSonar &s) { return short(Ping16(s, ping::TXAddress2)); }

// Bit 15 is the run flag and bits 0 and 1 the mode: run 1 with mode 2 gives 0x8002. The whole word
// is replaced, so bits set by SetRunModeBits are lost.
void SetRunMode(CQynSonar &s, short run, short mode) {
  SetPing16(s, ping::RunMode, uint16_t((run ? 0x8000 : 0) | (mode & 3)));
}
// Splits the word the same way: 0x8002 gives run 1 and mode 2. Either pointer may be null.
void GetRunMode(CQynSonar &s, short *run, short *mode) {
  const uint16_t w = Ping16(s, ping::RunMode);
  if (run) *run = short(w >> 15);
  if (mode) *mode = short(w & 3);
}
// For bits that SetRunMode does not reach: keep is the mask of bits that stay, then bits is added.
// With 0x8002 stored, keep 3 and bits 4 give 0x0006. One edit covers the read and the write, so no
// other change falls in between.
void SetRunModeBits(CQynSonar &s, short keep, short bits) {
  s.EditSonar([&](Blocks &b) {
    b.Ping.LE16(ping::RunMode, uint16_t((b.Ping.Get16(ping::RunMode) & uint16_t(keep)) | uint16_t(bits)));
    return 0;
  });
}
// Writes the mode alone, which also clears the run flag; a host that wants to keep running uses
// SetRunMode or SetRunModeBits.
void SetPingMode(CQynSonar &s, short mode) { SetPing16(s, ping::RunMode, uint16_t(mode & 3)); }
int GetPingMode(CQynSonar &s) { return Ping16(s, ping::RunMode) & 3; }
void SetStartRange(CQynSonar &s, short v) { SetPing16(s, ping::StartRange, uint16_t(v)); }
short GetStartRange(CQynSonar &s) { return short(Ping16(s, ping::StartRange)); }
// Handed to the sonar object instead of being written into the block, and its result is returned
// to the host.
int SetEndRange(CQynSonar &s, short lines) { return s.SetRangeLines(uint16_t(lines)); }
// Heads that feed the holders answer from there, the others from the stored ping configuration.
// The getters for absorb gain, spread gain and speed of sound choose in the same way.
int GetEndRange(CQynSonar &s) { return HoldersFed(s) ? s.GetEndRange() : Ping16(s, ping::EndRange); }
void SetInterPingPeriod(CQynSonar &s, int period) {
  s.EditSonar([&](Blocks &b) {
    b.Ping.LE32(ping::InterPingPeriod, uint32_t(period));
    return 0;
  });
}
int GetInterPingPeriod(CQynSonar &s) {
  return int(s.EditSonar([](Blocks &b) { return b.Ping.Get32(ping::InterPingPeriod); }));
}
void SetTXLength(CQynSonar &s, unsigned char length) { s.SetTXLength(length); }
int GetTXLength(CQynSonar &s) { return HoldersFed(s) ? s.GetTXLength() : Ping16(s, ping::TXLength); }
void AutoTXLength(CQynSonar &s, float range) { s.AutoTXLength(range); }
void SetTXSourceLevel(CQynSonar &s, short db) { s.SetTXSourceLevel(db); }
short GetTXSourceLevel(CQynSonar &s) { return short(s.GetTXSourceLevel()); }
void SetTXAngle(CQynSonar &s, short v) { SetPing16(s, ping::TXAngle, uint16_t(v)); }
// The sonar method takes the gain first and the range second, the reverse of this signature.
void SetMainGain(CQynSonar &s, short range, short gain) { s.SetMainGainCode(gain, range); }
// The range sits in bits 14 and 15, the gain in bits 0 to 11: 0x8123 gives range 2 and gain 291.
// Bits 12 and 13 are left out of both.
void GetMainGain(CQynSonar &s, short *range, short *gain) {
  const uint16_t w = Ping16(s, ping::MainGain);
  if (range) *range = short(w >> 14);
  if (gain) *gain = short(w & 0xFFF);
}
// Despite its name, the sonar method takes units, on a scale where 665 is 100 per cent; the per
// cent exports below convert to and from it.
void SetMainGainUnits(CQynSonar &s, short units) { s.SetMainGainPercent(units); }
int GetMainGainUnits(CQynSonar &s) { return s.GetMainGainPercent(); }
// Integer division cuts off: 50 per cent is 33250 / 100, so 332 units.
void SetMainGainPerCent(CQynSonar &s, unsigned short percent) { s.SetMainGainPercent(percent * 665 / 100); }
// Cuts off a second time, so a value can come back one lower than it was set: 50 gives 332 units,
// and 33200 / 665 gives 49. The ends 0 and 100 come back exactly.
int GetMainGainPerCent(CQynSonar &s) { return s.GetMainGainPercent() * 100 / 665; }
// Keeps the low 12 bits and does not clamp: 4095 is the largest value and 4096 is stored as 0.
void SetAbsorbGain(CQynSonar &s, short v) { SetPing16(s, ping::AbsorbGain, uint16_t(v & 0xFFF)); }
int GetAbsorbGain(CQynSonar &s) { return HoldersFed(s) ? s.GetAbsorbGain() : Ping16(s, ping::AbsorbGain); }
void SetSoftGain(CQynSonar &s, int v) {
  s.EditSonar([&](Blocks &b) {
    b.Ping.LE32(ping::SoftGain, uint32_t(v));
    return 0;
  });
}
int GetSoftGain(CQynSonar &s) { return int(s.EditSonar([](Blocks &b) { return b.Ping.Get32(ping::SoftGain); })); }
// Ten bits, with no clamping: 1023 is the largest value and 1024 is stored as 0.
void SetSpreadGain(CQynSonar &s, short v) { SetPing16(s, ping::SpreadGain, uint16_t(v & 0x3FF)); }
int GetSpreadGain(CQynSonar &s) { return HoldersFed(s) ? s.GetSpreadGain() : Ping16(s, ping::SpreadGain); }
// The level fills bits 0 to 2 and the switch is bit 3: on with level 5 stores 13. The level is
// stored even when off, and a level of 8 wraps to 0.
void SetAutoGain(CQynSonar &s, short on, short level) {
  SetPing16(s, ping::AutoGain, uint16_t((level & 7) + (on ? 8 : 0)));
}
void SetSoftwareGainRamp(CQynSonar &s, unsigned char v) { SetPing8(s, ping::SoftwareGainRamp, v); }
unsigned char GetSoftwareGainRamp(CQynSonar &s) { return Ping8(s, ping::SoftwareGainRamp); }
// Keeps bit 15 and the low three bits, so a negative value passes its top bit through.
void SetFilterBank(CQynSonar &s, short v) { SetPing16(s, ping::FilterBank, uint16_t(v & 0x8007)); }
void SetShadeBank(CQynSonar &s, short v) { SetPing16(s, ping::ShadeBank, uint16_t(v & 7)); }
// Forces the speed into the transducer's own range, counted in tenths of the unit the constants
// use. With a minimum of 1400 the low limit is 14000, and a request of 13000 is stored as 14000.
// The host gets no sign of the change other than through GetSpeedOfSound.
void SetSpeedOfSound(CQynSonar &s, short speed) {
  const TransducerConstants k = s.Constants();
  const int low = int(RoundHalfEven(k.MinimumSpeed() * 10)), high = int(RoundHalfEven(k.MaximumSpeed() * 10));
  SetPing16(s, ping::SpeedOfSound, uint16_t(std::min(std::max(int(speed), low), high)));
}
// The limits are computed exactly as in SetSpeedOfSound, so a host can check a value before it
// sets one. Each pointer may be null.
void GetSpeedOfSound(CQynSonar &s, short *current, short *minimum, short *maximum) {
  const TransducerConstants k = s.Constants();
  if (current) *current = short(HoldersFed(s) ? s.GetSpeedOfSound() : Ping16(s, ping::SpeedOfSound));
  if (minimum) *minimum = short(RoundHalfEven(k.MinimumSpeed() * 10));
  if (maximum) *maximum = short(RoundHalfEven(k.MaximumSpeed() * 10));
}
// Bit 15 switches it on, and any nonzero mode becomes bit 0: on with mode 2 stores 0x8001.
void SetVelocimeterMode(CQynSonar &s, short on, short mode) {
  SetPing16(s, ping::VelocimeterMode, uint16_t((on ? 0x8000 : 0) | (mode ? 1 : 0)));
}
void SetVelocimeterGain(CQynSonar &s, short v) { SetPing16(s, ping::VelocimeterGain, uint16_t(v)); }
void SetVelocimeterTXLength(CQynSonar &s, unsigned char v) { SetPing8(s, ping::VelocimeterTXLength, v); }
void SetVelocimeterTXPeriod(CQynSonar &s, unsigned char v) { SetPing8(s, ping::VelocimeterTXPeriod, v); }
void SetVelocimeterTXMark(CQynSonar &s, unsigned char v) { SetPing8(s, ping::VelocimeterTXMark, v); }
void SetRangeCompression(CQynSonar &s, short code, short flag) { s.SetRangeCompression(code, flag != 0); }
// The code is the low four bits and the flag is bit 8, so 0x0103 gives code 3 and flag 1. Heads
// that feed the holders answer from there instead.
void GetRangeCompression(CQynSonar &s, short *code, short *flag) {
  int c = 0, f = 0;
  if (HoldersFed(s)) {
    s.GetRangeCompression(c, f);
  } else {
    const uint16_t w = Ping16(s, ping::RangeCompression);
    c = w & 0xF;
    f = (w >> 8) & 1;
  }
  if (code) *code = short(c);
  if (flag) *flag = short(f);
}
short GetRequestedCompressionFactor(CQynSonar &s) { return short(s.RequestedCompressionFactor()); }
// Eight bits without clamping: 300 is stored as 44.
void SetRLEThreshold(CQynSonar &s, short v) { SetPing16(s, ping::RLEThreshold, uint16_t(v & 0xFF)); }
void SetChannelSample(CQynSonar &s, short v) { SetPing16(s, ping::ChannelSample, uint16_t(v & 0xFF)); }
void SetPowerManagement(CQynSonar &s, unsigned char v) { SetPing8(s, ping::PowerManagement, v); }
unsigned char GetPowerManagement(CQynSonar &s) { return Ping8(s, ping::PowerManagement); }
// Replaces the whole ping block, so each earlier setting in it goes, the ExtMode flags included.
// The zoom block is separate and stays, so call this before the individual setters.
void SetPingToDefaults(CQynSonar &s) {
  s.EditSonar([](Blocks &b) {
    b.Ping = DefaultPingConfiguration();
    return 0;
  });
}
void SetStartBeam(CQynSonar &s, short b) { s.SetStartBeam(uint16_t(b)); }
void SetEndBeam(CQynSonar &s, short b) { s.SetEndBeam(uint16_t(b)); }
void SetInhibitImageData(CQynSonar &s, short v) { s.SetInhibitImageData(uint16_t(v)); }
void SetTalmiraYubQuality(CQynSonar &s, unsigned char q) { s.SetYubQuality(q); }
void AutoPingConfig(CQynSonar &s, float range, int gain, float c) { s.AutoPingConfig(range, gain, c); }
void AutoPingConfig2(CQynSonar &s, float range, int soft, float c) { s.AutoPingConfig2(range, soft, c); }
void SetHeadType(CQynSonar &s, int type) { s.SetHeadType(type); }
void SetTalmiraBeams(CQynSonar &s, short beams) { s.SetBeamCount(beams); }
// Read under the holders' lock (10 ms; 0 beams when busy): the layout may
// be changing on another thread.
int GetTalmiraBeams(CQynSonar &s, float *angles) {
  // A local copy, so the angles written and the count returned belong to the same layout even if
  // it changes meanwhile. A call with null gives the number, and the array must have room for that
  // many floats.
  const std::vector<double> a = s.BeamLayoutAngles();
  if (angles)
    for (size_t i = 0; i < a.size(); ++i) angles[i] = float(a[i]);
  return int(a.size());
}
// The angles come in degrees: 60 is passed on as about 1.047 radians.
void SetBeamSpacing(CQynSonar &s, short spacing, float start, float end) {
  s.SetBeamSpacing(spacing, start * kRadians, end * kRadians);
}
void GetBeamSpacing(CQynSonar &s, short *spacing, float *start, float *end) {
  int mode = 0;
  double a = 0, b = 0;
  // When the sonar cannot give its spacing, all three values become 0, so the host does not
  // receive a half-read mix. Zeros can therefore also mean that the read failed.
  if (!s.GetBeamSpacing(mode, a, b)) mode = 0, a = b = 0;
  if (spacing) *spacing = short(mode);
  if (start) *start = float(a * kDegrees);
  if (end) *end = float(b * kDegrees);
}
int GetTalmiraFrequency(CQynSonar &s) { return int(RoundHalfEven(s.Constants().Frequency())); }
int GetTalmiraModFrequency(CQynSonar &s) { return int(RoundHalfEven(s.Constants().ModFrequency())); }
int GetTalmiraAperture(CQynSonar &s) { return int(RoundHalfEven(s.Constants().Aperture)); }
// A constant for all heads; the sonar is looked up but not asked.
int GetRxNumChans(CQynSonar &) { return TransducerConstants::kRxNumChans; }
float GetRxIES(CQynSonar &s) { return float(s.Constants().RxIES); }
void SetInhibitChannels(CQynSonar &s, int count, const int *flags) { s.SetInhibitChannels(count, flags); }
// The array holds two values for each beam, side by side: beam i takes entries 2i and 2i + 1. The
// sonar gives the number of beams, so for 256 beams the caller must supply 512 values. Null or no
// beams leaves the gates as they were.
void SetDigitisationGates(CQynSonar &s, const unsigned short *gates) {
  if (!gates) return;
  const size_t n = s.DigitisationGateBeams();
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (size_t i = 0; i < n; ++i) pairs.emplace_back(gates[2 * i], gates[2 * i + 1]);
  if (!pairs.empty()) s.SetDigitisationGates(pairs);
}
// Sends the ping configuration that the setters have filled in: 1 when it left, 0 when not.
int SendTalmiraPingConfig(CQynSonar &s) { return s.SendPingConfiguration() ? 1 : 0; }

// --- ExtMode flags ------------------------------------------------------------------------

void SetExtModeDataType(CQynSonar &s, short v) {
  // Replaces bits 0 and 1 and leaves the rest: 0x0107 with type 2 becomes 0x0106. ExtBits cannot
  // do this, since it sets or clears its bits all together.
  s.EditSonar([&](Blocks &b) {
    b.Ping.LE16(ping::ExtMode, uint16_t((b.Ping.Get16(ping::ExtMode) & ~3) | (v & 3)));
    return 0;
  });
}
void SetExtModeDataSize(CQynSonar &s, short on) { ExtBits(s, 0x0004, on != 0); }
// Modes 1 to 3 become the two-bit field at bits 3 and 4, so mode 3 gives 0x18. Any other value
// clears the field, which makes it the way to switch the mode off.
void SetExtModeFocusMode(CQynSonar &s, short mode) {
  const uint16_t bits = mode >= 1 && mode <= 3 ? uint16_t(mode << 3) : 0;
  s.EditSonar([&](Blocks &b) {
    b.Ping.LE16(ping::ExtMode, uint16_t((b.Ping.Get16(ping::ExtMode) & ~0x18) | bits));
    return 0;
  });
}
// From here on each flag is a mask given to ExtBits, and any nonzero argument counts as on.
void SetExtModeEnableSnippetData(CQynSonar &s, short on) { ExtBits(s, 0x0020, on != 0); }
void SetExtModeInhibitPhaseDigitisation(CQynSonar &s, short on) { ExtBits(s, 0x0080, on != 0); }
void SetExtModeVelDataEnable(CQynSonar &s, short on) { ExtBits(s, 0x0100, on != 0); }
void SetExtModeOutOfWaterOverride(CQynSonar &s, short on) { ExtBits(s, 0x0200, on != 0); }
void SetExtModeVelDataEnableOnce(CQynSonar &s, short on) { ExtBits(s, 0x0400, on != 0); }
void SetExtModeInhibitChannels(CQynSonar &s, short on) { ExtBits(s, 0x4800, on != 0); }
void SetExtModeScopeEnable(CQynSonar &s, short on) { ExtBits(s, 0x1000, on != 0); }
void SetExtModeTDBFlag(CQynSonar &s, short on) { ExtBits(s, 0x2000, on != 0); }
void SetExtModeSimCQIFlag(CQynSonar &s, short on) { ExtBits(s, 0x4000, on != 0); }
void SetExtModeSimADCFlag(CQynSonar &s, short on) { ExtBits(s, 0x8000, on != 0); }

// --- network and serial-link configuration ----------------------------------------------------

void SetNetworkIFGs(CQynSonar &s, unsigned char g1, unsigned char g2) {
  EditNet(s, [&](Config &c) {
    c.Network.U8(net::IFG1, g1).U8(net::IFG2, g2);
    return 0;
  });
}
void GetNetworkIFGs(CQynSonar &s, char *g1, char *g2) {
  // Both bytes are read in one edit, so they belong to the same setting.
  const auto [a, b] = EditNet(s, [](Config &c) { return std::pair(c.Network.Get8(net::IFG1), c.Network.Get8(net::IFG2)); });
  if (g1) *g1 = char(a);
  if (g2) *g2 = char(b);
}
void SetNetworkAdvertiseGigaBit(CQynSonar &s, short v) {
  // 0 is ignored and leaves the stored value; it does not switch the setting off.
  if (v == 0) return;
  EditNet(s, [&](Config &c) {
    c.Network.U8(net::AdvertiseGigaBit, uint8_t(v & 0xFF));
    return 0;
  });
}
// The four switches are kept in an array beside the network block: which is 0 to 3, as the four
// exports below pass it. There is no range check, so a new caller must stay within that.
void RateAdaption(CQynDevice &d, int which, bool on) {
  d.EditConfig([&](Config &c) {
    c.RateAdaption[size_t(which)] = on ? 1 : 0;
    return 0;
  });
}
void SetNetworkRetriggerVDSLRateAdaption(CQynSonar &s, short on) { RateAdaption(s, 0, on != 0); }
void SetNetworkInhibitRecommendedRateAdaption(CQynSonar &s, short on) { RateAdaption(s, 1, on != 0); }
void SetNetworkEnableAllRateAdaption(CQynSonar &s, short on) { RateAdaption(s, 2, on != 0); }
void SetNetworkEnableRAMonitoring(CQynSonar &s, short on) { RateAdaption(s, 3, on != 0); }
void SetNetworkRS232BaudRate(CQynSonar &s, int baud) {
  EditNet(s, [&](Config &c) {
    c.Network.LE32(net::BaudCode, BaudCode(baud));
    return 0;
  });
}
void SetNetworkInterPacketGap(CQynSonar &s, short gap) {
  EditNet(s, [&](Config &c) {
    c.Network.LE16(net::InterPacketGap, uint16_t(gap));
    return 0;
  });
}
short GetNetworkInterPacketGap(CQynSonar &s) {
  return short(EditNet(s, [](Config &c) { return c.Network.Get16(net::InterPacketGap); }));
}
void SetNetworkRS232Routing(CQynSonar &s, short route, short flag) {
  // The route takes the low three bits and the flag is bit 8. A device whose byte is 1 gets the
  // flag in any case: route 2 with flag 0 stores 258 there and 2 elsewhere. The word is built
  // before the edit, so the device is not queried from inside it.
  const uint16_t w = uint16_t((route & 7) + ((flag || s.DeviceByte() == 1) ? 256 : 0));
  EditNet(s, [&](Config &c) {
    c.Network.LE16(net::RS232Routing, w);
    return 0;
  });
}
// Sets the rate switches, the baud code, the gap, the routing and both serial blocks. The two IFG
// bytes and the gigabit byte are not among them and keep their values. The routing of 0x0100 is
// route 0 with the flag set.
void SetNetworkConfigToDefaults(CQynSonar &s) {
  EditNet(s, [](Config &c) {
    c.RateAdaption = {};
    c.Network.LE32(net::BaudCode, kBaud9600Code).LE16(net::InterPacketGap, 0).LE16(net::RS232Routing, 0x0100).LE16(
        net::Reserved, 10000);
    // Each serial block carries its own port number, so the loop writes it together with the
    // settings.
    for (uint8_t port = 0; port < 2; ++port)
      c.Serial[port]
          .U8(serial::Port, port)
          .LE32(serial::BaudCode, kBaud9600Code)
          .U8(13, 0)
          .U8(serial::TimeStamps, 1)
          .LE16(serial::Reserved, 10000);
    return 0;
  });
}
int SendTalmiraNetworkConfig(CQynSonar &s) { return s.SendNetworkConfig() ? 1 : 0; }
void SetSerialRS232BaudRate(CQynSonar &s, short port, int baud) {
  // The port is the index into the array of two blocks, so anything else has to be turned away
  // first.
  if (port != 0 && port != 1) return;
  EditNet(s, [&](Config &c) {
    c.Serial[size_t(port)].LE32(serial::BaudCode, BaudCode(baud));
    return 0;
  });
}
void SetSerialRS232TimeStamps(CQynSonar &s, unsigned port, unsigned char flag) {
  // The parameter is unsigned, so a negative port from the host becomes a large number and this
  // one test catches it.
  if (port > 1) return;
  // Bit 0 is set when any flag bit is given or the device byte is 1: a flag of 4 stores 5, a flag
  // of 0 stores 0, or 1 on such a device.
  const uint8_t v = uint8_t(flag | ((flag || s.DeviceByte() == 1) ? 1 : 0));
  EditNet(s, [&](Config &c) {
    c.Serial[port].U8(serial::TimeStamps, v);
    return 0;
  });
}
int SendTalmiraSerialConfig(CQynSonar &s, short port) {
  if (port != 0 && port != 1) return 0;
  // The edit returns a copy of the block and the send works on that copy, outside the edit.
  return s.Send(EditNet(s, [&](Config &c) { return c.Serial[size_t(port)]; }), kKindNormal) ? 1 : 0;
}
// Starts the entry list afresh and drops what was added before. The order is this call, the
// additions, then MDIOSend; sending does not clear the list, so a second send repeats it.
void MDIOInit(CQynSonar &s) {
  EditNet(s, [](Config &c) {
    c.Mdio = DefaultMdioBlock();
    return 0;
  });
}
// Appends entries while they stay within their 2048 bytes; 0 when refused.
int MdioAppend(CQynDevice &d, std::initializer_list<uint16_t> words) {
  return d.EditConfig([&](Config &c) {
    // The count covers two bytes of its own besides the entries, so 2 means an empty list and less
    // than 2 a block that has not been set up. Six words added to an empty list give 2 + 12 = 14.
    const uint16_t count = c.Mdio.Get16(8);
    const size_t add = 2 * words.size();
    // Tested before the first write, so a group goes in whole or not at all.
    if (count < 2 || size_t(count) + add > 2 + kMdioEntryBytes) return 0;
    // The count is also the distance from the header to the first free byte, so new entries follow
    // the last ones directly.
    size_t at = kHeaderLength + count;
    for (uint16_t w : words) {
      c.Mdio.LE16(at, w);
      at += 2;
    }
    c.Mdio.LE16(8, uint16_t(count + add));
    return 1;
  });
}
// Two groups of three words, first the value and then the register in the high byte of the last
// word with 1 in the low byte: register 5 gives 1281. Both go in through one call, so a full list
// cannot take the value without its register.
int MDIOAddVDSLReg(CQynSonar &s, short value, unsigned char reg) {
  return MdioAppend(s, {83, 16, uint16_t(value), 83, 17, uint16_t(reg * 256 + 1)});
}
int MDIOAddSwitchToEthernet(CQynSonar &s) { return MdioAppend(s, {85}); }
int MDIOAddSwitchToVDSL(CQynSonar &s) { return MdioAppend(s, {86}); }
int MDIOSend(CQynSonar &s) {
  Message m = EditNet(s, [](Config &c) { return c.Mdio; });
  // The stored block has room for the full list, so the copy is cut to the part in use: a count of
  // 14 sends the header and 14 bytes. The cap keeps a count that is too large from stretching the
  // message past the entry area.
  m.Resize(kHeaderLength + std::min<size_t>(m.Get16(8), 2 + kMdioEntryBytes));
  return s.Send(m, kKindNormal) ? 1 : 0;
}
void SetVDSLSetting(CQynSonar &s, short profile) {
  // Values outside 0 to 3 are ignored without any sign to the host.
  if (profile >= 0 && profile <= 3) s.SelectVdslProfile(profile);
}
// This switch is choice 0 and the next one choice 1. Both are gathered into one byte when the
// configuration is sent.
void SetOfflineConfigVelConfig(CQynSonar &s, unsigned char on) { s.SetOfflineChoice(0, on != 0); }
void SetOfflineConfigVGAPowerUp(CQynSonar &s, unsigned char on) { s.SetOfflineChoice(1, on != 0); }
int SendTalmiraOfflineConfig(CQynSonar &s) {
  // Fetched before the edit, then written into the stored block and copied out within one edit, so
  // the message sent and the block kept agree.
  const uint8_t flags = s.OfflineFlags();
  const Message m = EditNet(s, [&](Config &c) {
    c.Offline.U8(8, flags);
    return c.Offline;
  });
  return s.Send(m, kKindNormal) ? 1 : 0;
}
void SetSurveyNetworkEnable(CQynSonar &s, short mode) { s.SetSurveyMode(uint16_t(mode)); }
void GetAltSonarIPAddress(CQynSonar &s, char *a0, char *a1, char *a2, char *a3, char *m0, char *m1, char *m2,
                          char *m3) {
  // Address and mask are copied first, then handed out byte by byte; a null pointer skips its
  // byte.
  const Ipv4 a = s.AltAddress(), m = s.AltMask();
  char *out[8] = {a0, a1, a2, a3, m0, m1, m2, m3};
  for (int i = 0; i < 8; ++i)
    if (out[i]) *out[i] = char(i < 4 ? a[size_t(i)] : m[size_t(i - 4)]);
}
int SetAltSonarIPAddress(CQynSonar &s, unsigned char a0, unsigned char a1, unsigned char a2, unsigned char a3,
                         unsigned char m0, unsigned char m1, unsigned char m2) {
  // As for hubs, the fourth mask byte is not asked for and goes out as 0. This tells the sonar its
  // address; UseAltSonarIPAddress sets the one kept on this side.
  return SendCommand(s, MakeAlternativeAddress(PackedAddress(a0, a1, a2, a3), PackedAddress(m0, m1, m2, 0), 0));
}
void UseAltSonarIPAddress(CQynSonar &s, unsigned char a0, unsigned char a1, unsigned char a2, unsigned char a3,
                          unsigned char m0, unsigned char m1, unsigned char m2, unsigned char m3) {
  s.UseAltAddress(Ipv4{a0, a1, a2, a3}, Ipv4{m0, m1, m2, m3});
}
void TxToAltIPAddress(CQynSonar &s, short on) { s.SetTxToAlt(on != 0); }

// --- commands ---------------------------------------------------------------------------------

int SendTalmiraStayAlive(CQynSonar &s) { return SendCommand(s, MakeStayAlive()); }
int RebootSonar(CQynSonar &s) { return SendCommand(s, MakeReboot(1)); }
int RebootIntoBootloader(CQynSonar &s) { return SendCommand(s, MakeReboot(9)); }
int InhibitSonarReboot(CQynSonar &s) { return SendProductionCommand(s, MakeReboot(2), kKindNormal, "inhibit reboot"); }
int CommandPOST(CQynSonar &s) { return SendProductionCommand(s, MakePowerOnSelfTest(), kKindNormal, "power-on self test"); }
int CommandProductionTest(CQynSonar &s, int a, int b, unsigned char flag) {
  // The message kind depends on the sonar, through KindOf, where the hub export uses the normal
  // kind. The abort and the result request do the same, so the three travel alike.
  return SendProductionCommand(s, MakeProductionTest(uint32_t(a), uint32_t(b), flag != 0),
                           s.KindOf(kProductionTest), "production test");
}
int AbortProductionTest(CQynSonar &s) {
  return SendProductionCommand(s, MakeAbortProductionTest(), s.KindOf(kAbortProductionTest), "abort production test");
}
int RequestTestResult(CQynSonar &s) {
  return SendProductionCommand(s, MakeTestResultRequest(), s.KindOf(kTestResultRequest), "test result request");
}
int RequestRetry(CQynSonar &s, short type, short first, short count) {
  const int mode = Net().SoftwareMode.load();
  // Types 0 to 2 are accepted, and only while the software mode is 1 to 5. Otherwise nothing is
  // sent and the answer is 0.
  if (type < 0 || type > 2 || mode < 1 || mode > 5) return 0;
  return SendCommand(s, MakeRetryRequest(uint16_t(type), uint16_t(first), uint16_t(count)));
}
int SendResetMaxTempsCommand(CQynSonar &s) { return SendCommand(s, MakeResetMaxTemps()); }
int RequestDiagnosticInfo(CQynSonar &s) { return s.SendDiagnosticRequest() ? 1 : 0; }
int SendGPIOReadCommand(CQynSonar &s) { return SendCommand(s, MakeInputRead()); }
int SendTxDriveGPICommand(CQynSonar &s, short v) { return SendCommand(s, MakeTransmitDriveInput(uint16_t(v))); }
// Packs one word: bit 0 is the value, bits 1 and 2 the output number, bit 3 the flag. Value 1 on
// output 2 with the flag gives 1 + 4 + 8 = 13. An output outside 1 to 3 leaves its bits 0, and the
// command is still sent.
int SendGPOWriteCommand(CQynSonar &s, short value, short output, short flag) {
  const uint16_t out = output >= 1 && output <= 3 ? uint16_t(output << 1) : 0;
  return SendCommand(s, MakeOutputWrite(uint16_t((value & 1) | out | (flag ? 8 : 0))));
}
int SendSACPhaseFilterCoefficients(CQynSonar &s, unsigned char v) { return SendCommand(s, MakePhaseFilterCoefficients(v)); }
int ProgramSonarID(CQynSonar &s, short newId, int flag) {
  // The flag is inverted on the way: 0 from the host sends 1, anything else sends 0. The hub
  // export has no such argument and sends 1.
  return SendProductionCommand(s, MakeProgramDeviceId(uint16_t(newId), flag == 0 ? 1 : 0), kKindNormal,
                           "program identifier " + std::to_string(uint16_t(newId)));
}
int ProgramVelocimeterCoeffs(CQynSonar &s, int a, int b) {
  return SendProductionCommand(s, MakeVelocimeterCoefficients(uint32_t(a), uint32_t(b)), kKindNormal,
                           "velocimeter coefficients");
}

// --- serial relay and host ports --------------------------------------------------------------

int SendRS232(CQynSonar &s, int length, const char *data) { return s.QueueRelay(0, data, length); }
// The second argument picks the direction, true for transmit and false for receive; both ask about
// relay port 0.
int GetRS232TXRetryCount(CQynSonar &s) { return s.RelayRetryCount(0, true); }
int GetRS232RXRetryCount(CQynSonar &s) { return s.RelayRetryCount(0, false); }
int InitComPort(CQynSonar &s, int comNumber, int baud, short raw, short forward, int port) {
  // Only exactly 1 switches raw or forward on; other nonzero values count as off, unlike most
  // flags here. The port moves from last place to first.
  return s.OpenRelayPort(port, comNumber, baud, raw == 1, forward == 1);
}
int WriteToComPort(CQynSonar &s, const void *data, short length, unsigned port) {
  // -1 marks a bad port. The type is unsigned, so negative ports end here as well, and the cast
  // below is then in range.
  if (port > 1) return -1;
  return s.WriteRelayPort(int(port), data, length);
}

// --- flash --------------------------------------------------------------------------------------

int ReadFromFlash(CQynSonar &s, int address) { return SendCommand(s, MakeTransferReadRequest(uint32_t(address))); }
int ReadFlashInfoBlock(CQynSonar &s, short block) { return SendCommand(s, MakeFlashInfoRead(uint16_t(block))); }
int WriteToFlash(CQynSonar &s, int address, short flag, const void *block) {
  // The block must hold 1024 bytes, and the address is rounded down to a block. 1 means sent, not
  // that the flash has taken it.
  return s.WriteFlashBlock(uint32_t(address), flag != 0, static_cast<const uint8_t *>(block)) ? 1 : 0;
}
int AbortFPGAProgramming(CQynSonar &s) {
  // Outside production mode nothing is touched. Otherwise 1 says that the abort was asked for, and
  // the end itself is reported by the transfer thread.
  if (!ProductionMode()) return 0;
  s.AbortTransfer();
  return 1;
}

// --- calibration and modifiers ---------------------------------------------------------------------

std::string Text300(const char *t) { return t ? std::string(t, strnlen(t, 300)) : std::string(); }
// Text300 reads at most 300 characters of each text and turns null into an empty string, so the
// host's buffers are not needed after the call and a long text is cut.
void InitCalibrationValues(CQynSonar &s, unsigned char value, const char *tx, const char *rx) {
  s.Modifiers().SetCalibration(value != 0, Text300(tx), Text300(rx));
}
int CalculateModifiers(CQynSonar &s) {
  // Reduces the result code to built or not built; the reason for a failure does not reach the
  // host.
  return s.Modifiers().CalculateModifiers() == CTalmiraModifiers::kBuilt ? 1 : 0;
}
int ProgramModifiers(CQynSonar &s) {
  if (!ProductionMode()) return 0;
  // Logged before the start, so the log shows the attempt even when programming is refused and 0
  // comes back.
  Net().Log("modifier programming on device " + std::to_string(s.Id()));
  return s.ProgramModifiers() ? 1 : 0;
}
int AbortModifierProgramming(CQynSonar &s) {
  if (!ProductionMode()) return 0;
  s.AbortModifierProgramming();
  return 1;
}
// The mode is tested first, so outside production mode the check does not run and 0 does not mean
// that the modifiers are bad.
int CheckModifiers(CQynSonar &s) { return ProductionMode() && s.CheckModifiers() ? 1 : 0; }
int WriteModifiersToFile(CQynSonar &s, const char *file) {
  // A null name gives the same code as a file that does not open, so the host has one case to
  // handle.
  return file ? s.Modifiers().WriteModifiersToFile(file) : CTalmiraModifiers::kFileNotOpened;
}
int ReadModifiersFromFile(CQynSonar &s, const char *file) {
  return file ? s.Modifiers().ReadModifiersFromFile(file) : CTalmiraModifiers::kFileNotOpened;
}

} // namespace ops

// The list that follows names each operation once, and this definition turns each entry into two
// exports: QYN_ on the first sonar and QYNX_ on the one with the given identifier. It must stand
// below the ops functions, since the generated bodies call them.
#define TALMIRA_PAIR TALMIRA_DEFINE_PAIR
#include "multibeam/TalmiraSonarExports.inc"
#undef TALMIRA_PAIR

// --- members with an identifier only ------------------------------------------------------------

namespace {

// The same lookup as for the pairs: an unknown identifier creates its sonar, and a failure gives
// the fallback.
template <class R, class FB, class F> R ByIdOnly(short id, FB fallback, F f) noexcept {
  return OnSonar<R>(id, fallback, f);
}

} // namespace

// Switches bit 12 of the transmit length word and keeps the length beside it: 0x0014 becomes
// 0x1014 and back. Outside production mode the call does nothing.
TALMIRA_API void QYNX_SetMultiBeamTransmitOverride(short id, unsigned char on) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) {
    if (Net().SoftwareMode.load() != CTalmiraNetwork::kModeProd) return;
    s.EditSonar([&](CQynSonar::SonarBlocks &b) {
      const uint16_t tx = b.Ping.Get16(ping::TXLength);
      b.Ping.LE16(ping::TXLength, uint16_t(on ? tx | 0x1000 : tx & ~0x1000));
      return 0;
    });
  });
}

TALMIRA_API int QYNX_GetMultiBeamTransmitOverride(short id) {
  return ByIdOnly<int>(id, 0, [&](CQynSonar &s) {
    // 0 is also the answer outside production mode, whatever the stored bit says.
    if (Net().SoftwareMode.load() != CTalmiraNetwork::kModeProd) return 0;
    return (s.EditSonar([](CQynSonar::SonarBlocks &b) { return b.Ping.Get16(ping::TXLength); }) >> 12) & 1;
  });
}

// Acoustic zoom: the second argument is ignored.
#define TALMIRA_ZOOM_FIELD(NAME, FIELD)                                                                                \
  TALMIRA_API void QYNX_SetAcousticZoom##NAME(short id, short, short value) {                                         \
    ByIdOnly<void>(id, 0, [&](CQynSonar &s) {                                                                         \
      s.EditSonar([&](CQynSonar::SonarBlocks &b) {                                                                    \
        b.Zoom.LE16(zoom::FIELD, uint16_t(value));                                                                   \
        return 0;                                                                                                      \
      });                                                                                                              \
    });                                                                                                                \
  }                                                                                                                    \
  TALMIRA_API void QYNX_GetAcousticZoom##NAME(short id, short, short *value) {                                        \
    ByIdOnly<void>(id, 0, [&](CQynSonar &s) {                                                                         \
      const uint16_t v = s.EditSonar([](CQynSonar::SonarBlocks &b) { return b.Zoom.Get16(zoom::FIELD); });           \
      if (value) *value = short(v);                                                                                    \
    });                                                                                                                \
  }
// Each use makes a setter and a getter for one 16-bit field of the zoom block. The setter stores
// the value unchecked and the getter accepts a null pointer.
TALMIRA_ZOOM_FIELD(StartRange, StartRange)
TALMIRA_ZOOM_FIELD(EndRange, EndRange)
TALMIRA_ZOOM_FIELD(StartBeam, StartBeam)
TALMIRA_ZOOM_FIELD(EndBeam, EndBeam)
TALMIRA_ZOOM_FIELD(Magnification, Magnification)
#undef TALMIRA_ZOOM_FIELD

TALMIRA_API void QYNX_SetAcousticZoomActive(short id, short, unsigned char on) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) {
    s.EditSonar([&](CQynSonar::SonarBlocks &b) {
      b.Zoom.LE16(zoom::Active, on);
      // The state is kept twice, in the block that is sent and as a plain switch. Both are set in
      // one edit so that they cannot disagree.
      b.ZoomActive = on != 0;
      return 0;
    });
  });
}

TALMIRA_API void QYNX_GetAcousticZoomActive(short id, short, char *on) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) {
    const bool active = s.EditSonar([](CQynSonar::SonarBlocks &b) { return b.Zoom.Get16(zoom::Active) != 0; });
    if (on) *on = active ? 1 : 0;
  });
}

TALMIRA_API void QYNX_SetAcousticZoomXYPos(short id, short, short x, short y) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) {
    s.EditSonar([&](CQynSonar::SonarBlocks &b) {
      // Both coordinates go in with one edit, so a reader cannot meet a new x with an old y; the
      // getter below reads them as a pair for the same reason.
      b.Zoom.LE16(zoom::XPos, uint16_t(x)).LE16(zoom::YPos, uint16_t(y));
      return 0;
    });
  });
}

TALMIRA_API void QYNX_GetAcousticZoomXYPos(short id, short, short *x, short *y) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) {
    const auto [px, py] = s.EditSonar(
        [](CQynSonar::SonarBlocks &b) { return std::pair(b.Zoom.Get16(zoom::XPos), b.Zoom.Get16(zoom::YPos)); });
    if (x) *x = short(px);
    if (y) *y = short(py);
  });
}

TALMIRA_API void QYNX_SetAcousticZoomRangeCompression(short id, short, short factor, short flag) {
  // Left to the sonar object, which receives a factor, while the getter below returns the code
  // stored in the block.
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) { s.SetZoomRangeCompression(factor, flag != 0); });
}

// The zoom configuration's own code and flag.
TALMIRA_API void QYNX_GetAcousticZoomRangeCompression(short id, short, short *code, short *flag) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) {
    // Laid out as in the ping configuration: 0x0105 gives code 5 and flag 1.
    const uint16_t w = s.EditSonar([](CQynSonar::SonarBlocks &b) { return b.Zoom.Get16(zoom::RangeCompression); });
    if (code) *code = short(w & 0xF);
    if (flag) *flag = short((w >> 8) & 1);
  });
}

TALMIRA_API void QYNX_SetAcousticZoomRLEThreshold(short id, short, short value) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) {
    s.EditSonar([&](CQynSonar::SonarBlocks &b) {
      // Eight bits, as for the ping threshold: 300 is stored as 44.
      b.Zoom.LE16(zoom::RLEThreshold, uint16_t(value & 0xFF));
      return 0;
    });
  });
}

TALMIRA_API int QYNX_SendTalmiraAcousticZoomConfig(short id, short) {
  return ByIdOnly<int>(id, 0, [&](CQynSonar &s) { return s.SendZoomConfiguration() ? 1 : 0; });
}

// Gain boost and rescale.
TALMIRA_API void QYNX_SetGainBoostParams(short id, short minimum, short first, short second) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) { s.GainCoefficient()->SetGainBoost(minimum, first, second); });
}

TALMIRA_API void QYNX_GetGainBoostParams(short id, short *minimum, short *first, short *second) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) {
    IGainCoefficient *g = s.GainCoefficient();
    if (minimum) *minimum = g->GetGainBoostMinimum();
    if (first) *first = g->GetGainBoostFirst();
    if (second) *second = g->GetGainBoostSecond();
  });
}

TALMIRA_API void QYNX_SetGainClamp(short id, short db) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) { s.GainCoefficient()->SetGainClamp(db); });
}

TALMIRA_API void QYNX_GetGainClamp(short id, short *db) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) {
    // The cast is unchecked, so it relies on the sonar's gain object being a GainCoefficients. A
    // sonar given another implementation of the interface would need this line changed.
    if (db) *db = static_cast<GainCoefficients *>(s.GainCoefficient())->GetGainClamp();
  });
}

TALMIRA_API void QYNX_PreviewGainBoost(short id, short minimum, short first, short second, float range, short percent,
                                       short *out1, short *out2) {
  // The order of arguments differs: the range comes first in the sonar's method and fourth here.
  ByIdOnly<void>(id, 0,
                 [&](CQynSonar &s) { s.PreviewGainBoost(range, minimum, first, second, percent, out1, out2); });
}

TALMIRA_API void QYNX_SetPercentGain(short id, short percent) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) { s.SetPercentGain(uint16_t(percent)); });
}

TALMIRA_API void QYNX_GetPercentGain(short id, short *percent) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) {
    // For other heads the caller's variable is left as it was, so the host should set it
    // beforehand to notice that no value came.
    if (percent && IsYubClassType(s.HeadType())) *percent = short(s.GetPercentGain());
  });
}

TALMIRA_API void QYNX_GetBMGRescaleCurve(short id, unsigned char *curve) {
  ByIdOnly<void>(id, 0, [&](CQynSonar &s) {
    // The curve is likewise left untouched on heads outside the Yub class.
    if (curve && IsYubClassType(s.HeadType())) s.GetBmgRescaleCurve(curve);
  });
}

// Addressing and transfers.
TALMIRA_API int QYNX_SetAltSonarIPAddressWithFlag(short id, int address, int mask, int flag) {
  // Takes address and mask already packed, first byte in bits 24 to 31, so the bytes 1, 2, 3, 4
  // are passed as 0x01020304. Unlike the paired export it can send the last mask byte and a flag
  // other than 0.
  return ByIdOnly<int>(id, 0, [&](CQynSonar &s) {
    return SendCommand(s, MakeAlternativeAddress(uint32_t(address), uint32_t(mask), uint32_t(flag)));
  });
}

TALMIRA_API int QYNX_BroadCastFlashLed(short id) {
  // Sent with the Yub message kind rather than the normal one that SendCommand uses by default.
  return ByIdOnly<int>(id, 0, [&](CQynSonar &s) { return SendCommand(s, MakeBroadcastFlashLed(), kKindYub); });
}

TALMIRA_API int QYNX_SendRS232Ex(short id, int length, const char *data, int port) {
  // The paired SendRS232 with a choice of port: 0 or 1 is queued, anything else returns 0.
  return ByIdOnly<int>(id, 0, [&](CQynSonar &s) { return port == 0 || port == 1 ? s.QueueRelay(port, data, length) : 0; });
}

TALMIRA_API int QYNX_ReadConfiguration(short id, void *buffer, int length, int *done) {
  // Holds the calling thread until the read ends, which can take many waits. A stop waits for this
  // call to return, and it is the closing flag that makes the waits inside end early.
  return ByIdOnly<int>(id, 0, [&](CQynSonar &s) { return s.ReadConfiguration(static_cast<uint8_t *>(buffer), length, done); });
}

TALMIRA_API int QYNX_WriteConfiguration(short id, const void *buffer, int length, int *done) {
  return ByIdOnly<int>(id, 0, [&](CQynSonar &s) {
    // Blocks in the same way. The number in done is worth reading on failure too, as it tells how
    // far the write came.
    return s.WriteConfiguration(static_cast<const uint8_t *>(buffer), length, done);
  });
}

TALMIRA_API int QYNX_ProgramFPGA(short id, const char *file, const char *tag, int type) {
  // Does not wait for the programming: after the image is loaded the work goes on in the transfer
  // thread, and the progress handler tells the outcome. The file name and tag are used only during
  // this call.
  return ByIdOnly<int>(id, 0, [&](CQynSonar &s) { return s.ProgramFpga(file, tag, type); });
}
