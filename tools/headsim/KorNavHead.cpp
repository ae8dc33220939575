/*
 * Answers each ping command with a synthetic raw hydrophone block for the pinged unit. Handle
 * stores the parameters and modem text that later blocks draw on; a ping then passes through
 * RawBlock, which derives direction, timing and samples from the unit's position, and SendBlock,
 * which writes the block to the hub or, in parts, to the head's own line. The running counts of
 * pings and blocks decide when the periodic faults strike.
 */
#include "tools/headsim/KorNavHead.h"

#include "UsblSignalGen.h"
#include "positioning/head/DulmarHsFrames.h"
#include "tools/usblgen/UsblSignalGen.h"

#include <Eigen/Dense>
#include <cmath>
#include <numbers>

namespace headsim {

namespace {
// The processor's own figures: sound velocity in water, transponder
// turn-around and the array rotation.
constexpr double kWaterVelocity = 1485;
constexpr double kTransponderTurnAround = 0.00267;
constexpr double kArrival = 3000.3;
// The user configuration's transmit switch: a head set up to ping
// transponders says so (the program offers them in the service mode only
// when it does).
constexpr size_t kKorNavCfgTransmit = 71;

// The baseline-frame direction of a vessel-frame unit vector (transducer
// without alignment): the inverse of the array rotation and the frame swap.
Eigen::Vector3d BaselineDirection(const std::array<double, 3> &p) {
  const double pi = std::numbers::pi;
  const Eigen::Matrix3d m = (Eigen::AngleAxisd(-std::atan(std::sin(pi / 4)), Eigen::Vector3d::UnitY()) *
                             Eigen::AngleAxisd(pi / 4, Eigen::Vector3d::UnitX()))
                                .toRotationMatrix();
  // The transpose of a rotation matrix is its inverse. The vector is reordered to forward,
  // starboard, down, so a unit at {0, 0, -50} enters as (0, 0, 1).
  return m.transpose() * Eigen::Vector3d(p[1], p[0], -p[2]).normalized();
}
} // namespace

const HeadKind &KorNavKind() {
  static const HeadKind kind = {"kornav", 90, 15, 12, 6, 0xA000, 0x7777, 82, 0, 1};
  return kind;
}

KorNavHeadSim::KorNavHeadSim(TNodes node, QObject *parent) : HeadSim(KorNavKind(), node, parent) {
  rawVersion = KorNavKind().programVersion;
  aliveFlags = 0x02;
  userCfg_[kKorNavCfgTransmit] = 1;
}

KorNavHeadSim::KorNavHeadSim(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent)
    : HeadSim(kind, node, line, parent) {
  rawVersion = kind.programVersion;
  aliveFlags = 0x02;
  userCfg_[kKorNavCfgTransmit] = 1;
}

// The hub is opened only once the head's own line is up.
bool KorNavHeadSim::StartHub() { return Start() && hub_.Start(); }

std::vector<uint8_t> KorNavHeadSim::RawBlock(uint16_t unit) {
  const auto it = units.find(unit);
  const std::array<double, 3> p = it == units.end() ? std::array<double, 3>{0, 0, -50} : it->second;
  const double range = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  const double rate = params.SampleRate();
  const int n = int(params.RxWindowLen());
  usblgen::TPingSpec spec;
  spec.SampleRate = rate;
  spec.SampleCount = n;
  spec.Chirp = {double(params.ChirpStart()), double(params.ChirpEnd()), params.PulseLength() / 1e6};
  const Eigen::Vector3d u = BaselineDirection(p);
  spec.Cosines = usblgen::CosinesOfDirection(u.x(), u.y(), u.z());
  spec.Arrival = kArrival;
  spec.NoiseRms = noiseRms;
  spec.Seed = ++seed_;
  const bool twoWay = unit > 0;
  // Unit 0 is timed one way, the others there and back plus the turn-around. Unit 1 at 50 m takes
  // 100 / 1485 - 0.005 + 0.00267 = 0.06501 s; at 100 kHz that puts refIndex at 3000.3 + 6501.0,
  // rounded to 9501.
  const double travel =
      twoWay ? 2 * range / kWaterVelocity - 0.005 + kTransponderTurnAround : range / kWaterVelocity + 0.0015;
  const int refIndex = int(std::lround(kArrival + travel * rate));
  const int pulse = int(std::lround(params.PulseLength() * rate / 1e6));
  // Taking off the window and adding the pulse and post-trigger lengths gives refIndex back. The
  // fixed 100 gives an index of zero or less once the window exceeds those two lengths by at least
  // 100.
  const int32_t sampleOffset = korFaults.earlyUnits.count(unit)
                                   ? 100
                                   : refIndex + int32_t(params.RxWindowLen()) - pulse - int32_t(params.PostTrigLen());
  const usblgen::TRawRecord raw = usblgen::MakePing(spec);
  std::vector<int16_t> samples(size_t(4 * n));
  for (size_t c = 0; c < 4; ++c)
    for (size_t j = 0; j < size_t(n); ++j) samples[c * size_t(n) + j] = raw[j][c];
  std::vector<int16_t> extra;
  if (params.ModemExtension() > 0 && !modemText.empty()) {
    usblgen::TModemSpec modem;
    modem.SampleRate = rate;
    modem.SampleCount = int(params.ModemExtension());
    // The upper clamp keeps +1.0 from scaling to 32768, one more than int16_t holds; -1.0 fits as
    // -32768.
    for (double v : usblgen::MakeModemRecord(modem, usblgen::BitsOfText(modemText)))
      extra.push_back(int16_t(std::lround(std::clamp(v, -1.0, 32767.0 / 32768) * 32768)));
  }
  TKorNavParams recorded = params;
  recorded.Set<uint16_t>(kornavparams::UnitId, unit);
  std::vector<uint8_t> block = BuildRawBlock(rawVersion, recorded, sampleOffset, samples, extra, 0, 1000);
  if (const auto status = unitStatus.find(unit); status != unitStatus.end())
    std::copy(status->second.begin(), status->second.end(), block.begin() + kornavraw::UnitStatus);
  // With 8-bit unit IDs the head writes the answering unit's code there.
  if (recorded.IdBits() == 8) block[kornavraw::UnitCode] = uint8_t(unit);
  return block;
}

void KorNavHeadSim::SendBlock(const std::vector<uint8_t> &block) {
  // Counted before the faults are tested, so a setting of 3 strikes blocks 3, 6 and 9.
  ++blocksSent;
  if (korFaults.partsOnLine) {
    std::vector<TConMsg> parts;
    for (size_t at = 0, k = 0; at < block.size(); at += kornavmsg::kMaxRawPart, ++k) {
      const size_t len = std::min(kornavmsg::kMaxRawPart, block.size() - at);
      TConMsg m = Reply(mtKorNavDulmarHsData, len);
      std::copy_n(block.begin() + std::ptrdiff_t(at), len, m.Data() + kMsgHdrLen);
      m.SetSeq(uint8_t(k | (at + len >= block.size() ? kSeqLast : 0)));
      parts.push_back(m);
    }
    // Swapping after numbering leaves each part its own sequence number, so they arrive out of
    // order. With exactly three parts, the one marked last overtakes the middle one.
    if (korFaults.swapPartsEvery > 0 && blocksSent % korFaults.swapPartsEvery == 0 && parts.size() > 2)
      std::swap(parts[1], parts[2]);
    for (const TConMsg &m : parts) Send(m);
    return;
  }
  std::string frame = EncodeDulmarHsFrame(ByteSpan(block));
  if (korFaults.strayEvery > 0 && blocksSent % korFaults.strayEvery == 0) frame.insert(0, "\x55\xAA");
  if (hubPieceMs <= 0) {
    hub_.WriteRaw(frame);
    return;
  }
  constexpr size_t kPiece = 4096;
  // A 10000-byte frame goes out as 4096, 4096 and 1808 bytes, the first without delay.
  for (size_t at = 0; at < frame.size(); at += kPiece) hub_.Queue(frame.substr(at, kPiece), at > 0 ? hubPieceMs : 0);
}

void KorNavHeadSim::Handle(const TConMsg &cmd) {
  switch (cmd.Type()) {
  case mtKorNavParams:
    params = TKorNavParams::FromBytes(cmd.Body());
    // Cleared before the alive is built, so that this alive no longer asks for parameters.
    SetParamsWanted(false);
    Send(AliveReply());
    return;
  case mtKorDulmarCmd: {
    const ByteSpan body = cmd.Body();
    if (body.empty()) return;
    const TKor100PingRec entry = TKor100PingRec::Load(body.subspan(1));
    if (body[0] == kornavmsg::kCmdModemSend) {
      // CodeLength counts bits: 32 gives four characters, 20 gives two, and anything longer is cut
      // to four.
      modemText.assign(entry.Code.begin(), entry.Code.begin() + std::min<size_t>(entry.CodeLength / 8, 4));
      return;
    }
    if (body[0] != kornavmsg::kCmdPing) return;
    ++pings;
    // A lost ping is counted, but it neither reaches OnPing nor releases a held reply.
    if (korFaults.loseEvery > 0 && pings % korFaults.loseEvery == 0) return;
    const bool silent = korFaults.silentUnits.count(entry.UnitId) > 0;
    if (OnPing) OnPing(entry.UnitId);
    if (korFaults.answerAtNextPing) {
      // Recorded now, sent at the next ping. With units 1, 2 and 3 pinged and 2 silent, the second
      // ping releases the block of 1, the third releases nothing, and the block of 3 stays held.
      std::vector<uint8_t> block = silent ? std::vector<uint8_t>() : RawBlock(entry.UnitId);
      if (!heldReply_.empty()) SendBlock(heldReply_);
      heldReply_ = std::move(block);
      return;
    }
    if (!silent) SendBlock(RawBlock(entry.UnitId));
    return;
  }
  case mtSendData:
    return; // a positioning head answers pings, not data requests
  default:
    HeadSim::Handle(cmd);
  }
}

} // namespace headsim
