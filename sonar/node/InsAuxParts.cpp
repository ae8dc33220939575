/*
 * Cuts one text into stamped node messages that share a type and differ in sequence byte and
 * payload.
 */
#include "sonar/node/InsAuxParts.h"

#include <algorithm>
#include <cstring>

std::vector<TConMsg> InsAuxParts(const std::string &text, TNodes headNode, TDateTime now) {
  std::vector<TConMsg> out;
  if (text.empty() || text.size() > kInsAuxPart * kInsAuxMaxParts) return out;
  const uint8_t type = text.size() > 4 ? mtSolvaneData : mtSolvaneMsgFlag;
  uint8_t seq = 0;
  // A text of 250 bytes gives parts of 100, 100 and 50 bytes, with sequence bytes 0, 1 and 0x82.
  for (size_t at = 0; at < text.size(); at += kInsAuxPart, ++seq) {
    const size_t part = std::min(kInsAuxPart, text.size() - at);
    TConMsg m(kMsgHdrLen + part);
    m.SetStamp(now);
    m.SetSrc(kInsAuxNode);
    m.SetDest(nodes::Link);
    m.SetType(type);
    m.SetSeq(uint8_t(seq | (at + part >= text.size() ? kSeqLast : 0)));
    m.SetNode(headNode);
    std::memcpy(m.Data() + kMsgHdrLen, text.data() + at, part);
    out.push_back(std::move(m));
  }
  return out;
}
