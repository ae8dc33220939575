#pragma once
// A program on another computer that drives a video window's 3-D world: it
// connects to the exchange server, attaches a head peer at its own node as
// master, and sends video-control commands (type 68) to the window's node.

#include "core/remote/BasicClientSocket.h"
#include "video/world/VideoWorld.h"

#include <cstdint>
#include <string>
#include <vector>

namespace videoctl {

// World-update items, each a tag byte and its payload.
class TWorldItems {
public:
  TWorldItems &MobilePose(int32_t mobile, TVec3f position, TVec3f direction, TVec3f up);
  TWorldItems &CameraPose(int32_t mobile, int32_t camera, TVec3f position, TVec3f direction, TVec3f up, float field);
  TWorldItems &MobileLight(int32_t mobile, int32_t light, float intensity);
  TWorldItems &WorldLight(float intensity);
  TWorldItems &SelectMobileCamera(int32_t mobile, int32_t camera);
  TWorldItems &SelectMobile(int32_t mobile);
  TWorldItems &Fog(bool enabled, float start, float end, uint32_t colour);
  TWorldItems &Particles(bool enabled, int32_t density);
  const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
  void Tag(uint8_t tag) { bytes_.push_back(tag); }
  void I32(int32_t v);
  void F32(float v);
  void Vec(TVec3f v) { F32(v.x), F32(v.y), F32(v.z); }
  std::vector<uint8_t> bytes_;
};

// The command message from src to dest: sub-type 1 with a world file name,
// 2 alone, 3 with items (closed by tag 0).
TConMsg LoadSimulationCommand(TNodes src, TNodes dest, const std::string &worldName);
TConMsg BackToVideoCommand(TNodes src, TNodes dest);
TConMsg WorldUpdateCommand(TNodes src, TNodes dest, const TWorldItems &items);

class TVideoCtlClient : public TBasicClientSocket {
public:
  TVideoCtlClient(const std::string &host, int port, TNodes ownNode);
  // Connects and attaches; false when no connection came within timeoutMs.
  bool Open(int timeoutMs = 5000);
  void Send(const TConMsg &msg);
  // Waits until everything queued has left (or timeoutMs).
  bool Flush(int timeoutMs = 2000);
  TNodes OwnNode() const { return own_; }

protected:
  TSocketPacketProcessor *CreateProcessor(QTcpSocket *socket) override;

private:
  TNodes own_;
};

} // namespace videoctl
