#pragma once
// The maker's interface-card drivers, as the card links reach them: open a
// device by name, device I/O control with in and out buffers, and counting
// semaphores that a link creates, hands to the driver by handle, and waits
// on in a driver thread while the driver releases them. The older driver is
// loaded by name, takes one command record per call and posts its event
// messages to the receiver given at load.
//
// No such driver exists on this platform: the default drivers find no
// device (and say so once). Tests install a fake that plays a card.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// A semaphore's handle as the driver sees it (a 32-bit number in the
// configuration buffer); 0 is never a handle.
using DriverHandle = uint32_t;

// Counting semaphores created by one link and waited on together (with a
// stop signal) by its driver thread. Released from any thread through
// ReleaseDriverSemaphore.
class DriverSemaphores {
public:
  DriverSemaphores();
  ~DriverSemaphores();
  DriverSemaphores(const DriverSemaphores &) = delete;
  DriverSemaphores &operator=(const DriverSemaphores &) = delete;

  DriverHandle Create(uint32_t initial, uint32_t maximum);
  // Closes every semaphore of the set; their handles resolve no more.
  void CloseAll();
  // Takes one count when there is one, without waiting.
  bool TryAcquire(DriverHandle h);
  // Waits until the stop signal is set (answers -1) or one of the
  // semaphores in order has a count: takes one and answers its index (the
  // first in order when several have counts).
  int WaitAny(const std::vector<DriverHandle> &order);
  void SignalStop();
  void ClearStop();

private:
  friend bool ReleaseDriverSemaphore(DriverHandle h, uint32_t count);
  struct Sem {
    uint32_t count = 0;
    uint32_t maximum = 0;
  };
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<DriverHandle, Sem> sems_;
  bool stop_ = false;
};

// The driver's side: adds count to the semaphore (never above its maximum).
// False for a handle that resolves to no open semaphore.
bool ReleaseDriverSemaphore(DriverHandle h, uint32_t count = 1);

// An open device of the current driver family.
class CardDevice {
public:
  virtual ~CardDevice() = default;
  // Device I/O control: in bytes to the driver, up to out.size() bytes back
  // (returned: how many). False when the call fails.
  virtual bool Control(uint32_t code, const std::vector<uint8_t> &in, std::vector<uint8_t> &out, size_t &returned) = 0;
};

// Where the older driver posts its event messages (message number, first
// and second parameter); called from any thread.
using VxdPost = std::function<void(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

// The loaded older driver: one command record per call, answered in place.
class VxdDevice {
public:
  virtual ~VxdDevice() = default;
  virtual bool Control(uint32_t code, std::vector<uint8_t> &record) = 0;
};

class CardDrivers {
public:
  virtual ~CardDrivers() = default;
  // A driver of the current family is installed on this system.
  virtual bool Installed() const = 0;
  // Opens a device by name ("\\.\QelV4PciDevice0"); null when not present.
  virtual std::unique_ptr<CardDevice> OpenDevice(const std::string &name) = 0;
  // The system is of the older family that the older driver runs on.
  virtual bool OldFamily() const = 0;
  // Loads the older driver; null with a system error code when it fails
  // (50: not supported).
  virtual std::unique_ptr<VxdDevice> LoadVxd(const std::string &name, VxdPost post, int &error) = 0;
  // Removes a driver left loaded (by its file name).
  virtual void UnloadVxd(const std::string &name) = 0;
};

// The drivers every card link uses: none on this platform unless a test
// installed others. Passing nullptr restores the default.
CardDrivers &ActiveCardDrivers();
void SetActiveCardDrivers(CardDrivers *drivers);

} // namespace platform
