#include "platform/ThreadPriority.h"

#if defined(__linux__)
#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(__linux__)
namespace {
// On Linux a thread's nice value is its own, addressed by its thread id.
id_t ThisThread() { return id_t(syscall(SYS_gettid)); }
} // namespace

int ThreadNiceValue() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, ThisThread());
  return errno == 0 ? nice : 0;
}

void LowerThreadPriority() {
  // Raising the nice value needs no privilege; failing leaves it as it is.
  setpriority(PRIO_PROCESS, ThisThread(), std::min(ThreadNiceValue() + 10, 19));
}
#else
int ThreadNiceValue() { return 0; }
void LowerThreadPriority() {}
#endif

} // namespace platform
