// Fuzz target: the binary frame cutters of the sensor inputs and the
// firmware image loader. The first input byte picks the reader; the rest is
// its input.
//   0 AHRS stream: chunks of the input delivered with the clock moving on
//   1 one line through the compass, pipe-tracker and barometer processors
//   2 attitude-sensor hexadecimal packets after a calibration record
//   3 a firmware image in one of the formats
// Every reader must stay inside its input and keep its own invariants.

#include "core/base/ProgramImage.h"
#include "logging/BarometerProcessor.h"
#include "logging/CompassProcessor.h"
#include "logging/PipetrackerProcessor.h"
#include "logging/SBGProcessor.h"
#include "logging/ZephAttSenProcessor.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

class StepClock : public platform::Clock {
public:
  uint32_t TickCount() const override { return tick; }
  int64_t UtcMs() const override { return 0; }
  int32_t UtcOffsetSeconds(int64_t) const override { return 0; }
  int64_t MonotonicNs() const override { return 0; }
  uint32_t tick = 1;
};

class CheckingSBG : public TSBGProcessor {
public:
  using TSBGProcessor::TSBGProcessor;

protected:
  void HandleFrame(const std::string &f) override {
    Require(f.size() >= 8 && f.size() <= MaxPayload + 8);
    Require(uint8_t(f[0]) == 0xFF && uint8_t(f[1]) == 0x02);
    Require(f.size() == size_t(uint8_t(f[3]) << 8 | uint8_t(f[4])) + 8);
    const ByteSpan b = AsBytes(f);
    Require(SBGCrc16(b.subspan(2, f.size() - 5)) == GetBE<uint16_t>(b, f.size() - 3));
  }
};

// Each chunk: a length byte (0..63), a delay byte (x 10 ms), then the bytes.
void AhrsStream(ByteSpan in) {
  StepClock clock;
  CheckingSBG p(&clock);
  size_t at = 0;
  while (at + 2 <= in.size()) {
    const size_t n = std::min<size_t>(in[at] & 63, in.size() - at - 2);
    clock.tick += uint32_t(in[at + 1]) * 10;
    p.ProcessData(in.subspan(at + 2, n), 0);
    at += 2 + n;
    Require(p.Buffer().size() <= TSBGProcessor::MaxBuffered);
    Require(p.SyncState() <= 3);
    Require(!p.HasFrame());
  }
}

void Lines(ByteSpan in) {
  const std::string line(AsText(in));
  TCompassProcessor c;
  c.AlignmentRotated = !line.empty() && (line.back() & 1);
  c.ProcessString(line, true, 1);
  Require((c.Rec.Flags & ~0x3F) == 0);
  if (!line.empty() && uint8_t(line[0]) == TCompassProcessor::XbusPreamble && (c.Rec.Flags & TCompassRec::cfHeading))
    Require(c.Rec.Heading >= 0 && c.Rec.Heading <= 360);

  TPipetrackerProcessor pipe;
  pipe.ProcessString(line);
  Require((pipe.Data.PipeFlags & ~0x0F) == 0);

  TBarometerProcessor baro;
  baro.ProcessString(line);
  Require(!baro.Valid || (baro.Pressure >= 900 && baro.Pressure <= 1100));
}

// A 178-byte calibration record (zero-padded), then packets split at line
// feeds; a packet's first byte picks the format.
void AttitudePackets(ByteSpan in) {
  TZephAttCalRecord rec{};
  const size_t n = std::min(in.size(), rec.size());
  std::copy_n(in.begin(), n, rec.begin());
  TZephAttSenProcessor s;
  s.AllowCalibratedOutput = true;
  s.SetCalibration(rec);
  s.CalibrationLoaded = true;
  for (float f : s.AxisScale) Require(std::isfinite(f));
  Require(std::isfinite(s.SoftIronScaleX) && std::isfinite(s.SoftIronScaleY));

  std::string_view rest = AsText(in.subspan(n));
  double t = 40000;
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    const std::string_view packet = rest.substr(0, lf == std::string_view::npos ? rest.size() : lf + 1);
    rest.remove_prefix(packet.size());
    s.NewHexFormat = packet.size() > 1 && (packet[1] & 1);
    t += (packet.size() & 7) / 86400.0 - (packet.size() == 3 ? 1 : 0);
    if (s.ProcessHexPacket(t, packet) && s.CalibratedOutput) {
      Require(std::isfinite(s.RollFilter.State) && std::fabs(s.RollFilter.State) <= 3.1415927);
      Require(std::isfinite(s.PitchFilter.State) && std::fabs(s.PitchFilter.State) <= 1.5707964);
      Require(std::isfinite(s.HeadingFilter.State));
    }
    s.CompensateChannels(true);
  }
}

void FirmwareImage(ByteSpan in) {
  if (in.empty()) return;
  const ImageFormat format = ImageFormat(in[0] % 6);
  const ByteSpan file = in.subspan(1);
  TProgramImage image(file, format);
  if (!image.Loaded()) {
    Require(!image.ErrorText().empty() && image.Size() == 0);
    return;
  }
  Require(image.Size() == file.size() && image.Size() <= TProgramImage::MaxSize);
  TProgramImage::Block block;
  size_t blocks = 0;
  while (image.ReadBlock(block)) Require(++blocks <= size_t(image.BlockCount()) + 1);
  Require(blocks % 2 == 0);
  image.UpdateHeader(TVersionInfo::FromBytes(file), in[0] & 0x80);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const ByteSpan in(data + 1, size - 1);
  switch (data[0] % 4) {
  case 0:
    AhrsStream(in);
    break;
  case 1:
    Lines(in);
    break;
  case 2:
    AttitudePackets(in);
    break;
  default:
    FirmwareImage(in);
    break;
  }
  return 0;
}
