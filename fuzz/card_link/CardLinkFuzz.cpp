// Fuzz target: what a serial interface-card line receives, from the frame
// decoder through the card link, its link exchange and the link group to
// the head nodes (start-up, alives, records, data parts, the sensor at 76,
// responders, the hand controller).
//
// The first input byte sets the line: bit 0 57600 baud (the attitude-sensor
// path), bit 1 ProxyHead, bit 2 ProxyQel, bit 3 frames end with a line feed.
// After it, each control byte gives the length of the next chunk of line
// bytes (bits 0-5, plus one) and what happens after it (bits 6-7): nothing,
// a shared one-second tick, the link's one-second timers firing, or the
// clock moving on by 600 ms.
//
// Every message that reaches the main exchange must be a whole node message
// whose length word is its size.

#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "fuzz/FuzzSupport.h"
#include "heads/node/ConHead.h"
#include "links/ConQelCom.h"
#include "links/ConQelGroup.h"
#include "links/QelConExchange.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>
#include <cstdlib>
#include <memory>

namespace {

using fuzz_support::Require;

// The clock the decoder reads, moved by the input.
class StepClock : public platform::Clock {
public:
  uint32_t TickCount() const override { return uint32_t(ms); }
  int64_t UtcMs() const override { return 1767225600000 + ms; }
  int32_t UtcOffsetSeconds(int64_t) const override { return 0; }
  int64_t MonotonicNs() const override { return ms * 1000000; }
  int64_t ms = 1000;
};

void EnsureApplication() { fuzz_support::EnsureApplication("fuzz_card_link"); }

void Fire(QObject *owner, const char *name) {
  auto *t = owner->findChild<QTimer *>(name);
  if (!t || !t->isActive()) return;
  QTimerEvent e(t->timerId());
  QCoreApplication::sendEvent(t, &e);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  EnsureApplication();
  StepClock clock;
  platform::SetActiveClock(&clock);
  {
    TConGlobals globals;
    TTimerList timers;
    timers.SetExternalTicks(true);
    TBasicConExchange main;
    TConQelGroup group(nullptr, &main, nullptr, &timers, nullptr);
    group.SetActive(true);
    Require(group.IsMaster());
    group.OnSendConMsg = [](TConQelGroup *, TNodes, const TConMsg &m) {
      Require(m.Size() >= kMsgHdrLen);
      Require(m.Len() == m.Size());
    };

    // The line, without a port (never opened): the decoder is fed directly.
    auto *x = new TQelConExchange(&group);
    auto *link = new TConQelCom(&group);
    link->SetConnection(x);
    link->SetKey("Comms\\Fuzz");
    const uint8_t mode = data[0];
    link->Codec().SetBaudRate(mode & 1 ? br57600 : br115200);
    link->SetProxyHead(mode & 2);
    link->SetProxyQel(mode & 4);
    TV4Decoder &dec = link->Codec().Decoder();
    dec.V4Mode = true;
    dec.UseEventChar = mode & 8;
    dec.OnRx = [link](std::string_view frame) { link->Receive(frame); };

    std::vector<std::unique_ptr<TConHead>> heads;
    for (TNodes nd : {2, 12, 76, 85, 86, 253}) {
      auto h = std::make_unique<TConHead>();
      h->SetNode(nd);
      h->SetPriority(1);
      h->SetConnection(&main);
      h->SetTimerList(&timers);
      h->SetActive(true);
      heads.push_back(std::move(h));
    }

    size_t at = 1;
    while (at < size) {
      const uint8_t control = data[at++];
      const size_t n = std::min<size_t>((control & 0x3F) + 1, size - at);
      dec.RxData(ByteSpan(data + at, n), clock.ms);
      at += n;
      switch (control >> 6) {
      case 1:
        timers.Tick();
        break;
      case 2:
        for (const char *t : {"ResponderTimer", "SensorActiveTimer", "SensorAliveTimer"}) Fire(link, t);
        break;
      case 3:
        clock.ms += 600;
        break;
      default:
        break;
      }
    }
    heads.clear();
    delete link;
    delete x;
  }
  platform::SetActiveClock(nullptr);
  return 0;
}
