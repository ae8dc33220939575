/*
 * Writes and reads frame marks, turns world-update commands into calls on a TVideoWorld and checks
 * the world names that may be loaded. An update is walked twice with the same bounds checks: first
 * to find its last particle item, then to apply the items in order. Each item is read through a
 * view of its own bytes alone.
 */
#include "video/VideoControlMsgs.h"

#include <algorithm>

TConMsg MakeFrameMark(TNodes node, uint32_t number, bool secondCamera, TDateTime stamp) {
  TConMsg msg(kFrameMarkLen);
  msg.SetStamp(stamp);
  msg.SetSrc(node);
  msg.SetDest(255);
  InitMsgType(node, msg, mtVideoFrameIdx);
  StoreLE(msg.MutableBytes(), kFrameMarkOffNumber, secondCamera ? (number | kSecondCameraBit) : number);
  return msg;
}

// The camera cannot be told from the result: stored values 5 and 0x80000005 both give 5.
std::optional<uint32_t> FrameMarkNumber(const TConMsg &msg) {
  uint32_t n = 0;
  if (msg.Len() < kFrameMarkLen || !LoadLE(msg.Bytes(), kFrameMarkOffNumber, n)) return std::nullopt;
  return n & ~kSecondCameraBit;
}

namespace {

// Offsets count from the tag byte, so the payload starts at 1. The walker has already made sure
// that the item is whole.
struct ItemReader {
  ByteSpan item; // the tag byte and its payload
  int32_t I32(size_t at) const { return GetLE<int32_t>(item, at); }
  uint32_t U32(size_t at) const { return GetLE<uint32_t>(item, at); }
  float F32(size_t at) const { return GetLE<float>(item, at); }
  TVec3f Vec(size_t at) const { return {F32(at), F32(at + 4), F32(at + 8)}; }
};

// Mobile indexes come straight from the message; a bad one skips the call that would use it.
bool MobileOk(const TVideoWorld &w, int32_t m) { return m >= 0 && m < w.MobileCount(); }

void ApplyItem(uint8_t tag, const ItemReader &r, TVideoWorld &w) {
  switch (tag) {
  case 1:
    if (MobileOk(w, r.I32(1))) w.SetBodyPose(r.I32(1), r.Vec(5), r.Vec(17), r.Vec(29));
    break;
  case 2: {
    const int32_t m = r.I32(1), c = r.I32(5);
    // The mobile is tested first, so that CameraCount is asked only about one that exists.
    if (MobileOk(w, m) && c >= 0 && c < w.CameraCount(m))
      w.SetCameraPose(m, c, r.Vec(9), r.Vec(21), r.Vec(33), r.F32(45));
    break;
  }
  case 3: {
    const int32_t m = r.I32(1), l = r.I32(5);
    if (MobileOk(w, m) && l >= 0 && l < w.LightCount(m)) w.SetMobileLightIntensity(m, l, r.F32(9));
    break;
  }
  case 4:
    w.SetLightIntensity(r.F32(1));
    break;
  case 5:
    if (MobileOk(w, r.I32(1))) w.SelectMobile(r.I32(1));
    w.SelectCamera(r.I32(5));
    break;
  case 6:
    if (MobileOk(w, r.I32(1))) w.SelectMobile(r.I32(1));
    break;
  // The on/off byte lies at 1, which puts the range at 2 and 6 and the colour at 10. Fog is
  // switched last, with its new values already set.
  case 7:
    w.SetFogRange(r.F32(2), r.F32(6));
    w.SetFogColour(r.U32(10));
    w.SetFogEnabled(r.item[1] != 0);
    break;
  case 8:
    w.SetParticleDensity(r.I32(2));
    w.SetParticlesEnabled(r.item[1] != 0);
    break;
  default:
    break;
  }
}

// Calls f(tag, offset, length) for each item within the message, in order.
template <class F> void ForEachWorldItem(ByteSpan bytes, F &&f) {
  for (size_t at = kVideoCmdOffPayload; at < bytes.size();) {
    const uint8_t tag = bytes[at];
    if (tag == 0 || tag > 8) break;
    // The tag byte counts too: tag 7 has 13 payload bytes and moves the walk on by 14. The test
    // below compares with the bytes left, so a cut item ends the walk unread.
    const size_t length = 1 + kWorldItemSizes[tag];
    if (length > bytes.size() - at) break;
    f(tag, at, length);
    at += length;
  }
}

} // namespace

int ApplyWorldUpdate(const TConMsg &msg, TVideoWorld &world) {
  const size_t end = std::min<size_t>(msg.Len(), msg.Size());
  const ByteSpan bytes = msg.Bytes().first(end);
  // Of the particle items, the message's last one alone is applied (in its
  // place): each makes the cloud anew, and a message holds thousands.
  size_t lastParticles = 0;
  // Items start at offset 16, so 0 can stand for "no particle item".
  ForEachWorldItem(bytes, [&lastParticles](uint8_t tag, size_t at, size_t) {
    if (tag == 8) lastParticles = at;
  });
  int applied = 0;
  // Particle items passed over still count: tags 8, 1, 8 apply the 1 and the second 8, and the
  // result is 3.
  ForEachWorldItem(bytes, [&](uint8_t tag, size_t at, size_t length) {
    if (tag != 8 || at == lastParticles) ApplyItem(tag, ItemReader{bytes.subspan(at, length)}, world);
    ++applied;
  });
  return applied;
}

std::string ResolveWorldFile(const std::string &worldsFolder, const std::string &name) {
  if (worldsFolder.empty() || name.empty() || name == "." || name == "..") return {};
  // Refuses ".." anywhere, even in a name such as "a..b". Whether the file exists is not looked at
  // here.
  if (name.find("..") != std::string::npos) return {};
  for (const unsigned char ch : name)
    if (ch < 0x20 || ch == 0x7F || ch == '/' || ch == '\\' || ch == ':') return {};
  return worldsFolder + (worldsFolder.back() == '/' ? "" : "/") + name;
}
