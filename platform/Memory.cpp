/*
 * Works out physical memory from two sysconf figures and hands out that instance or an installed
 * one.
 */
#include "platform/Memory.h"

#include <atomic>
#include <unistd.h>

namespace platform {
namespace {

class RealMemory final : public Memory {
public:
  int64_t PhysicalBytes() const override {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return -1;
    // Widened before multiplying, so that a 32-bit long cannot overflow: 2097152 pages of 4096
    // bytes give 8589934592.
    return int64_t(pages) * int64_t(pageSize);
  }
};

RealMemory realMemory;
std::atomic<Memory *> activeMemory{nullptr};

} // namespace

Memory &SystemMemory() { return realMemory; }

Memory &ActiveMemory() {
  Memory *m = activeMemory.load(std::memory_order_acquire);
  return m ? *m : realMemory;
}

void SetActiveMemory(Memory *memory) { activeMemory.store(memory, std::memory_order_release); }

} // namespace platform
