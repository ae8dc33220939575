/*
 * Reads a head node's identity from the settings store, and builds and sends its parameter block.
 * A block is first wrapped by MakeParamsMsg; the two send functions then pass on that same
 * message.
 */
#include "ins/HeadParams.h"

#include "heads/node/ConHead.h"

#include <cstring>

bool LoadHeadIdentity(TConHead &head, int defNode, TAppClasses defClass) {
  TRegistryCtrl *reg = head.RegCtrl();
  const std::string key = head.Key();
  if (!reg || key.empty()) return false;
  head.SetLocation(reg->ReadString(key, "Location", ""));
  head.SetNode(TNodes(reg->ReadInteger(key, "Node", defNode)));
  head.SetPriority(TPriority(reg->ReadInteger(key, "Priority", 128)));
  head.SetConClass(TAppClasses(reg->ReadByte(key, "AppClass", uint8_t(defClass))));
  head.SetRemoteConnectType(TRemoteConnectTypes(reg->ReadByte(key, "RemoteConnectType", 1)));
  return true;
}

void MakeParamsMsg(const TConHead &head, TConMsg &msg, uint8_t type, ByteSpan block) {
  const auto length = uint16_t(kMsgHdrLen + block.size());
  // A message of the right size is reused: a 117-byte block needs kMsgHdrLen + 117 = 132 bytes, so
  // only another block size allocates anew.
  if (msg.Size() != length) msg = TConMsg(length);
  head.InitMsg(msg, length);
  head.InitMsgType(msg, type);
  std::memcpy(msg.Data() + kMsgHdrLen, block.data(), block.size());
}

void SendParams(TConHead &head, TConMsg &msg) {
  head.DebugLog("Send Params");
  head.StampMsg(msg);
  head.SendToLink(msg);
  head.SendToSlaves(msg);
}

void SendParamsToPeers(TConHead &head, const TConMsg &msg) {
  // Only a node that was master before the change and still is one sends.
  if (!head.WasMaster || !head.IsMaster()) return;
  head.DebugLog("Send Params to Peers");
  head.SendToSlaves(msg);
}
