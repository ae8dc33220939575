#pragma once
// A fake of the interface-card drivers for the card links' tests: a card
// behind the current driver that records every device I/O control call and
// answers from queued data, releasing the link's semaphores as a driver
// would; and an older driver that records every command record and posts
// its numbered event messages when the test says. Installed for the
// fixture's lifetime.

#include "platform/CardDriver.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace links_test {

class FakeCard {
public:
  struct Call {
    uint32_t code;
    std::vector<uint8_t> in;
  };
  std::vector<Call> calls;
  uint32_t version = 0x00510002; // driver version 2, FPGA version 0x51
  bool failConfigure = false;
  uint8_t lanRev = 0x37;
  uint32_t adc = 0x00020001;
  // Releases the transmit-ready semaphore after configuration and after
  // every LAN write (the card sends at once).
  bool transmitterReady = true;
  std::deque<std::vector<uint8_t>> lanIn, aux1In, aux2In, sdlcIn, yerkIn;
  std::vector<uint8_t> lanStatus{1, 0};
  uint8_t yerkStatus = 0, aux1Status = 0, aux2Status = 0;
  std::vector<uint8_t> config; // the last configuration buffer

  bool Control(uint32_t code, const std::vector<uint8_t> &in, std::vector<uint8_t> &out, size_t &returned) {
    calls.push_back({code, in});
    returned = 0;
    auto give = [&](const std::vector<uint8_t> &bytes) {
      returned = std::min(bytes.size(), out.size());
      std::copy_n(bytes.begin(), returned, out.begin());
      return true;
    };
    auto word = [](uint32_t v) {
      return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    auto next = [&](std::deque<std::vector<uint8_t>> &q) {
      if (q.empty()) return false;
      give(q.front());
      q.pop_front();
      return true;
    };
    switch (code) {
    case 0x222400:
      return give(word(version));
    case 0x222000:
      if (failConfigure) return false;
      config = in;
      if (transmitterReady) Signal(8);
      return true;
    case 0x22205C:
      return give(word(lanRev));
    case 0x222008:
      if (transmitterReady) Signal(8);
      return true;
    case 0x222004:
      return next(lanIn);
    case 0x22200C:
      return give(lanStatus);
    case 0x222010:
      return next(yerkIn);
    case 0x222018:
      return give({yerkStatus});
    case 0x222024:
      return give({aux1Status});
    case 0x22204C:
      return give({aux2Status});
    case 0x222028:
      return give(word(aux1In.empty() ? 0 : uint32_t(aux1In.front().size())));
    case 0x222050:
      return give(word(aux2In.empty() ? 0 : uint32_t(aux2In.front().size())));
    case 0x22201C:
      return next(aux1In);
    case 0x222044:
      return next(aux2In);
    case 0x222034:
      return give(word(adc));
    case 0x222038:
      return next(sdlcIn);
    default:
      return true;
    }
  }
  // The driver releases the semaphore whose handle sits at this offset of
  // the configuration buffer.
  void Signal(size_t offset) {
    if (config.size() < offset + 4) return;
    const uint32_t h = uint32_t(config[offset]) | uint32_t(config[offset + 1]) << 8 |
                       uint32_t(config[offset + 2]) << 16 | uint32_t(config[offset + 3]) << 24;
    platform::ReleaseDriverSemaphore(h);
  }
  // The input of every call with this code, in order.
  std::vector<std::vector<uint8_t>> Inputs(uint32_t code) const {
    std::vector<std::vector<uint8_t>> out;
    for (const Call &c : calls)
      if (c.code == code) out.push_back(c.in);
    return out;
  }
  size_t Count(uint32_t code) const { return Inputs(code).size(); }
};

class FakeVxd {
public:
  std::vector<std::vector<uint8_t>> records; // every record as passed
  uint32_t portHandle = 0x4321;
  uint8_t cardKind = 1;
  // Answers to reads, by read command: the message bytes from the type on
  // with source, destination and delivered length.
  struct Read {
    uint8_t src, dest;
    std::vector<uint8_t> data;
  };
  std::deque<Read> reads;
  platform::VxdPost post;

  bool Control(uint32_t code, std::vector<uint8_t> &r) {
    if (code != 0x1007) return true;
    records.push_back(r);
    switch (r[4]) {
    case 1:
      r[0] = uint8_t(portHandle);
      r[1] = uint8_t(portHandle >> 8);
      r[2] = r[3] = 0;
      r[41] = cardKind;
      break;
    case 2:
      std::fill_n(r.begin(), 4, 0);
      break;
    case 4:
    case 8:
    case 10:
    case 12:
    case 18:
    case 24:
      if (!reads.empty()) {
        const Read rd = reads.front();
        reads.pop_front();
        r[5] = rd.src;
        r[6] = rd.dest;
        r[7] = uint8_t(rd.data.size());
        r[8] = uint8_t(rd.data.size() >> 8);
        std::copy(rd.data.begin(), rd.data.end(), r.begin() + 9);
      }
      break;
    default:
      break;
    }
    return true;
  }
  // Posts an event message as the driver does: code and sequence number.
  void Event(uint8_t code, uint8_t seq, intptr_t lParam = 0) {
    if (post) post(2024, uintptr_t(code) | (uintptr_t(seq) << 8), lParam);
  }
  // The records passed with a command code.
  std::vector<std::vector<uint8_t>> With(uint8_t command) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &r : records)
      if (r[4] == command) out.push_back(r);
    return out;
  }
};

class FakeCardDrivers : public platform::CardDrivers {
public:
  FakeCardDrivers() { platform::SetActiveCardDrivers(this); }
  ~FakeCardDrivers() override { platform::SetActiveCardDrivers(nullptr); }

  bool installed = true;
  bool oldFamily = false;
  FakeCard pci, isa;
  FakeVxd vxd;
  std::vector<std::string> opened;
  std::vector<std::string> unloaded;
  int loadError = 0;

  bool Installed() const override { return installed; }
  std::unique_ptr<platform::CardDevice> OpenDevice(const std::string &name) override {
    opened.push_back(name);
    FakeCard *card = name == "\\\\.\\QelV4PciDevice0" ? &pci : name == "\\\\.\\QelV4IsaDevice0" ? &isa : nullptr;
    if (!card) return nullptr;
    struct Device : platform::CardDevice {
      FakeCard &card;
      explicit Device(FakeCard &c) : card(c) {}
      bool Control(uint32_t code, const std::vector<uint8_t> &in, std::vector<uint8_t> &out,
                   size_t &returned) override {
        return card.Control(code, in, out, returned);
      }
    };
    return std::make_unique<Device>(*card);
  }
  bool OldFamily() const override { return oldFamily; }
  std::unique_ptr<platform::VxdDevice> LoadVxd(const std::string &name, platform::VxdPost post, int &error) override {
    opened.push_back(name);
    if (loadError) {
      error = loadError;
      return nullptr;
    }
    vxd.post = std::move(post);
    struct Device : platform::VxdDevice {
      FakeVxd &vxd;
      explicit Device(FakeVxd &v) : vxd(v) {}
      bool Control(uint32_t code, std::vector<uint8_t> &record) override { return vxd.Control(code, record); }
    };
    return std::make_unique<Device>(vxd);
  }
  void UnloadVxd(const std::string &name) override { unloaded.push_back(name); }
};

} // namespace links_test
