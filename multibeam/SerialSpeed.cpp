// Baud rates that the terminal interface has no constant for (14400, 56000):
// set through the kernel's termios2 interface, which cannot share a
// translation unit with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace talmira {

bool SetCustomBaud(int fd, int baud) {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = unsigned(baud);
  t.c_ospeed = unsigned(baud);
  return ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace talmira
