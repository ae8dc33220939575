// Fuzz target: the sonar ghost, which takes the local head's traffic of its
// address and the remote program's requests and parameters, and builds its
// data replies from queued scan lines shaped by those parameters.
//
// The first input byte sets the scene: bit 0 the program's scan-line
// decoder decides what is queued (else a line is taken when its bins lie
// inside the message). Then chunks follow, each a selector byte, a 16-bit
// little-endian length and that many bytes of one node message. Selector
// bit 0: the message comes from the remote program (else it is local
// traffic); bit 1: the reply timer fires after it; bit 2: the tick.
//
// A reply is whole (its length word its size, the bins the remote program
// asked for behind the 46-byte header); the queue never holds more than 101
// lines, each with its bins inside it; at most two requests are pending.

#include "core/remote/ConSonarGhostClientSocket.h"
#include "fuzz/FuzzSupport.h"
#include "logging/SonarProcessor.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

using fuzz_support::Require;

void EnsureApplication() { fuzz_support::EnsureApplication("fuzz_sonar_ghost"); }

void CheckReply(const TConSonarGhostClientSocket &ghost) {
  const TConMsg &r = ghost.Reply();
  Require(r.Size() >= TConSonarGhostClientSocket::kReplyHdrLen && r.Len() == r.Size());
  const uint16_t bins = GetLE<uint16_t>(r.Bytes(), 44);
  Require(r.Size() == TConSonarGhostClientSocket::kReplyHdrLen + bins);
  const auto &p2 = ghost.RemoteParams();
  Require(bins == std::min<uint16_t>(uint16_t(p2[39] | p2[40] << 8), TConSonarGhostClientSocket::kMaxReplyBins));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  EnsureApplication();
  TConSonarGhostClientSocket ghost;
  ghost.SetNode(2);
  if (data[0] & 1)
    ghost.SetScanLineCheck([](TConMsg &msg) {
      TSonarProcessor decoder;
      return decoder.ParseReply(msg);
    });
  size_t at = 1;
  while (at + 3 <= size) {
    const uint8_t select = data[at];
    const size_t len = std::min<size_t>(data[at + 1] | size_t(data[at + 2]) << 8, size - at - 3);
    at += 3;
    TConMsg m;
    if (TConMsg::FromBytes(ByteSpan(data + at, len), m)) {
      if (select & 1)
        ghost.SocketData(m);
      else
        ghost.Write(m);
    }
    at += len;
    if (select & 2) {
      // A reply went out exactly when a pending request was answered.
      const int pending = ghost.PendingRequests();
      ghost.ReplyTimerTick();
      if (ghost.PendingRequests() < pending) CheckReply(ghost);
    }
    if (select & 4) ghost.Tick();
    Require(ghost.QueuedLines() <= TConSonarGhostClientSocket::kMaxQueued);
    Require(ghost.PendingRequests() >= 0 && ghost.PendingRequests() <= 2);
    for (const TConMsg &line : ghost.Queue())
      Require(line.Size() >= TConSonarGhostClientSocket::kReplyHdrLen &&
              TConSonarGhostClientSocket::kReplyHdrLen + GetLE<uint16_t>(line.Bytes(), 44) <= line.Size());
  }
  return 0;
}
