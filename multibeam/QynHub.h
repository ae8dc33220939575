// A hub of the multibeam line: a device on the hub ports. Its own replies
// and serial ports come with the hub exports; here it takes the replies that
// every device gives and keeps its link-activity count.
#pragma once

#include "multibeam/QynDevice.h"

class CQynHub : public CQynDevice {
public:
  static constexpr int kHubHeadType = 128;
  CQynHub(CTalmiraNetwork &network, uint16_t id) : CQynDevice(network, id, kHubHeadType) {}
  bool IsHub() const override { return true; }
  void Dispatch(talmira::ByteView d) { HandleDeviceReply(d); }
};
