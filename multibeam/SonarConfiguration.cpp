// The configuration rules of a sonar's head type: range lines and their
// compression, transmit length, the main gain code and its percent scale,
// automatic configurations, source level, beam count and spacing, the VDSL
// link profiles, and the values the sonar reports back.
#include "multibeam/QynSonar.h"
#include "multibeam/TalmiraNetwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace talmira;

namespace {

// The link profiles of the sonar's modem.
struct VdslProfileRow {
  int Mode;
  double R1, R2;
  int M[4];
  int Q1, Q2;
};
// Indexed by the profile number, 0 to 3. SelectVdslProfile scales R1 and R2 by 1024 / 67.5, M by
// 1024, and Mode, Q1 and Q2 by 256.
constexpr VdslProfileRow kVdslProfiles[4] = {
    {3, 50, 20, {10, 10, 10, 10}, 10, 10},
    {3, 45, 15, {12, 12, 12, 12}, 22, 22},
    {3, 45, 15, {14, 14, 14, 14}, 32, 32},
    {2, 45, 15, {14, 14, 14, 14}, 32, 32},
};

} // namespace

void CQynSonar::SetHeadType(int type) {
  // Setting the same type again does nothing, so the gain limits and the layout reset below apply
  // only on a real change.
  if (type == HeadType()) return;
  CQynDevice::SetHeadType(type);
  // A result of 0 means the type has no minimum of its own, and the earlier one stays.
  if (const uint16_t lines = MinimumRangeLinesFor(type)) MinimumRangeLines_.store(lines);
  if (IsYubClass(type))
    EditSonar([](SonarBlocks &b) {
      // Brings gains left from another head type into range: a spread gain of 0 becomes 10 and one
      // of 80 becomes 50.
      b.Ping.LE16(ping::SpreadGain, std::clamp<uint16_t>(b.Ping.Get16(ping::SpreadGain), 10, 50));
      b.Ping.LE16(ping::AbsorbGain, std::clamp<uint16_t>(b.Ping.Get16(ping::AbsorbGain), 70, 200));
      return 0;
    });
  Modifiers_.SetHeadType(type);
  // Read after Modifiers_ has the new type, so that the layouts are reset with the constants of
  // the new head.
  const TransducerConstants k = Modifiers_.Constants();
  HolderLock lock(Otf_.Mutex); // a change of head type waits for the holders
  Otf_.HeadType = type;
  Otf_.ResetLayouts(k.HalfAperture(), TransducerConstants::kBeams, k.ModFrequency(), type);
}

uint16_t CQynSonar::RangeLinesOf(double range, double c) const {
  const double fs = Modifiers_.Constants().ModFrequency();
  // A line is the distance sound covers there and back in one sample, c / 2 / fs. With c 1500 and
  // fs 30000 it is 0.025, so a range of 50 gives 2000 lines. The added 0.5 rounds to the nearest
  // line. c must not be zero.
  const double n = std::floor(range / ((c / 2) / fs) + 0.5);
  return uint16_t(std::clamp(n, 0.0, 65535.0));
}

// Sets the end range and returns the cap that the extended mode allows, not the value stored. In
// two software modes the compression is first chosen from the line count; in the others it stays
// as it was.
uint16_t CQynSonar::SetRangeLines(uint16_t n) {
  const int mode = Network().SoftwareMode.load();
  uint16_t end = std::max(n, MinimumRangeLines());
  if (mode == CTalmiraNetwork::kModeDrosnaC) {
    // The code rises with the count: 1499 lines give 0, 1500 give 1, 3000 give 2, 6000 give 3 and
    // 12000 give 4.
    SetRangeCompression(n < 1500 ? 0 : n < 3000 ? 1 : n <= 5999 ? 2 : n <= 11999 ? 3 : 4, false);
    if (n > 23999) end = 24000;
  } else if (mode == CTalmiraNetwork::kModeYubC) {
    // The limits are one, two and four times the line count of the current quality, with code 3
    // above them.
    const uint32_t e = kLineCountTable[YubQuality()];
    SetRangeCompression(n < e ? 0 : n < 2 * e ? 1 : n < 4 * e ? 2 : 3, false);
  }
  return EditSonar([&](SonarBlocks &b) {
    const uint16_t ext = b.Ping.Get16(ping::ExtMode);
    uint16_t cap;
    // The low two bits choose the cap, and bit 2 doubles it only when both are zero.
    // AutoRangeConfig clears them and sets bit 2, so its cap is 20000.
    switch (ext & 3) {
    case 0: cap = (ext & 4) ? 20000 : 10000; break;
    case 3: cap = 8000; break;
    default: cap = 5000; break;
    }
    b.Ping.LE16(ping::EndRange, n > cap ? cap : end);
    return cap;
  });
}

void CQynSonar::SetRangeCompression(int code, bool flag) {
  // Codes outside 1 to 4 mean no compression code, 0.
  const int c = code >= 1 && code <= 4 ? code : 0;
  RequestedFactor_.store(CompressionFactor(c));
  EditSonar([&](SonarBlocks &b) {
    // The flag is bit 8 above the code, so code 2 with the flag is 258; GetRangeCompression splits
    // the word the same way.
    b.Ping.LE16(ping::RangeCompression, uint16_t(c + (flag ? 256 : 0)));
    return 0;
  });
}

// Takes a factor, unlike SetRangeCompression, which takes a code.
void CQynSonar::SetZoomRangeCompression(int factor, bool flag) {
  EditSonar([&](SonarBlocks &b) {
    b.Zoom.LE16(zoom::RangeCompression, uint16_t(CompressionCodeOfFactor(factor) + (flag ? 256 : 0)));
    return 0;
  });
}

// Picks a transmit length from the range, the compression factor or the end range, depending on
// the head type. The range lines and compression must be set before. A type that matches no branch
// keeps length 0, which makes SetTXLength switch the transmit settings off.
void CQynSonar::AutoTXLength(double r) {
  const int type = HeadType();
  const int factor = RequestedCompressionFactor();
  int length = 0;
  if (IsImagerType(type)) {
    // Rises in straight pieces that meet at 10, 50 and 100. A range of 30 gives 4 + 14 = 18, and
    // 75 gives 32 + 48 = 80.
    if (r < 10)
      length = 4;
    else if (r < 50)
      length = 4 + int(std::trunc((r - 10) / 40 * 28));
    else if (r < 100)
      length = 32 + int(std::trunc((r - 50) / 50 * 96));
    else
      length = 128;
  } else if (IsProfilerType(type)) {
    // Factor 4 gives 64; factors of 8 and more give 128.
    length = std::min(factor * 16, 128);
  } else if (IsYubImagerType(type)) {
    if (factor > 1) {
      length = std::min(factor * 16, 128);
    } else {
      const int end = EditSonar([](SonarBlocks &b) { return int(b.Ping.Get16(ping::EndRange)); });
      // The length is 16 at the full line count of the quality and in proportion otherwise, so
      // half the lines give 8.
      length = end * 16 / kLineCountTable[YubQuality()];
      if (length < 5) length = 4;
      // The length is passed on as one byte, so it must not exceed 255.
      length = std::min(length, 255);
    }
    // Positive means that the range chooses the attenuation. It also stands when the lock cannot
    // be had.
    int16_t s = 1;
    {
      HolderLock lock = TakeHolders(Otf_.Mutex);
      if (lock.owns_lock()) s = Otf_.GainRequested.SourceLevel;
    }
    int db;
    // A level of 0 or below fixes the attenuation: -12 gives 12 dB, and a value not listed gives
    // 0. Otherwise a shorter range gets more, so 12 gives 6 dB and 5 gives 24 dB.
    if (s <= 0)
      db = s == -6 ? 6 : s == -12 ? 12 : s == -18 ? 18 : s == -24 ? 24 : 0;
    else
      db = r > 14 ? 0 : r > 10 ? 6 : r > 7.2 ? 12 : r > 5.1 ? 18 : 24;
    // Each 6 dB sets one more of four bits: 12 dB gives 3, stored as 0x0300.
    const uint16_t steps = db == 0 ? 0 : db == 6 ? 1 : db == 12 ? 3 : db == 18 ? 7 : 15;
    // The attenuation steps are bits 8-11; the transmit override (bit 12)
    // stays as the production call left it.
    EditSonar([&](SonarBlocks &b) {
      b.Ping.LE16(ping::TXLength, uint16_t((b.Ping.Get16(ping::TXLength) & ~0x0F00) | (steps << 8)));
      return 0;
    });
    Gc_->SetAttenuation(db);
  }
  // Comes after the attenuation edit, because for a Yub-class head SetTXLength keeps the high byte
  // it finds.
  SetTXLength(uint8_t(length));
}

// Stores the length and the source level code together. Length 0, or status bit 1 or 2 outside
// kModeProd, sets both to zero but keeps the high byte of a Yub-class head.
void CQynSonar::SetTXLength(uint8_t length) {
  const bool yub = IsYubClass(HeadType());
  const bool inhibited =
      Network().SoftwareMode.load() != CTalmiraNetwork::kModeProd && (StatusWord() & 0x6) != 0;
  EditSonar([&](SonarBlocks &b) {
    const uint16_t keep = yub ? uint16_t(b.Ping.Get16(ping::TXLength) & 0xFF00) : 0;
    if (length == 0 || inhibited) {
      b.Ping.U8(ping::SourceLevelCode, 0).LE16(ping::TXLength, keep);
    } else {
      b.Ping.U8(ping::SourceLevelCode, 29).LE16(ping::TXLength, uint16_t(keep | length));
    }
    // These follow the requested length alone, not the inhibit.
    b.Ping.U8(ping::VelocimeterTXPeriod, length ? 30 : 0).U8(ping::VelocimeterTXMark, length ? 17 : 0);
    return 0;
  });
}

double CQynSonar::AutoRangeConfig(double r, double c, bool clearAbsorbGain) {
  // The limited range is also the return value, so a caller goes on with the range that was really
  // set.
  r = std::min(r, 150.0);
  // Shorter ranges get higher filter numbers: 27 gives 3, and 50 or more gives 0.
  const int filter = r < 10 ? 7 : r < 15 ? 6 : r < 20 ? 5 : r < 25 ? 4 : r < 30 ? 3 : r < 40 ? 2 : r < 50 ? 1 : 0;
  EditSonar([&](SonarBlocks &b) {
    // The speed of sound is stored in tenths, so 1500 becomes 15000. In ExtMode the mask clears
    // bits 0, 1, 3, 4 and 13 and bit 2 is then set; the top bit of FilterBank is kept.
    b.Ping.LE16(ping::ShadeBank, 1)
        .LE16(ping::ExtMode, uint16_t((b.Ping.Get16(ping::ExtMode) & 0xDFE4) | 4))
        .LE16(ping::StartRange, 0)
        .LE16(ping::FilterBank, uint16_t((b.Ping.Get16(ping::FilterBank) & 0x8000) | filter))
        .LE16(ping::SpeedOfSound, uint16_t(std::clamp(std::trunc(c * 10), 0.0, 65535.0)));
    if (clearAbsorbGain) b.Ping.LE16(ping::AbsorbGain, 0);
    return 0;
  });
  // Runs after the edit above, since the cap depends on ExtMode, and before AutoTXLength, which
  // may read the end range and compression set here.
  SetRangeLines(RangeLinesOf(r, c));
  AutoTXLength(r);
  return r;
}

// A Yub-class head gets its main and spread gains zeroed and g as a percent gain. Other heads get
// a spread gain computed from g and a fixed main gain code.
void CQynSonar::AutoPingConfig(double r, int g, double c) {
  r = AutoRangeConfig(r, c, true);
  if (IsYubClass(HeadType())) {
    EditSonar([](SonarBlocks &b) {
      b.Ping.LE16(ping::MainGain, 0).LE16(ping::SpreadGain, 0).LE32(ping::SoftGain, 255).U8(ping::SoftwareGainRamp, 0);
      b.Ping.LE16(ping::ExtMode, uint16_t(b.Ping.Get16(ping::ExtMode) | 0x200));
      return 0;
    });
    SetPercentGain(uint16_t(std::clamp(g, 0, 65535)));
    return;
  }
  const double x = g;
  // For g = 50 the terms are 25 - 141.5 + 329.635 = 213.135, stored as 213.
  const double spread = std::trunc(0.0002 * x * x * x - 0.0566 * x * x + 6.5927 * x);
  EditSonar([&](SonarBlocks &b) {
    b.Ping.LE16(ping::SpreadGain, uint16_t(int32_t(spread)));
    return 0;
  });
  // Code 1000 is the bottom of the percent scale, so here only the type bits depend on the range.
  SetMainGainCode(1000, r < 5 ? 2 : 3);
  EditSonar([](SonarBlocks &b) {
    b.Ping.LE16(ping::ExtMode, uint16_t(b.Ping.Get16(ping::ExtMode) | 0x200))
        .LE32(ping::SoftGain, 7680)
        .U8(ping::SoftwareGainRamp, 18);
    return 0;
  });
}

// Keeps the absorb gain, unlike AutoPingConfig, and takes v directly as the soft gain. The main
// gain word is cleared without passing through SetMainGainCode, so no gain in dB is handed to Gc_.
void CQynSonar::AutoPingConfig2(double r, int v, double c) {
  AutoRangeConfig(r, c, false);
  EditSonar([&](SonarBlocks &b) {
    b.Ping.LE16(ping::ExtMode, uint16_t(b.Ping.Get16(ping::ExtMode) | 0x200))
        .LE32(ping::SoftGain, uint32_t(v))
        .U8(ping::SoftwareGainRamp, 0)
        .LE16(ping::MainGain, 0);
    return 0;
  });
}

void CQynSonar::SetMainGainCode(int a, int t) {
  // The code fills bits 0 to 11 and the type bits 14 and 15: code 1000 with type 3 gives 0xC3E8.
  const uint16_t word = uint16_t((a & 0xFFF) | ((t & 3) << 14));
  const uint16_t before = EditSonar([&](SonarBlocks &b) {
    const uint16_t old = b.Ping.Get16(ping::MainGain);
    b.Ping.LE16(ping::MainGain, word);
    return old;
  });
  if (!IsYubClass(HeadType()) || Network().SoftwareMode.load() != CTalmiraNetwork::kModeProd) return;
  // Bits 12 and 13 are left out of the comparison because the new word never has them set.
  if ((before & 0xCFFF) == word) return;
  const double d = a & 0xFFF;
  // Each type step adds 5.5 dB to the curve below, which turns the code into dB.
  const double offset = (t & 3) == 1 ? 5.5 : (t & 3) == 2 ? 11 : (t & 3) == 3 ? 16.5 : 0;
  const double db = -3.24209225e-19 * std::pow(d, 6) + 3.70457701e-15 * std::pow(d, 5) -
                    1.5679171e-11 * std::pow(d, 4) + 2.85180404e-8 * std::pow(d, 3) - 1.48535538e-5 * d * d +
                    0.0018670589 * d + 6.5332319 + offset;
  Gc_->SetMainGainDb(db);
  GainUpdateFromCode_.store(true);
  WakeProcessing();
}

// Values above 665 are taken as 665, the top of the scale.
void CQynSonar::SetMainGainPercent(int p) {
  p = std::clamp(p, 80, 665);
  int type = 0, q = p;
  // Each type stands for 55 on the scale, so the upper part reuses the top of the code range. 500
  // becomes type 1 with q 445, and 665 becomes type 3 with q 500.
  if (p >= 610) {
    type = 3;
    q = p - 165;
  } else if (p >= 555) {
    type = 2;
    q = p - 110;
  } else if (p >= 500) {
    type = 1;
    q = p - 55;
  }
  // Maps 80 to 500 onto codes 1000 to 3700. For q 445 this is 365 * 2700 / 420 = 2346, giving code
  // 3346.
  SetMainGainCode((q - 80) * 2700 / 420 + 1000, type);
}

int CQynSonar::GetMainGainPercent() {
  const uint16_t word = EditSonar([](SonarBlocks &b) { return b.Ping.Get16(ping::MainGain); });
  static constexpr int kBase[4] = {0, 55, 110, 165};
  const int base = kBase[word >> 14];
  const int code = word & 0xFFF;
  if (code <= 1000) return base + 80;
  // Both directions cut off fractions, so a value may come back one lower: 500 is stored as type 1
  // with code 3346 and read as 55 + 80 + 364 = 499.
  return base + 80 + (code * 420 - 420000) / 2700;
}

void CQynSonar::SetTXSourceLevel(int16_t s) {
  HolderLock lock = TakeHolders(Otf_.Mutex);
  // Without the lock the request is dropped, and an unchanged level does not wake the processing.
  if (!lock.owns_lock() || s == Otf_.GainRequested.SourceLevel) return;
  // AutoTXLength reads this level: 0 or below fixes the attenuation, while a positive one leaves
  // it to the range.
  Otf_.GainRequested.SourceLevel = s;
  Otf_.GainRequested.UpdateSourceLevelCode();
  Otf_.GainRequested.Changed = true;
  WakeProcessing();
}

int CQynSonar::GetTXSourceLevel() {
  HolderLock lock = TakeHolders(Otf_.Mutex);
  if (!lock.owns_lock()) return 1;
  // Negative levels come back as unsigned 16-bit values, so -6 reads as 65530.
  return uint16_t(Otf_.ReportedGain().SourceLevel);
}

void CQynSonar::SetPercentGain(uint16_t p) {
  if (!IsYubClass(HeadType())) return;
  Gc_->SetPercentGain(p);
  HolderLock lock = TakeHolders(Bmg_.Mutex);
  // Gc_ gets the value each time, but the change flag is set only for a new percentage.
  if (lock.owns_lock() && Bmg_.PercentGain != p) {
    Bmg_.PercentGain = p;
    Bmg_.Changed = true;
  }
}

uint16_t CQynSonar::GetPercentGain() {
  HolderLock lock = TakeHolders(Bmg_.Mutex);
  // 0 can also mean that the lock was not obtained.
  return lock.owns_lock() ? Bmg_.PercentGain : 0;
}

bool CQynSonar::GetBmgRescaleCurve(uint8_t *out) {
  HolderLock lock = TakeHolders(Bmg_.Mutex);
  if (!lock.owns_lock()) return false;
  // Until a curve is stored, one is made from the current percentage.
  const Message curve = Bmg_.Curve.Empty() ? CBMGRescaleMutex::CurveMessage(Bmg_.PercentGain) : Bmg_.Curve;
  // The curve starts at byte 9 of the message; out must have room for 256 bytes.
  std::memcpy(out, curve.Data() + 9, 256);
  return true;
}

void CQynSonar::PreviewGainBoost(double range, int16_t a, int16_t g1, int16_t g2, int16_t p, int16_t *o1,
                                 int16_t *o2) {
  const double c = EditSonar([](SonarBlocks &b) { return b.Ping.Get16(ping::SpeedOfSound) / 10.0; });
  // A speed of 0 would divide by zero in RangeLinesOf, so it counts as no lines and the length
  // becomes 4.
  const int n = c > 0 ? RangeLinesOf(range, c) : 0;
  const int e = kLineCountTable[YubQuality()];
  // In proportion to the line count and never above 16: half the lines give 8.
  int length = n >= e ? 16 : n * 16 / e;
  if (length <= 4) length = 4;
  Gc_->PreviewGainBoost(a, g1, g2, length, p, o1, o2);
}

void CQynSonar::SetInhibitChannels(int count, const int *flags) {
  std::vector<bool> selected;
  // At most 126 channels are taken. Null flags give an empty selection, which is still sent.
  for (int i = 0; flags && i < count && i < 126; ++i) selected.push_back(flags[i] != 0);
  Send(MakeChannelMask(selected), kKindNormal);
}

void CQynSonar::SelectVdslProfile(int p) {
  const int state = DeviceState();
  // In these two states the profile already chosen is not written again. Passing -1 repeats the
  // stored profile.
  if ((state == 4 || state == 2) && p == VdslProfile_.load()) return;
  if (p != -1) {
    if (p < 0 || p > 3) return;
    VdslProfile_.store(p);
  }
  const VdslProfileRow &row = kVdslProfiles[VdslProfile_.load()];
  // An R1 of 50 gives 758, or 0x02F6, which the writes below split into its high and low bytes.
  const auto h1 = uint16_t(std::trunc(row.R1 * 1024 / 67.5)), h2 = uint16_t(std::trunc(row.R2 * 1024 / 67.5));
  // Each value sits in the upper byte with 1 in the lower: the 0xF6 of 0x02F6 becomes 246 * 256 +
  // 1 = 62977.
  const std::pair<uint16_t, int> writes[] = {
      {0x5B11, row.M[0] * 1024 + 1},       {0x5B12, row.M[1] * 1024 + 1},       {0x5B13, row.M[2] * 1024 + 1},
      {0x5B14, row.M[3] * 1024 + 1},       {0x5B19, (h1 & 0xFF00) + 1},         {0x5B1A, (h1 & 0xFF) * 256 + 1},
      {0x5B1B, (h2 & 0xFF00) + 1},         {0x5B1C, (h2 & 0xFF) * 256 + 1},     {0x5B2F, row.Q1 * 256 + 1},
      {0x5B30, row.Q2 * 256 + 1},          {0x5B10, row.Mode * 256 + 1},
  };
  // The byte count counts itself and every operation word; the message is
  // the header and the counted bytes.
  std::vector<uint16_t> ops = {86};
  for (const auto &[reg, data] : writes)
    for (uint16_t w : {uint16_t(83), uint16_t(16), reg, uint16_t(83), uint16_t(17), uint16_t(data)}) ops.push_back(w);
  // Eleven writes of six words and the leading word make 67 words, so the count is 2 + 134 = 136.
  const uint16_t count = uint16_t(2 + 2 * ops.size());
  const Message m = EditConfig([&](ConfigBlocks &c) {
    c.Mdio = MakeMessage(kMdio, kMdioBlockLength);
    c.Mdio.LE16(8, count);
    for (size_t i = 0; i < ops.size(); ++i) c.Mdio.LE16(10 + 2 * i, ops[i]);
    Message copy = c.Mdio;
    // The stored block keeps its full length; only the copy to be sent is cut.
    copy.Resize(kHeaderLength + count);
    return copy;
  });
  Send(m, kKindNormal);
}

void CQynSonar::SetBeamCount(int beams) {
  if (!HasBeamTable(HeadType()) || beams < 1) return;
  HolderLock lock = TakeHolders(Otf_.Mutex);
  if (!lock.owns_lock()) return;
  Otf_.Requested.BeamCount = beams;
  // The layout is recomputed before it is marked as changed, all under one lock.
  Otf_.Requested.Recompute(Otf_.HeadType);
  Otf_.Requested.Changed = true;
  BeamTableMarked_.store(true);
}

void CQynSonar::SetBeamSpacing(int mode, double x, double y) {
  const double h = Modifiers_.Constants().HalfAperture();
  // The two angles may come in either order and are limited to the aperture: 70 and -70 with h 60
  // give -60 and 60.
  const double start = std::max(-h, std::min(h, std::min(x, y)));
  const double end = std::max(-h, std::min(h, std::max(x, y)));
  HolderLock lock = TakeHolders(Otf_.Mutex);
  if (!lock.owns_lock()) return;
  CTalmiraModifierVars &l = Otf_.Requested;
  // An identical request ends here, sparing a recomputation and a new beam table.
  if (mode == l.Spacing && start == l.Start && end == l.End) return;
  l.Spacing = int16_t(mode);
  l.Start = start;
  l.End = end;
  l.Recompute(Otf_.HeadType);
  l.Changed = true;
  if (HasBeamTable(Otf_.HeadType)) BeamTableMarked_.store(true);
  WakeProcessing();
}

std::vector<double> CQynSonar::BeamLayoutAngles() {
  HolderLock lock = TakeHolders(Otf_.Mutex);
  if (!lock.owns_lock()) return {};
  // Returned as a copy, so it stays valid after the lock is released.
  return Otf_.ReportedLayout().Angles;
}

bool CQynSonar::GetBeamSpacing(int &mode, double &start, double &end) {
  HolderLock lock = TakeHolders(Otf_.Mutex);
  // On failure the caller's variables are left untouched.
  if (!lock.owns_lock()) return false;
  const CTalmiraModifierVars &l = Otf_.ReportedLayout();
  mode = l.Spacing;
  start = l.Start;
  end = l.End;
  return true;
}

// Reads whichever field the caller names. The result is also 0 when the lock is not obtained.
uint16_t CQynSonar::ReportedGain(uint16_t CTalmiraGainVars::*field) {
  HolderLock lock = TakeHolders(Otf_.Mutex);
  return lock.owns_lock() ? Otf_.ReportedGain().*field : 0;
}

uint16_t CQynSonar::GetEndRange() {
  return IsYubClass(HeadType()) ? Gc_->GetEndRange() : ReportedGain(&CTalmiraGainVars::EndRange);
}

uint16_t CQynSonar::GetAbsorbGain() {
  return IsYubClass(HeadType()) ? Gc_->GetAbsorbGain() : ReportedGain(&CTalmiraGainVars::AbsorbGain);
}

uint16_t CQynSonar::GetSpreadGain() {
  return IsYubClass(HeadType()) ? Gc_->GetSpreadGain() : ReportedGain(&CTalmiraGainVars::SpreadGain);
}

uint16_t CQynSonar::GetSpeedOfSound() {
  // In tenths, as AutoRangeConfig stores it.
  return IsYubClass(HeadType()) ? Gc_->GetSpeedOfSound10() : ReportedGain(&CTalmiraGainVars::SoundSpeed10);
}

uint16_t CQynSonar::GetTXLength() {
  // For a Yub-class head this is the whole requested word, with the attenuation steps in bits 8 to
  // 11 above the length byte.
  if (IsYubClass(HeadType())) return EditSonar([](SonarBlocks &b) { return b.Ping.Get16(ping::TXLength); });
  return ReportedGain(&CTalmiraGainVars::TXLength);
}

bool CQynSonar::GetRangeCompression(int &code, int &flag) {
  code = flag = 0;
  HolderLock lock = TakeHolders(Otf_.Mutex);
  if (!lock.owns_lock()) return false;
  const uint16_t w = Otf_.ReportedGain().RangeCompression;
  code = w & 0xF;
  flag = (w >> 8) & 1;
  return true;
}

size_t CQynSonar::DigitisationGateBeams() {
  HolderLock lock = TakeHolders(Otf_.Mutex);
  if (!lock.owns_lock()) return 0;
  // The same limit of 256 that SetDigitisationGates puts on its list.
  return std::min<size_t>(Otf_.ReportedLayout().Angles.size(), 256);
}

void CQynSonar::SetDigitisationGates(const std::vector<std::pair<uint16_t, uint16_t>> &gates) {
  const std::vector<std::pair<uint16_t, uint16_t>> used(gates.begin(), gates.begin() + long(std::min<size_t>(gates.size(), 256)));
  {
    std::unique_lock<TimedRecursiveMutex> lock(GatesLock_, std::defer_lock);
    // If the lock is not free in time, nothing is stored or sent.
    if (!lock.try_lock_for(kListWait)) return;
    const Message m = EditSonar([&](SonarBlocks &b) {
      b.Gates = MakeDigitisationGates(used);
      b.GatesId = Id();
      return b.Gates;
    });
    // Sent with GatesLock_ still held, so calls from two threads send their gates in the order
    // they stored them.
    Send(m, kKindNormal);
  }
  // An empty list is still sent above, but the first start and last end keep their old values.
  if (used.empty()) return;
  uint16_t first = used[0].first, last = used[0].second;
  // Finds the span of all gates, which need not be sorted: 100 to 200 and 50 to 150 give 50 to
  // 200.
  for (const auto &[s, e] : used) {
    first = std::min(first, s);
    last = std::max(last, e);
  }
  HolderLock lock = TakeHolders(Otf_.Mutex);
  if (!lock.owns_lock()) return;
  Otf_.GainRequested.FirstGateStart = first;
  Otf_.GainRequested.LastGateEnd = last;
  // Called after both limits are stored, so that it works with the new span.
  Otf_.GainRequested.UpdateSourceLevelCode();
}
