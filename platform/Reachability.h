#pragma once
// Whether a device on the network answers, as a ping would say: the round
// trip in milliseconds, or -1. Raw sockets (ICMP echo) need privileges on
// Linux, so the default probe opens a TCP connection to the device's own
// port and closes it at once: a connection accepted within the time-out is
// an answer, a refusal, an error or the time-out is none.
//
// Probes never block: the answer comes later, on the thread that asked,
// and never after the context object is gone. Tests may install their own.

#include <cstdint>
#include <functional>
#include <string>

class QObject;

namespace platform {

class Reachability {
public:
  virtual ~Reachability() = default;
  // Calls done once with the round trip in ms (0 or more) or -1.
  virtual void Probe(const std::string &host, uint16_t port, int timeoutMs, QObject *context,
                     std::function<void(int ms)> done) = 0;
};

// The probe every caller uses; passing nullptr restores the default.
Reachability &ActiveReachability();
void SetActiveReachability(Reachability *probe);

} // namespace platform
