/*
 * Computes the receive beamforming coefficients of a sonar and packs them into the byte images
 * meant for it. A build goes from the head's constants to focus zones, from each zone to
 * coefficients per beam and channel, and from these to an image: one flash block per speed of
 * sound, or a single transfer block with delay records added. The flash set can also be written to
 * a file and read back in place of a build. Lock_ is held through a whole build, so getters and
 * setters wait for it; only the cancel and abort flags, which need no lock, reach a running build.
 */
#include "multibeam/TalmiraModifiers.h"

#include "multibeam/GainHolders.h"
#include "multibeam/HeadTypes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace talmira;

namespace {

constexpr int kChannels = TransducerConstants::kRxNumChans;

// A 32-bit word of two 16-bit halves as the sonar reads it: each half most
// significant byte first, the lower half first.
void PutHalves(std::vector<uint8_t> &out, size_t at, uint16_t upper, uint16_t lower) {
  // An upper half of 0x1234 with a lower half of 0xABCD is stored as AB CD 12 34. Nothing grows
  // here: out must already hold at + 4 bytes.
  out[at] = uint8_t(lower >> 8);
  out[at + 1] = uint8_t(lower);
  out[at + 2] = uint8_t(upper >> 8);
  out[at + 3] = uint8_t(upper);
}

bool ReadFile(const std::string &path, std::string &text) {
  // Binary mode keeps each byte as it is, which modifier files need, since their data bytes may
  // themselves be line ends.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// Numbers of a calibration file, read whatever the host's locale.
class NumberReader {
public:
  // Only pointers into the string are kept, so the string must outlive the reader and stay
  // unchanged.
  explicit NumberReader(const std::string &t) : P_(t.data()), End_(t.data() + t.size()) {}
  bool Number(double &v) {
    while (P_ < End_ && (*P_ == ' ' || *P_ == '\t' || *P_ == '\r' || *P_ == '\n')) ++P_;
    // from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over first.
    if (P_ < End_ && *P_ == '+') ++P_;
    const auto r = std::from_chars(P_, End_, v);
    if (r.ec != std::errc()) return false;
    P_ = r.ptr;
    return true;
  }
  bool Char(char c) {
    if (P_ < End_ && *P_ == c) {
      ++P_;
      return true;
    }
    return false;
  }

private:
  const char *P_, *End_;
};

} // namespace

CTalmiraModifiers::CTalmiraModifiers() { TransducerConstants::ForHeadType(0, Constants_); }

TransducerConstants CTalmiraModifiers::Constants() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return Constants_;
}

void CTalmiraModifiers::SetHeadType(int headType) {
  std::lock_guard<std::mutex> lock(Lock_);
  HeadType_ = headType;
  TransducerConstants::ForHeadType(headType, Constants_);
  // The old blocks stay in Blocks_ until the next build or read clears them; this flag alone says
  // that they no longer belong to the head.
  Loaded_ = false;
}

// Only the names are stored. The files are opened by the next build, so a missing one shows up as
// that build's result, and a set already loaded stays as it is.
void CTalmiraModifiers::SetCalibration(bool on, const std::string &tx, const std::string &rx) {
  std::lock_guard<std::mutex> lock(Lock_);
  CalibrationOn_ = on;
  TransmitterFile_ = tx;
  ReceiverFile_ = rx;
}

bool CTalmiraModifiers::Loaded() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return Loaded_;
}

std::vector<CTalmiraFlashBlock> CTalmiraModifiers::Blocks() const {
  std::lock_guard<std::mutex> lock(Lock_);
  std::vector<CTalmiraFlashBlock> out;
  out.reserve(Blocks_.size());
  for (const auto &b : Blocks_) {
    if (b.Data.empty()) break;
    out.push_back(b);
  }
  return out;
}

// Walks outwards in range and opens a zone each time the rounded phase r changes. The phase falls
// as the range grows, so r counts down, from at most zoneLimit towards 1. Count stays 0 when no
// range qualifies, which the builds report as kNoZones.
CTalmiraModifiers::Zones CTalmiraModifiers::FocusZones(const TransducerConstants &k) {
  Zones z;
  const int zoneLimit = std::min(k.ZoneCount(), kMaxZones);
  const double l = (kChannels - 1) * k.RxIES;
  const double dr = (1500.0 / k.ModFrequency()) / 2.0;
  // The number of range steps dr that fit into the aperture squared over the wavelength; the walk
  // below goes to twice that.
  const long candidates = long(std::trunc(l * l / (1500.0 / k.Frequency()) / dr));
  const double f = l / 2;
  long lastR = -1;
  for (long j = 0; j < 2 * candidates && z.Count < zoneLimit; ++j) {
    // The middle of step j is used, so g is never 0, where the logarithm below has no value.
    const double g = dr / 2 + dr * double(j);
    const double h = std::sqrt(f * f + g * g);
    // The mean phase, in radians, by which the path to an element exceeds the straight range g,
    // taken over half the aperture f. The inner bracket is the closed integral of sqrt(p * p + g *
    // g) - g for p from 0 to f, and 750 * 2 * f combines the speed 1500 with the division by f.
    const double e = k.Frequency() * 2 * M_PI *
                     ((f / 2 * h + std::log(f + h) * g * g / 2 - f * g - g * g / 2 * std::log(g)) / 750.0) / (2 * f);
    // One zone covers 0.28 radians of this phase: a phase of 1.0 gives 3.57 and so r = 4.
    const long r = long(RoundHalfEven(e / 0.28));
    // An r above the limit is too close to get a zone of its own; an r of 0 is so far out that the
    // curvature no longer counts.
    if (r == 0 || r > zoneLimit) continue;
    if (r != lastR) {
      z.Starts[size_t(z.Count)] = uint32_t(j);
      z.Ranges[size_t(z.Count)] = g;
      ++z.Count;
      lastR = r;
    }
  }
  // The last zone reaches to the far end, so it is focused at a range where the wave front is
  // practically flat.
  if (z.Count > 0) z.Ranges[size_t(z.Count - 1)] = 1e9;
  return z;
}

// For each channel and beam, takes the path from the focus point at range x to the element, turns
// its excess over x into a phase, and stores sine and cosine as 15-bit numbers. With a calibration
// given, its Beam needs an entry per angle and its Channel one per channel.
CTalmiraModifiers::ZoneCoefficients CTalmiraModifiers::Coefficients(const TransducerConstants &k, double x,
                                                                    const std::vector<double> &angles, double c,
                                                                    const Calibration *cal, bool transferForm) {
  const int beams = int(angles.size());
  ZoneCoefficients out;
  out.Real.assign(size_t(beams) * kChannels, 0);
  out.Imag.assign(size_t(beams) * kChannels, 0);
  const double lambda = c / k.Frequency();
  const double step = c / (2 * k.ModFrequency());
  std::vector<long> delaySteps(static_cast<size_t>(beams));
  for (int i = 0; i < kChannels; ++i) {
    // Element positions are centred on the array: four channels would lie at -1.5, -0.5, 0.5 and
    // 1.5 spacings.
    const double p = (i - (kChannels - 1) / 2.0) * k.RxIES;
    const double a = cal ? cal->Channel[size_t(i)].first : 1.0;
    const double b = cal ? cal->Channel[size_t(i)].second : 0.0;
    const bool upperChannel = i >= kChannels / 2;
    for (int j = 0; j < beams; ++j) {
      const double th = angles[size_t(j)];
      const double t = cal ? cal->Beam[size_t(j)] : 1.0;
      const double xs = x * std::sin(th) - p, xc = x * std::cos(th);
      const double dist = std::sqrt(xs * xs + xc * xc);
      const double phi = (dist - x) * 2 * M_PI / lambda;
      // The pair (a, b) scales and turns the phase of the channel, and t scales the beam. Without
      // calibration a = 1 and b = 0, which leaves the plain sine here and the plain cosine below.
      const double re = std::trunc((a * std::sin(phi) - b * std::cos(phi)) * 16383.0 * t);
      const double im = std::trunc((b * std::sin(phi) + a * std::cos(phi)) * 16383.0 * t);
      const size_t at = size_t(j) * kChannels + size_t(i);
      // The value goes through a signed integer so that the mask keeps the low 15 bits of its
      // two's complement: -1 becomes 0x7FFF and 16383 stays 0x3FFF. Bit 15 is left clear for the
      // marks set below.
      out.Real[at] = uint16_t(int32_t(re) & 0x7FFF);
      out.Imag[at] = uint16_t(int32_t(im) & 0x7FFF);
      delaySteps[size_t(j)] = long(std::trunc(std::fabs(x - dist) / step));
    }
    // Delay-step marks: walking out from the middle beams, each beam where
    // the delay step changes to an odd value.
    const int mid = beams / 2;
    auto mark = [&](int j) {
      const size_t at = size_t(j) * kChannels + size_t(i);
      out.Imag[at] |= 0x8000;
      // The real part is marked as well when beam and channel lie in opposite halves. A transfer
      // layout may have any angles, so there the sign of the angle decides the half and not the
      // beam's index.
      const bool upperBeam = transferForm ? angles[size_t(j)] >= 0 : j >= mid;
      if (upperBeam != upperChannel) out.Real[at] |= 0x8000;
    };
    if (beams > 0) {
      // Each beam is compared with its neighbour nearer the middle. Going outwards from a middle
      // beam at step 4, steps 4, 5, 6, 7 mark the beams at 5 and 7. The two middle beams get no
      // mark; their delays are given in Delay1 and Delay2.
      for (int j = mid - 2, prev = mid - 1; j >= 0; prev = j--)
        if (delaySteps[size_t(j)] != delaySteps[size_t(prev)] && (delaySteps[size_t(j)] & 1)) mark(j);
      for (int j = mid + 1, prev = mid; j < beams; prev = j++)
        if (delaySteps[size_t(j)] != delaySteps[size_t(prev)] && (delaySteps[size_t(j)] & 1)) mark(j);
      const int sign = upperChannel ? 1 : -1;
      // Half the delay step, rounded up at a half and negative for the lower channels: step 5
      // gives 3 or -3, step 4 gives 2 or -2.
      if (mid >= 1) out.Delay1[size_t(i)] = int8_t(sign * long(std::trunc(delaySteps[size_t(mid - 1)] / 2.0 + 0.5)));
      if (mid < beams) out.Delay2[size_t(i)] = int8_t(sign * long(std::trunc(delaySteps[size_t(mid)] / 2.0 + 0.5)));
    }
  }
  return out;
}

// Lays out a table of zone ends, then for each zone and beam all real parts followed by all
// imaginary parts. It needs one entry of coefficients per zone, each filled for kBeams beams.
std::vector<uint8_t> CTalmiraModifiers::FlashImage(const TransducerConstants &k, const Zones &zones,
                                                   const std::vector<ZoneCoefficients> &coefficients) {
  const int beams = TransducerConstants::kBeams;
  std::vector<uint8_t> image(TransducerConstants::FlashImageLength(zones.Count), 0);
  for (int z = 0; z < zones.Count; ++z) {
    // A zone's entry holds the start of the next zone, that is, where it ends itself; the last
    // zone gets 0xFFFF and so has no end.
    const uint16_t next = z + 1 < zones.Count ? uint16_t(zones.Starts[size_t(z + 1)]) : 0xFFFF;
    PutHalves(image, size_t(4 * z), next, 0);
  }
  (void)k;
  // The coefficients start after a table of fixed size, one word per channel count, however few
  // zones are used.
  size_t at = size_t(kChannels) * 4;
  for (int z = 0; z < zones.Count; ++z) {
    const ZoneCoefficients &zc = coefficients[size_t(z)];
    for (int n = 0; n < beams; ++n) {
      // Both halves run from the middle outwards: eight beams would be written in the order 3, 2,
      // 1, 0, 4, 5, 6, 7.
      const int j = n < beams / 2 ? beams / 2 - 1 - n : n;
      const size_t base = size_t(j) * kChannels;
      // A word carries two neighbouring channels, the even one in the upper half, so the odd one
      // comes first in the bytes.
      for (int kk = 0; kk < kChannels / 2; ++kk, at += 4)
        PutHalves(image, at, zc.Real[base + 2 * size_t(kk)], zc.Real[base + 2 * size_t(kk) + 1]);
      for (int kk = 0; kk < kChannels / 2; ++kk, at += 4)
        PutHalves(image, at, zc.Imag[base + 2 * size_t(kk)], zc.Imag[base + 2 * size_t(kk) + 1]);
    }
  }
  return image;
}

CTalmiraModifiers::BuildResult CTalmiraModifiers::ReadCalibration(const std::string &tx, const std::string &rx,
                                                                  Calibration &out) {
  std::string txText, rxText;
  if (!ReadFile(tx, txText)) return kTransmitterFileMissing;
  if (!ReadFile(rx, rxText)) return kReceiverFileMissing;
  return ParseCalibration(txText, rxText, out);
}

CTalmiraModifiers::BuildResult CTalmiraModifiers::ParseCalibration(const std::string &txText,
                                                                   const std::string &rxText, Calibration &out) {
  out.Beam.assign(TransducerConstants::kBeams, 1.0);
  {
    NumberReader r(txText);
    for (auto &v : out.Beam)
      if (!r.Number(v)) return kTransmitterFileShort;
  }
  out.Channel.assign(kChannels, {1.0, 0.0});
  NumberReader r(rxText);
  // The comma must follow the first number directly, while blanks and line ends may stand before
  // either number: "1.5, 0.2" is read and "1.5 ,0.2" is refused.
  for (auto &[a, b] : out.Channel)
    if (!r.Number(a) || !r.Char(',') || !r.Number(b)) return kReceiverFileShort;
  return kBuilt;
}

CTalmiraModifiers::BuildResult CTalmiraModifiers::CalculateModifiers(const std::atomic<bool> *abort) {
  std::lock_guard<std::mutex> lock(Lock_);
  return BuildLocked(abort);
}

void CTalmiraModifiers::ClearBlocksLocked() {
  for (auto &b : Blocks_) {
    b.Data.clear();
    b.Data.shrink_to_fit();
    b.Address = 0x800000;
  }
}

// Each speed step computes every zone's coefficients for every beam and
// channel: a set takes seconds. The build looks at its stop between zones,
// so that a closing sonar (and whoever waits for it: a stop, a deletion)
// waits for one zone, not the set.
CTalmiraModifiers::BuildResult CTalmiraModifiers::BuildLocked(const std::atomic<bool> *abort) {
  if (Stopped(abort)) return kCancelled;
  Calibration cal;
  if (CalibrationOn_) {
    const BuildResult r = ReadCalibration(TransmitterFile_, ReceiverFile_, cal);
    // A calibration failure, like a head without zones below, returns before the blocks are
    // cleared, so an earlier set stays usable.
    if (r != kBuilt) return r;
  }
  const TransducerConstants k = Constants_;
  const Zones zones = FocusZones(k);
  if (zones.Count == 0) return kNoZones;
  const double half = k.HalfAperture();
  const std::vector<double> angles = BeamAngles(-1, -half, half, TransducerConstants::kBeams, HeadType_);
  const int steps = std::min(k.SpeedSteps(), kMaxBlocks);
  ClearBlocksLocked();
  Loaded_ = false;
  for (int s = 0; s < steps; ++s) {
    // Speeds rise by 3.2 from the minimum: step 10 lies 32 above it.
    const double speed = k.MinimumSpeed() + 3.2 * s;
    std::vector<ZoneCoefficients> coefficients;
    for (int z = 0; z < zones.Count; ++z) {
      if (Stopped(abort)) {
        // Blocks of the speeds already finished go too, so that no partial set is left behind.
        ClearBlocksLocked();
        return kCancelled;
      }
      coefficients.push_back(
          Coefficients(k, zones.Ranges[size_t(z)], angles, speed, CalibrationOn_ ? &cal : nullptr, false));
    }
    Blocks_[size_t(s)].Address = uint32_t(s) * k.SectionSize + k.FirstFlashAddress;
    Blocks_[size_t(s)].Data = FlashImage(k, zones, coefficients);
  }
  Loaded_ = true;
  return kBuilt;
}

CTalmiraModifiers::BuildResult CTalmiraModifiers::BuildTransferBlock(const std::vector<double> &angles, double c) {
  std::lock_guard<std::mutex> lock(Lock_);
  // Cleared before anything can fail: after a failed build TransferLength is 0 and an older layout
  // cannot be sent by mistake.
  TransferBlock_.clear();
  if (Stopped(nullptr)) return kCancelled;
  Calibration cal;
  if (CalibrationOn_) {
    const BuildResult r = ReadCalibration(TransmitterFile_, ReceiverFile_, cal);
    if (r != kBuilt) return r;
  }
  // FlashImage and the calibration both count on exactly kBeams beams, so another number is
  // refused before any coefficient is computed.
  if (angles.size() != size_t(TransducerConstants::kBeams)) return kLayoutNotSupported;
  const TransducerConstants k = Constants_;
  const Zones zones = FocusZones(k);
  if (zones.Count == 0) return kNoZones;
  std::vector<ZoneCoefficients> coefficients;
  for (int z = 0; z < zones.Count; ++z) {
    if (Stopped(nullptr)) return kCancelled;
    coefficients.push_back(Coefficients(k, zones.Ranges[size_t(z)], angles, c, CalibrationOn_ ? &cal : nullptr, true));
  }
  std::vector<uint8_t> image = FlashImage(k, zones, coefficients);
  // The coefficients must end before the delay records begin, and the records must fit into the
  // rest: 0x2000 bytes at 256 per zone hold 32 zones, which is kMaxZones.
  if (image.size() > kDelayRecordsOffset || kDelayRecordsOffset + 256u * uint32_t(zones.Count) > kTransferBlockSize)
    return kLayoutNotSupported;
  image.resize(kTransferBlockSize, 0);
  for (int z = 0; z < zones.Count; ++z) {
    size_t at = kDelayRecordsOffset + 256u * size_t(z);
    for (const auto *table : {&coefficients[size_t(z)].Delay1, &coefficients[size_t(z)].Delay2})
      for (int kk = 0; kk < 32; ++kk, at += 4) {
        // Each of the two tables takes 32 words, 128 bytes. Word kk holds a zero byte and then
        // channels 64 + kk, 32 + kk and kk: word 5 carries channels 69, 37 and 5.
        image[at] = 0;
        image[at + 1] = uint8_t((*table)[size_t(64 + kk)]);
        image[at + 2] = uint8_t((*table)[size_t(32 + kk)]);
        image[at + 3] = uint8_t((*table)[size_t(kk)]);
      }
  }
  TransferBlock_ = std::move(image);
  return kBuilt;
}

uint32_t CTalmiraModifiers::TransferLength() const {
  std::lock_guard<std::mutex> lock(Lock_);
  return uint32_t(TransferBlock_.size());
}

std::vector<uint8_t> CTalmiraModifiers::TransferPiece(uint32_t index) const {
  std::lock_guard<std::mutex> lock(Lock_);
  const size_t at = size_t(index) * kChunk;
  // An index past the end gives an empty piece. A full block has 2048 pieces, so 2047 is the last
  // index with data.
  if (at >= TransferBlock_.size()) return {};
  const size_t n = std::min<size_t>(kChunk, TransferBlock_.size() - at);
  return std::vector<uint8_t>(TransferBlock_.begin() + long(at), TransferBlock_.begin() + long(at + n));
}

// --- modifier files --------------------------------------------------------------

// A full set is hundreds of megabytes of text: the write looks at the
// sonar's cancel between pieces, so that a stop or a deletion ends it as
// soon as a build; a write cut short leaves no file behind.
int CTalmiraModifiers::WriteModifiersToFile(const std::string &path) {
  std::lock_guard<std::mutex> lock(Lock_);
  if (!Loaded_ && BuildLocked(nullptr) != kBuilt) return kFileBuildFailed;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return kFileNotOpened;
  constexpr size_t kPiece = 32768;
  std::vector<char> text;
  text.reserve(2 * kPiece);
  bool ok = true, cut = false;
  for (const auto &b : Blocks_) {
    if (b.Data.empty() || !ok || cut) break;
    ok = std::fprintf(f, "%X\n%d\n", b.Address, int(b.Data.size())) > 0;
    for (size_t at = 0; ok && at < b.Data.size(); at += kPiece) {
      if (Stopped(nullptr)) {
        cut = true;
        break;
      }
      const size_t n = std::min(kPiece, b.Data.size() - at);
      text.clear();
      for (size_t i = 0; i < n; ++i) {
        text.push_back(char(b.Data[at + i]));
        text.push_back('\n');
      }
      ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    }
  }
  // Buffered data may reach the disk only now, so a failing close counts as a failed write.
  if (std::fclose(f) != 0) ok = false;
  if (cut) {
    std::remove(path.c_str());
    return kFileWriteFailed;
  }
  return ok ? kFileDone : kFileWriteFailed;
}

int CTalmiraModifiers::ReadModifiersFromFile(const std::string &path) {
  std::string text;
  // The file is read before Lock_ is taken and before anything is cleared, so a file that cannot
  // be opened leaves the current set alone.
  if (!ReadFile(path, text)) return kFileNotOpened;
  return ReadModifiers(text);
}

int CTalmiraModifiers::ReadModifiers(const std::string &text) {
  size_t at = 0;
  const size_t end = text.size();
  // One line: its text without the line end (a carriage return before the
  // line feed is part of the end). False at the end of the text.
  auto line = [&](std::string &out) {
    if (at >= end) return false;
    size_t nl = text.find('\n', at);
    const size_t stop = nl == std::string::npos ? end : nl;
    out.assign(text, at, stop - at);
    if (!out.empty() && out.back() == '\r') out.pop_back();
    at = nl == std::string::npos ? end : nl + 1;
    return true;
  };
  auto lineEnd = [&]() {
    if (at < end && text[at] == '\r') ++at;
    if (at < end && text[at] == '\n') {
      ++at;
      return true;
    }
    return false;
  };

  std::lock_guard<std::mutex> lock(Lock_);
  // Blocks of an earlier set must not survive into this one.
  ClearBlocksLocked();
  Loaded_ = false;
  int count = 0;
  std::string s;
  for (; count < kMaxBlocks; ++count) {
    if (!line(s)) break;
    const char *p = s.data(), *e = s.data() + s.size();
    while (p < e && (*p == ' ' || *p == '\t')) ++p;
    uint32_t address = 0;
    const auto ra = std::from_chars(p, e, address, 16);
    // Text that is no address ends the set, so trailing lines do no harm; after an address, a bad
    // length or missing data is a format error.
    if (ra.ec != std::errc()) break;
    if (!line(s)) return kFileFormat;
    p = s.data();
    e = s.data() + s.size();
    while (p < e && (*p == ' ' || *p == '\t')) ++p;
    long length = -1;
    const auto rl = std::from_chars(p, e, length);
    if (rl.ec != std::errc() || length < 0) return kFileFormat;
    CTalmiraFlashBlock &b = Blocks_[size_t(count)];
    b.Address = address;
    // Grown as bytes come: a length the file does not back is no allocation.
    for (long i = 0; i < length; ++i) {
      if (at >= end) return kFileFormat;
      // The byte is taken by position and not by line, as its value may itself be a carriage
      // return or line feed; only then is its line end expected.
      b.Data.push_back(uint8_t(text[at++]));
      if (!lineEnd()) return kFileFormat;
    }
  }
  if (count == 0) return kFileFormat;
  Loaded_ = true;
  return kFileDone;
}
