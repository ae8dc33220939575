// What reaches the positioning head node from outside: the hub's fast
// serial stream (frames cut by the hub's link into raw-data parts), the
// head's messages by type (raw parts in any order, parameters, modem unit
// data, navigation and display records) and the oscilloscope's records
// through the receiver, turned by the ship's attitude of the moment into the
// navigation record that the fix calculation reads, stamped with the time
// its capture started. Frames carry the time their first bytes came in.
// Input: a mode byte, the head's version byte, then the mode's bytes.
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConKorNavDulmarHsComms.h"
#include "positioning/head/ConKorNavScopeHS4.h"
#include "positioning/processing/KORNAVCalcProcessor.h"

#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Registry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>

namespace {

struct Rig {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TRegistryCtrl reg;
  TBasicConExchange x;
  TConKorNav node;
  TConKorNavDulmarHsComms link;
  fuzz_support::TWholeMessageNode sink{&x, 90};
  TConKorNavScopeHS4 receiver;
  TKORNAVCalcProcessor calc;
  Rig() {
    reg.SetRegistry(platform::Registry::OpenMemory());
    reg.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
    // Small blocks: the fuzzer's inputs, not a 8 MiB buffer, are the point.
    reg.WriteInteger("Heads\\KorNav 90", "MaxBlockSize", 1 << 20);
    node.SetConnection(&x);
    node.SetRegCtrl(&reg);
    node.SetKey("Heads\\KorNav 90");
    node.SetActive(true);
    node.ResponderFitted = true;
    node.SetTransmitEnabled(true);
    TKor100ID_Set all;
    all.fill(0xFF);
    globals.SetNavUnits(all);
    link.SetConnection(&x);
    link.Decoder().MaxPayload = 1 << 20;
    node.OnRawHsData = [this](TConKorNav *, const TKorNavRawDataRec &header, ByteSpan) {
      ++blocks;
      blockUnit = header.Params().UnitId();
    };
  }
  // Raw blocks that went on to a record, and the unit of the last.
  int blocks = 0;
  uint16_t blockUnit = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_support::EnsureApplication("fuzz_kornav_link");
  static Rig rig;
  if (size < 2) return 0;
  const uint8_t mode = data[0] % 3;
  rig.node.VersionRec[kMsgHdrLen] = data[1] % 8;
  rig.node.EightBitIds = (data[1] & 0x80) != 0;
  ByteSpan in(data + 2, size - 2);
  rig.blocks = 0;
  if (mode == 0) {
    // The hub's stream, in two reads.
    const size_t half = in.size() / 2;
    rig.link.Receive(std::string(reinterpret_cast<const char *>(in.data()), half));
    rig.link.Receive(std::string(reinterpret_cast<const char *>(in.data()) + half, in.size() - half));
    // The same in three reads at times 1, 2 and 3: each frame carries the
    // time of a read no later than the one that completed it, and frames
    // come out in the order their first bytes came in. With bit 6 of the
    // second byte the reads are 12 s apart: a frame that one read left
    // incomplete with its header in (at least 13 bytes left over) is broken
    // by the next before anything else comes out, whatever the new bytes
    // would make of it.
    const bool gaps = (data[1] & 0x40) != 0;
    TDulmarHsFrameDecoder decoder;
    decoder.MaxPayload = 1 << 20;
    std::vector<uint8_t> payload;
    double previous = 0;
    const size_t third = in.size() / 3;
    for (int read = 1; read <= 3; ++read) {
      const size_t from = size_t(read - 1) * third, to = read == 3 ? in.size() : size_t(read) * third;
      const size_t left = decoder.Buffered();
      decoder.Append(in.subspan(from, to - from), read);
      const uint32_t expired = decoder.Expired;
      bool first = true;
      while (decoder.DecodeFrame(payload, gaps ? uint32_t(read) * 12000 : 0)) {
        const double arrived = decoder.FrameArrived();
        fuzz_support::Require(arrived >= 1 && arrived <= read && arrived == std::floor(arrived));
        fuzz_support::Require(arrived >= previous);
        fuzz_support::Require(!gaps || !first || left < TDulmarHsFrameDecoder::kHeaderLen + 4 ||
                              decoder.Expired > expired);
        previous = arrived;
        first = false;
      }
      // Without gaps nothing is ever broken for its time.
      fuzz_support::Require(gaps || decoder.Expired == 0);
    }
  } else if (mode == 1) {
    // Messages: type, sequence, 16-bit body length, body; repeated.
    size_t at = 0;
    while (at + 4 <= in.size()) {
      const uint8_t type = in[at], seq = in[at + 1];
      const size_t len = std::min<size_t>(GetLE<uint16_t>(in, at + 2), in.size() - at - 4);
      TConMsg m(kMsgHdrLen + len);
      m.SetSrc(90);
      m.SetDest(255);
      m.SetType(type);
      m.SetSeq(seq);
      m.SetNode(90);
      m.SetStamp(46000.5);
      std::copy_n(in.begin() + std::ptrdiff_t(at + 4), len, m.Data() + kMsgHdrLen);
      rig.x.Send(nullptr, 90, m, false);
      at += 4 + len;
    }
  } else {
    // The ship's attitude (heading, roll, pitch as doubles, the compass
    // flags), then an oscilloscope record: four unsigned channels per sample.
    // The attitude is the navigation window's transducer attitude (bit 2 of
    // the version byte) or, without a window, the ship's compass.
    if (in.size() < 25) return 0;
    TCompassRec ship;
    ship.Heading = GetLE<double>(in, 0);
    ship.Roll = GetLE<double>(in, 8);
    ship.Pitch = GetLE<double>(in, 16);
    ship.Flags = in[24];
    const bool aligned = (data[1] & 4) != 0;
    rig.globals.SetShipCompass(aligned ? TCompassRec{} : ship);
    rig.globals.SetTransducerAttitude(aligned ? std::optional<TCompassRec>(ship) : std::nullopt);
    const ByteSpan samples = in.subspan(25);
    const int n = int(samples.size() / 8);
    TChanReals rec(static_cast<size_t>(n));
    for (size_t i = 0; i < size_t(n); ++i)
      for (size_t c = 0; c < 4; ++c) rec[i][c] = (GetLE<uint16_t>(samples, 8 * i + 2 * c) - 32768.0) / 32768.0;
    const double rates[] = {78125, 100000, 50000, 20000};
    rig.receiver.StartCapture(); // the record starts afresh, as for each ping
    rig.receiver.ProcessRecord(rec, n, rates[data[1] & 3]);
    const TConMsg &nav = rig.receiver.NavMsg();
    const ByteSpan body = nav.Body();
    const auto field = [&](size_t at) {
      return std::array<double, 3>{GetLE<double>(body, at), GetLE<double>(body, at + 8), GetLE<double>(body, at + 16)};
    };
    const auto unit = field(kornavrec::UnitPos), vessel = field(kornavrec::VesselPos);
    const bool valid = body[kornavrec::Kind] == kornavrec::kUSBLFix;
    for (double v : unit) fuzz_support::Require(!valid || std::isfinite(v));
    // A turn keeps the fix's distance, whatever the attitude, while it is a
    // number at all.
    const double angles[] = {GetLE<double>(body, kornavrec::XdcrHeading), GetLE<double>(body, kornavrec::XdcrRoll),
                             GetLE<double>(body, kornavrec::XdcrPitch)};
    if (valid && std::all_of(std::begin(angles), std::end(angles), [](double a) { return std::fabs(a) < 1e6; })) {
      const double r = std::hypot(unit[0], unit[1], unit[2]), turned = std::hypot(vessel[0], vessel[1], vessel[2]);
      fuzz_support::Require(std::fabs(r - turned) <= 1e-9 * std::max(1.0, r));
    }
    // Whichever the source, the record carries the heading of the attitude
    // it was turned by (0 without one).
    const double heading = ship.Flags & TCompassRec::cfHeading ? ship.Heading : 0;
    fuzz_support::Require(std::isnan(heading) ? std::isnan(angles[0]) : angles[0] == heading);
    // The record carries the time its capture started, which a replay
    // places it at.
    fuzz_support::Require(GetLE<double>(body, kornavrec::TimeStamp) == rig.receiver.CaptureTime());
    rig.calc.SetShipAttitude(ship);
    if (rig.calc.LoadNavMessage(nav, true)) {
      fuzz_support::Require(rig.calc.FixTime == rig.receiver.CaptureTime());
      rig.calc.ProcessNavRecord(rig.calc.NavMessage);
    }
  }
  // The record of the last block names the block's unit, fix or not, and a
  // record without a fix leaves no usable fix behind.
  if (rig.blocks > 0) {
    fuzz_support::Require(rig.node.Record().UnitId() == rig.blockUnit);
    fuzz_support::Require(rig.node.KorNavCalcProc().NavMessage.UnitId() == rig.blockUnit);
    fuzz_support::Require(!rig.node.FixUsable || rig.node.Record().Kind() == kornavrec::kUSBLFix);
  }
  return 0;
}
