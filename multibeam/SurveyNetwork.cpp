/*
 * Turns processed sonar frames and serial data relayed by hubs into UDP datagrams, and marks
 * saturated intensities in the frames on the way. Configure picks the mode, looks up the
 * destination and binds the socket. Frame reads the frame header, gathers the sonar's values and
 * passes both to a free function that builds the bytes, which SendRecord sends; hub input leaves
 * the same way in its own layouts. Socket, mode and rate history share one timed lock, and the
 * data calls give up after 5 ms rather than hold up their thread.
 */
#include "multibeam/SurveyNetwork.h"

#include "multibeam/HeadTypes.h"
#include "multibeam/ImageFrames.h"
#include "multibeam/QynSonar.h"
#include "multibeam/TalmiraImage.h"
#include "multibeam/TalmiraNetwork.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace talmira;

namespace {

constexpr double kDegrees = 57.29577951308232;

void Be16(std::vector<uint8_t> &b, size_t at, uint16_t v) { StoreBE16(b.data(), b.size(), at, v); }
void Be32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  Be16(b, at, uint16_t(v >> 16));
  Be16(b, at + 2, uint16_t(v));
}
void Le16(std::vector<uint8_t> &b, size_t at, uint16_t v) { StoreLE16(b.data(), b.size(), at, v); }
void Le32(std::vector<uint8_t> &b, size_t at, uint32_t v) { StoreLE32(b.data(), b.size(), at, v); }
// Infinity and NaN become 0, because casting them to an integer is undefined.
long Round(double x) { return std::isfinite(x) ? long(RoundHalfEven(x)) : 0; }

} // namespace

// The top two bits select a range worth 55 units each; the low 12 bits add gain only above 1000,
// with the division truncating. Range 1 with gain 2350 gives 80 + 55 + 210 = 345.
int GainUnits(uint16_t mainGain) {
  const int range = mainGain >> 14, gain = mainGain & 0xFFF;
  return 80 + 55 * range + (gain > 1000 ? (gain - 1000) * 420 / 2700 : 0);
}

// Entries points into the caller's buffer, so the result is usable only while that buffer lives
// and shows later changes to it.
SurveyFrame ReadSurveyFrame(const uint8_t *frame, uint32_t beams) {
  SurveyFrame f;
  const ByteView h(frame, kFrameHeader);
  f.Id = h.LE16(2);
  f.PingNumber = h.LE32(12);
  f.Micros = h.LE64(20);
  f.Mode = h.U8(28);
  f.StartRange = h.LE16(30);
  f.EndRange = h.LE16(32);
  f.SpeedOfSound = h.LE16(34) & 0x7FFF;
  f.Beams = beams;
  f.Entries = frame + kFrameHeader;
  return f;
}

std::vector<uint8_t> RangeThetaRecord(const SurveyFrame &f, const SurveySonarValues &s, uint32_t speed,
                                      bool withIntensity, uint32_t seconds, uint32_t millis) {
  const size_t n = f.Beams;
  // Each beam has a four-bit flag, two to a byte, rounded up for an odd count: 5 beams take 3
  // bytes.
  const size_t flags = (n + 1) / 2;
  std::vector<uint8_t> r(72 + 2 * n + flags + (withIntensity ? 2 * n : 0) + 2, 0);
  r[4] = r[5] = 0xFF;
  r[8] = withIntensity ? kRangeIntensityThetaRecord : kRangeThetaRecord;
  Be32(r, 12, seconds);
  Be32(r, 16, millis);
  Be32(r, 20, f.PingNumber);
  const Ipv4 &a = s.Address;
  Be32(r, 24, uint32_t(a[0]) | uint32_t(a[1]) << 8 | uint32_t(a[2]) << 16 | uint32_t(a[3]) << 24);
  const double c = f.SpeedOfSound / 10.0;
  // Distance per sample, halved because sound travels out and back: 1500 m/s at 30000 samples a
  // second gives 0.025 m. A zero rate yields 0 instead of a division by zero.
  const double mps = s.ModFrequency > 0 ? c * 0.5 / s.ModFrequency : 0;
  const uint16_t layoutBeams = uint16_t(s.Angles.size());
  Be16(r, 28, 8125);
  Be16(r, 30, uint16_t(Round(s.Frequency / 1000)));
  Be16(r, 32, uint16_t(Round(c)));
  Be16(r, 34, uint16_t(speed));
  Be16(r, 36, 10);
  Be16(r, 38, uint16_t(Round(f.EndRange * mps)));
  Be16(r, 40, 1);
  Be16(r, 42, uint16_t(Round(GainUnits(s.MainGain) / 10.0)));
  Be16(r, 44, s.TXLength);
  r[46] = uint8_t(s.SpreadGain * 240 / 1000);
  r[47] = uint8_t(s.AbsorbGain);
  r[48] = 0x40;
  r[49] = 0x0A;
  Be16(r, 50, uint16_t(Round(s.Aperture)));
  Be16(r, 52, layoutBeams);
  Be16(r, 54, s.TXAngle);
  Be16(r, 56, uint16_t(Round(f.StartRange * mps)));
  Be16(r, 58, uint16_t(Round(f.EndRange * mps)));
  Be16(r, 62, 120);
  Be16(r, 70, layoutBeams);
  for (size_t i = 0; i < n; ++i) {
    const ByteView e(f.Entries + 8 * i, 8);
    const uint32_t samples = e.LE32(0);
    const uint16_t range =
        samples && s.ModFrequency > 0 ? uint16_t(Round(samples * 0.5 * speed / s.ModFrequency)) : 0;
    Be16(r, 72 + 2 * i, range);
    // Even beams use the low half of the byte and odd beams the high half, so beam 3 sets 0x70 in
    // the second flag byte. Beams without a return keep 0.
    if (samples) r[72 + 2 * n + i / 2] |= uint8_t(i % 2 ? 0x70 : 0x07);
    if (withIntensity) Be16(r, 72 + 2 * n + flags + 2 * i, e.LE16(4));
  }
  // The checksum must come last, since it covers everything from byte 4 up to its own two bytes;
  // only the low 16 bits are kept.
  uint32_t sum = 0;
  for (size_t i = 4; i + 2 < r.size(); ++i) sum += r[i];
  Be16(r, r.size() - 2, uint16_t(sum));
  return r;
}

std::vector<uint8_t> BeamRecord(const SurveyFrame &f, const SurveySonarValues &s, uint32_t seconds, uint32_t micros,
                                bool timeValid, uint32_t pingRate) {
  const size_t n = f.Beams;
  std::vector<uint8_t> r(112 + 12 * n, 0);
  r[1] = 1;
  // The length leaves out the first four bytes: 256 beams give 3180 in a record of 3184.
  Le16(r, 2, uint16_t(108 + 12 * n));
  Le16(r, 4, f.Id);
  Le16(r, 6, uint16_t(n));
  Le32(r, 8, seconds);
  Le32(r, 12, micros);
  // At most 31 bytes go into the 32-byte field, so the zero fill always leaves a terminator.
  std::memcpy(r.data() + 16, s.Name.data(), std::min<size_t>(s.Name.size(), 31));
  const long frequency = Round(s.Frequency), modulation = Round(s.ModFrequency);
  Le32(r, 48, uint32_t(frequency));
  // Sample period in nanoseconds: 30000 Hz gives 33333.
  Le32(r, 52, modulation > 0 ? uint32_t(Round(1e9 / double(modulation))) : 0);
  Le32(r, 56, pingRate);
  Le32(r, 60, f.PingNumber);
  Le16(r, 64, f.StartRange);
  Le16(r, 66, f.EndRange);
  // Gain as a percentage of 665 units, which is range 3 with gain 3700 (80 + 165 + 420); 345 units
  // give 52.
  Le16(r, 68, uint16_t(Round(GainUnits(s.MainGain) * 100.0 / 665.0)));
  Le16(r, 70, s.SpreadGain);
  Le16(r, 72, s.AbsorbGain);
  // Converts a pulse length in carrier cycles to microseconds: 100 cycles at 400000 Hz last 250.
  Le16(r, 74, frequency > 0 ? uint16_t(Round(s.TXLength * 1e6 / double(frequency))) : 0);
  Le16(r, 76, f.SpeedOfSound);
  // Without a valid layout the opening, centre and spacing stay 0. Angles go from radians to
  // signed hundredths of a degree.
  if (s.LayoutValid) {
    Le16(r, 78, uint16_t(int16_t(Round((s.End - s.Start) * kDegrees * 100))));
    Le16(r, 80, uint16_t(int16_t(Round((s.Start + s.End) / 2 * kDegrees * 100))));
    r[82] = uint8_t(s.Spacing < 0 ? 0 : s.Spacing);
  }
  r[83] = timeValid ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const ByteView e(f.Entries + 8 * i, 8);
    const size_t at = 112 + 12 * i;
    // The layout may hold fewer angles than the frame has beams; the surplus beams get angle 0.
    const double angle = i < s.Angles.size() ? s.Angles[i] * kDegrees * 100 : 0.0;
    Le16(r, at, uint16_t(int16_t(Round(angle))));
    Le16(r, at + 2, e.LE16(4));
    Le32(r, at + 4, e.LE32(0));
    Le32(r, at + 8, e.U8(6));
  }
  return r;
}

CSurveyNetwork::CSurveyNetwork(CTalmiraNetwork &network) : Network_(network) {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0) Host_ = name;
}

CSurveyNetwork::~CSurveyNetwork() {
  if (Socket_ >= 0) close(Socket_);
}

// True means the settings were taken, not that output works: a failed lookup or bind still returns
// true. The lookup runs under the lock, so frames that arrive during a slow one are dropped after
// 5 ms.
bool CSurveyNetwork::Configure(const char *host, int port, int mode, int speed) {
  std::unique_lock<TimedRecursiveMutex> lock(Mutex_, std::defer_lock);
  if (!lock.try_lock_for(kListWait)) return false;
  if (Socket_ >= 0) close(Socket_);
  Socket_ = -1;
  Host_ = host ? host : "";
  Port_ = uint16_t(port);
  Mode_ = mode;
  Speed_ = uint32_t(speed);
  Resolved_ = false;
  if (mode == 0) return true;
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  if (getaddrinfo(Host_.c_str(), nullptr, &hints, &found) == 0 && found) {
    sockaddr_in sa = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
    sa.sin_port = htons(Port_);
    // Copied out because the lookup's list is freed just below.
    std::memcpy(Destination_, &sa, sizeof sa);
    Resolved_ = true;
    freeaddrinfo(found);
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // Port 1 gives local port 0, for which the system picks a free one.
  local.sin_port = htons(uint16_t(port - 1));
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0) {
    // Stored only once bound, so a non-negative Socket_ always means a bound socket.
    Socket_ = fd;
  } else if (fd >= 0) {
    close(fd);
  }
  return true;
}

int CSurveyNetwork::Mode() const {
  std::lock_guard<TimedRecursiveMutex> lock(Mutex_);
  return Mode_;
}

// Says nothing about the destination: the socket can be open while the host name is unresolved,
// and SendRecord then drops records.
bool CSurveyNetwork::Open() const {
  std::lock_guard<TimedRecursiveMutex> lock(Mutex_);
  return Socket_ >= 0;
}

// Callers hold Mutex_, which keeps Configure from closing the socket during the send. A failed
// send is ignored and the record lost.
void CSurveyNetwork::SendRecord(const std::vector<uint8_t> &record) {
  if (Socket_ < 0 || !Resolved_) return;
  (void)sendto(Socket_, record.data(), record.size(), 0, reinterpret_cast<const sockaddr *>(Destination_),
               sizeof(sockaddr_in));
}

bool CSurveyNetwork::Time(uint64_t stamp, uint32_t &seconds, uint32_t &micros) const {
  seconds = micros = 0;
  // Loaded once, so the pointer tested is the one called even if the host changes it meanwhile.
  const QYN_TimeSyncFunction sync = Network_.TimeSync.load();
  if (!sync) return false;
  int s = 0, us = 0;
  const bool valid = sync(unsigned(stamp), unsigned(stamp >> 32), &s, &us) != 0;
  seconds = uint32_t(s);
  micros = uint32_t(us);
  return valid;
}

void CSurveyNetwork::Frame(CQynSonar &sonar, uint8_t *frame, uint32_t beams) {
  std::unique_lock<TimedRecursiveMutex> lock(Mutex_, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::milliseconds(5))) return;
  const SurveyFrame f = ReadSurveyFrame(frame, beams);
  const double time = double(f.Micros) / 1000000.0;
  // The initial -1 keeps the first frame out, and repeated or backward times are skipped, so the
  // divisor is always positive. Frames 100000 µs apart add 10 per second.
  if (LastFrameTime_ > 0 && LastFrameTime_ < time) Rate_.Add(1.0 / (time - LastFrameTime_));
  LastFrameTime_ = time;

  const Message ping = sonar.PingConfiguration();
  const TransducerConstants k = sonar.Constants();
  CNonSaturationPointCalculationVariables v;
  v.K = 222;
  v.GainWord = ping.Get16(ping::MainGain);
  v.h = 0.0178;
  v.g = 1024;
  v.b = std::trunc(sonar.GetSpeedOfSound() / 10.0) * 0.5 / k.ModFrequency();
  v.SpreadGain = sonar.GetSpreadGain();
  CCalculateNonSaturationPoint point(v);
  CIntensitySaturationDetector detector(&point);
  CIntensitySaturationIndicationStrategy marking(&detector);
  // Must run before the record is built: f.Entries points into this same buffer, so the record
  // carries the marked intensities.
  marking.UpdateIntensityData(reinterpret_cast<CQynDMGData *>(frame), int32_t(beams));

  // Tested only now because marking and the rate history are needed whether or not anything is
  // sent.
  if (Socket_ < 0 || Mode_ < 1 || Mode_ > 3) return;
  SurveySonarValues s;
  s.Frequency = k.Frequency();
  s.ModFrequency = k.ModFrequency();
  s.Aperture = k.Aperture;
  s.TXLength = sonar.GetTXLength();
  s.MainGain = v.GainWord;
  s.SpreadGain = sonar.GetSpreadGain();
  s.AbsorbGain = sonar.GetAbsorbGain();
  s.TXAngle = ping.Get16(ping::TXAngle);
  s.InterPingPeriod = ping.Get32(ping::InterPingPeriod);
  s.Address = sonar.TxToAlt() ? sonar.AltAddress() : CTalmiraNetwork::kDefaultDeviceAddress;
  s.Angles = sonar.BeamLayoutAngles();
  s.LayoutValid = sonar.GetBeamSpacing(s.Spacing, s.Start, s.End);
  char name[32] = {};
  sonar.DeviceName(name, sizeof name);
  s.Name = name;
  uint32_t seconds = 0, micros = 0;
  const bool valid = Time(f.Micros, seconds, micros);
  if (Mode_ == 3) {
    uint32_t rate = 0;
    // The configured rate is reported, in thousandths of a hertz, only if the measured mean lies
    // within 0.2 Hz of it. A period of 100000 µs expects 10 Hz: a mean of 9.9 sends 10000, while
    // 9.7 sends 0.
    if ((f.Mode & 3) == 1 && s.InterPingPeriod != 0) {
      const double measured = Rate_.Fill() ? Rate_.Sum() / double(Rate_.Fill()) : Rate_.Sum();
      if (std::fabs(measured - 1000000.0 / s.InterPingPeriod) <= 0.2) rate = uint32_t(1000000000u / s.InterPingPeriod);
    }
    SendRecord(BeamRecord(f, s, seconds, micros, valid, rate));
  } else {
    SendRecord(RangeThetaRecord(f, s, Speed_, Mode_ == 2, seconds, micros / 1000));
  }
}

void CSurveyNetwork::HubData(const SurveyHubSource &hub, ByteView reply) {
  std::unique_lock<TimedRecursiveMutex> lock(Mutex_, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::milliseconds(5)) || Socket_ < 0 || Mode_ != 3) return;
  const size_t present = reply.Size() >= 16 ? (reply.Size() - 16) / 8 : 0;
  // The count in the reply is capped by the entries that fit: 50 bytes hold (50 - 16) / 8 = 4.
  const size_t n = std::min<size_t>(reply.LE16(10), present);
  std::vector<uint8_t> r(16 + 12 * n, 0);
  r[0] = 1;
  r[1] = 1;
  Le16(r, 2, uint16_t(12 * n + 12));
  Le16(r, 4, hub.Id);
  Le16(r, 6, uint16_t(n));
  for (size_t i = 0; i < n; ++i) {
    const size_t in = 16 + 8 * i, at = 16 + 12 * i;
    const uint8_t port = reply.U8(in);
    uint64_t stamp = uint64_t(reply.LE32(in + 2)) | uint64_t(reply.LE16(in + 6)) << 32;
    // Moves the stamp back by one character time, 1000 µs for 0.001 s, and stops at 0 because the
    // unsigned value would wrap. Port 255 is left as it is, so CharacterTime is not called for it.
    if (port != 255) stamp -= std::min<uint64_t>(stamp, uint64_t(hub.CharacterTime(port) * 1e6));
    uint32_t seconds, micros;
    const bool valid = Time(stamp, seconds, micros);
    r[at] = port;
    r[at + 1] = reply.U8(in + 1);
    Le16(r, at + 2, valid ? 0 : 1);
    Le32(r, at + 4, seconds);
    Le32(r, at + 8, micros);
  }
  SendRecord(r);
}

// Sends one line as a kind 2 record: a 16-byte header, then the raw bytes. The length field again
// omits four bytes, so a 20-byte line gives 32 in a record of 36.
void CSurveyNetwork::HubLine(const SurveyHubSource &hub, uint8_t port, const uint8_t *bytes, size_t length,
                             uint32_t low, uint16_t high) {
  std::unique_lock<TimedRecursiveMutex> lock(Mutex_, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::milliseconds(5)) || Socket_ < 0 || Mode_ != 3) return;
  uint64_t stamp = uint64_t(low) | uint64_t(high) << 32;
  if (port != 255) stamp -= std::min<uint64_t>(stamp, uint64_t(hub.CharacterTime(port) * 1e6));
  uint32_t seconds, micros;
  const bool valid = Time(stamp, seconds, micros);
  std::vector<uint8_t> r(16 + length, 0);
  r[0] = 2;
  r[1] = 1;
  Le16(r, 2, uint16_t(length + 12));
  Le16(r, 4, hub.Id);
  r[6] = port;
  r[7] = valid ? 0 : 1;
  Le32(r, 8, seconds);
  Le32(r, 12, micros);
  // The test allows a null pointer with an empty line, which memcpy does not permit.
  if (length) std::memcpy(r.data() + 16, bytes, length);
  SendRecord(r);
}
