/*
 * Turns a velocity, an altitude and a parameter block into four-beam ping records and sends them
 * through the HeadSim base. HeadSim calls the Handle and DataReply overrides, and DataReply wraps
 * the result of one NextRecord call in one message. A parameter block that Handle takes in changes
 * the geometry and constants of the next record.
 */
#include "tools/headsim/DopplerHead.h"

#include "core/base/Arith.h"

#include <cmath>

namespace headsim {

const HeadKind &DopplerLogKind() {
  // The generic Doppler head's identity, at the node the Doppler log
  // window's head takes by default.
  static const HeadKind kind = [] {
    // The lookup must succeed, since its result is dereferenced at once; the "doppler" entry in
    // HeadKinds has to keep its name.
    HeadKind k = *FindHeadKind("doppler");
    k.name = "doppler-log";
    k.node = 70;
    return k;
  }();
  return kind;
}

DopplerSim::DopplerSim(TNodes node, QObject *parent) : HeadSim(DopplerLogKind(), node, parent) { Init(); }

DopplerSim::DopplerSim(TNodes node, HeadLine &line, QObject *parent) : HeadSim(DopplerLogKind(), node, line, parent) {
  Init();
}

void DopplerSim::Init() {
  std::vector<uint8_t> block(params.Bytes.begin(), params.Bytes.end());
  // Offset 46 of the user configuration is where HeadSim keeps the head type, so the block's first
  // byte has to carry it or the copy would overwrite it.
  block[0] = Kind().headType;
  SetUserCfgBytes(46, block);
}

TDopplerData DopplerSim::NextRecord() {
  using namespace dopparam;
  TDopplerData d;
  const double f0 = params.Get<uint32_t>(StartFreq), clock = params.Get<uint32_t>(MasterClock),
               c = params.Get<uint32_t>(SoundSpeed);
  const uint32_t cycles = 400;
  for (int b = 0; b < 4; ++b) {
    const double a = params.Azimuth(b) * 0.01 * M_PI / 180, de = params.Declination(b) * 0.01 * M_PI / 180;
    // The beam's pointing direction, as the log's geometry puts it.
    const double dir[3] = {std::cos(de) * std::cos(a), std::cos(de) * std::sin(a), -std::sin(de)};
    const double u = dir[0] * velocity[0] + dir[1] * velocity[1] + dir[2] * velocity[2];
    // v = (f - f0) / f0 * c / 2000  =>  f = f0 (1 + 2000 v / c);  f = clock / (sum / valid).
    const double f = f0 * (1 + 2000 * u / c);
    const uint32_t sum = uint32_t(Round(clock * cycles / f));
    d.SetBeam(dopdata::WaterSum, b, sum);
    d.SetBeam(dopdata::WaterValid, b, cycles);
    d.SetBeam(dopdata::WaterTotal, b, cycles);
    if (!noBottom[size_t(b)]) {
      d.SetBeam(dopdata::BottomSum, b, sum);
      d.SetBeam(dopdata::BottomValid, b, cycles);
      d.SetBeam(dopdata::BottomTotal, b, cycles);
      // Slant range = altitude / |sin(declination)|; time = range / (c / 2e9).
      const double range = altitude / std::fabs(std::sin(de));
      // With c = 1500000, a range of 10 m gives 10 * 2e9 / 1500000 = 13333 after rounding.
      d.SetBeam(dopdata::DetectTime, b, uint32_t(Round(range * 2e9 / c)));
    }
    d.Set<uint16_t>(dopdata::DetectWidth + 2 * size_t(b), 100);
    d.Bytes[dopdata::DetectMax + size_t(b)] = 200;
  }
  d.Set<uint32_t>(dopdata::MsgTime, msgTime);
  d.Set<uint32_t>(dopdata::TimeCh14, msgTime);
  d.Set<uint32_t>(dopdata::TimeCh23, msgTime);
  // Wraps at midnight: 86399900 + 250 becomes 150.
  msgTime = (msgTime + stepMs) % 86400000u;
  return d;
}

void DopplerSim::Handle(const TConMsg &cmd) {
  // A shorter body changes nothing here but still reaches the base handler.
  if (cmd.Type() == mtDopplerParams && cmd.Body().size() >= dopparam::kSize) {
    std::copy_n(cmd.Body().begin(), dopparam::kSize, params.Bytes.begin());
    ++paramsReceived;
    SetParamsWanted(false);
  }
  HeadSim::Handle(cmd);
}

std::vector<TConMsg> DopplerSim::DataReply() {
  const TDopplerData d = NextRecord();
  TConMsg m = Reply(mtDopplerData, d.Bytes.size());
  std::copy(d.Bytes.begin(), d.Bytes.end(), m.Data() + kMsgHdrLen);
  m.SetSeq(kSeqLast);
  return {m};
}

} // namespace headsim
