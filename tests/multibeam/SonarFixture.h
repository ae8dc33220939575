// A network with open sockets and no workers, one sonar sending to a device
// endpoint on 127.0.0.2, and a recorder of every host callback, so that the
// sonar's behaviour is driven datagram by datagram.
#pragma once

#include "Fixture.h"
#include "MultibeamSim.h"
#include "NetSupport.h"
#include "multibeam/QynSonar.h"
#include "multibeam/TalmiraNetwork.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace sonarfixture {

using fixture::Block;
using fixture::Bytes;
using namespace std::chrono_literals;

struct Call {
  int Type;
  int Length;    // as the sized handler is given it
  Bytes Data;    // the record or message as passed
  Bytes Samples; // beam records: the samples the pointer names
  int MessageHandlerLength = 0; // as the message handler is given it (-1: passed as it came)
};

// Records what the library hands over: registered as the sized handler
// (Handler: the data, by the byte counts it is given) and as the message
// handler (MessageHandler: the lengths of the interface, matched to the
// same call). The hub handler (Handler) sees -1 for what came as it was.
class Recorder {
public:
  static Recorder &Instance() {
    static Recorder r;
    return r;
  }
  static void Handler(int type, int length, const void *data) { Instance().Add(type, length, data); }
  // Called before the sized handler for the same message.
  static void MessageHandler(int, int length, const void *) { tMessageLength = length; }
  // Both, on a network.
  static void Register(CTalmiraNetwork &net) {
    net.Handler.store(&MessageHandler);
    net.SizedHandler.store(&Handler);
  }
  void Add(int type, int length, const void *data) {
    Call c{type, length, {}, {}, tMessageLength};
    tMessageLength = 0;
    const auto *p = static_cast<const uint8_t *>(data);
    if (type == QYN_MSG_BEAM || type == QYN_MSG_ZOOM_BEAM) {
      const auto *b = static_cast<const TQynBeamRecord *>(data);
      c.Data.assign(p, p + sizeof *b);
      c.Samples.assign(b->Samples, b->Samples + length);
    } else if (type == QYN_MSG_PING_LINE || type == QYN_MSG_ZOOM_PING_LINE) {
      c.Data.assign(p, p + TQYN_LINE_HEADER_SIZE + length);
    } else if (type == QYN_MSG_IMAGE_FRAME) {
      c.Data.assign(p, p + 44 + 8 * length); // the frame record: length is its beam count
    } else if (data && length > 0) {
      c.Data.assign(p, p + length);
    }
    std::lock_guard<std::mutex> lock(Lock_);
    Calls_.push_back(std::move(c));
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(Lock_);
    return Calls_;
  }
  std::vector<Call> OfType(int type) {
    std::vector<Call> out;
    for (auto &c : Calls())
      if (c.Type == type) out.push_back(c);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Lock_);
    Calls_.clear();
  }

private:
  static inline thread_local int tMessageLength = 0;
  std::mutex Lock_;
  std::vector<Call> Calls_;
};

inline CTalmiraNetwork::Ports DistinctFreePorts() {
  const auto ports = multibeamsim::FreeUdpPorts(4);
  CTalmiraNetwork::Ports p;
  p.SonarIn = ports[0];
  p.SonarOut = ports[1];
  p.HubIn = ports[2];
  p.HubOut = ports[3];
  return p;
}

// Device messages, from the protocol's tables.
inline Bytes Status(uint16_t id, uint8_t stateFlags, uint8_t version = 1, bool configured = true) {
  return Block(112, {{0, {0x40, 1, uint8_t(id), uint8_t(id >> 8)}},
                     {7, {version}},
                     {68, {0x05, uint8_t(configured ? 1 : 0)}},
                     {94, {stateFlags, 0x01}}}); // Ethernet at 100 Mbit/s
}
inline Bytes Head(uint16_t id, uint8_t ping, uint16_t lines, uint16_t samples, uint8_t code = 0, bool oneByte = true,
                  bool rle = false) {
  return Block(46, {{0, {'A', 1, uint8_t(id), uint8_t(id >> 8)}},
                    {7, {1}},
                    {8, {ping}},
                    {10, {uint8_t(oneByte ? 4 : 0), 0}},
                    {22, {uint8_t(lines), uint8_t(lines >> 8)}},
                    {28, {uint8_t(samples), uint8_t(samples >> 8)}},
                    {44, {uint8_t(rle ? 1 : 0), code}}});
}
inline Bytes Line(uint16_t id, uint8_t ping, uint16_t n, const Bytes &samples, bool resent = false,
                  uint8_t type = 'B') {
  Bytes b = Block(16, {{0, {type, 1, uint8_t(id), uint8_t(id >> 8)}},
                       {7, {1}},
                       {8, {0xAB, ping, uint8_t(n), uint8_t((n >> 8) | (resent ? 0x80 : 0)), 0x12, 0x34, 0x0F, 0x01}}});
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}
inline Bytes Tail(uint16_t id, uint8_t ping, bool final, uint8_t type = 'C') {
  return Block(12, {{0, {type, 1, uint8_t(id), uint8_t(id >> 8), 0x11, 0x22, 0x33, 1}},
                    {8, {ping, uint8_t(final ? 0x80 : 0), 0x44, 0x55}}});
}
inline Bytes Retry(uint16_t type, uint16_t first, uint16_t count, uint16_t id = 7) {
  return Block(16, {{0, {0x30, 1, uint8_t(id), uint8_t(id >> 8), 0, 0, 2, 1}},
                    {8, {uint8_t(type), 0, uint8_t(first), uint8_t(first >> 8), uint8_t(count), uint8_t(count >> 8)}}});
}

class SonarTest : public ::testing::Test {
protected:
  void SetUp() override {
    netsupport::IsolateNetwork();
    Ports = DistinctFreePorts();
    ASSERT_TRUE(Net.SetPorts(Ports));
    ASSERT_TRUE(Net.OpenSockets());
    Device = std::make_unique<netsupport::UdpEndpoint>("127.0.0.2", Ports.SonarOut);
    Sonar = Net.FindOrCreateSonar(7);
    // The network runs no workers here: the sonar's processing thread is
    // started by hand.
    Sonar->StartProcessing();
    Sonar->UseAltAddress({127, 0, 0, 2}, {255, 255, 255, 0});
    Sonar->SetTxToAlt(true);
    Recorder::Register(Net);
    Recorder::Instance().Clear();
  }
  void TearDown() override {
    Net.Stop();
    Recorder::Instance().Clear();
  }
  void Feed(const Bytes &d) { Net.ReceiveSonarDatagram(d.data(), d.size()); }
  // Everything the sonar sent, in order.
  std::vector<Bytes> Sent() { return Device->Drain(50ms); }

  CTalmiraNetwork Net;
  CTalmiraNetwork::Ports Ports;
  std::unique_ptr<netsupport::UdpEndpoint> Device;
  std::shared_ptr<CQynSonar> Sonar;
  Recorder &Calls = Recorder::Instance();
};

} // namespace sonarfixture
