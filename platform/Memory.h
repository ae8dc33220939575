#pragma once
// The machine's memory, as program logic that sizes itself by it asks for it
// (the largest chart picture the program loads), behind an interface so that
// tests can stand in a small machine without being one.

#include <cstdint>

namespace platform {

class Memory {
public:
  virtual ~Memory() = default;
  // Bytes of physical memory; -1 when the query fails.
  virtual int64_t PhysicalBytes() const = 0;
};

// This machine.
Memory &SystemMemory();

// The instance every component uses; the system one unless a test installed
// another. Passing nullptr restores the system one.
Memory &ActiveMemory();
void SetActiveMemory(Memory *memory);

} // namespace platform
