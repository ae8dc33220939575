#include "tools/headsim/Pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace headsim {

namespace {

// Whether a serial-port lock file names the terminal. Qt's serial port
// locks "LCK..pts_N" in a lock folder while it has the device open, and
// closes the device before it removes the lock: in that moment the number
// is free and a new pair can take it, and a port opened on the new pair is
// refused ("Permission error while locking the device") by the other
// process's lock. Such a number is passed over.
bool LockedByAnother(const std::string &slavePath) {
  const std::string prefix = "/dev/";
  if (slavePath.rfind(prefix, 0) != 0) return false;
  std::string name = "LCK.." + slavePath.substr(prefix.size());
  for (char &c : name)
    if (c == '/') c = '_';
  std::vector<std::string> folders = {"/var/lock", "/run/lock", "/tmp", "/var/tmp"};
  if (const char *tmp = std::getenv("TMPDIR")) folders.emplace_back(tmp);
  std::error_code ec;
  for (const std::string &folder : folders)
    if (std::filesystem::exists(folder + "/" + name, ec)) return true;
  return false;
}

} // namespace

Pty::Pty() {
  termios raw{};
  cfmakeraw(&raw);
  cfsetspeed(&raw, B115200);
  // Pairs passed over stay open until a free one is found, so that the
  // next try gets another number.
  std::vector<std::pair<int, int>> passed;
  for (int attempt = 0; attempt < 32; ++attempt) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
      error_ = std::strerror(errno);
      master_ = slave_ = -1;
      break;
    }
    if (!LockedByAnother(name)) {
      slavePath_ = name;
      break;
    }
    passed.emplace_back(master_, slave_);
    master_ = slave_ = -1;
    error_ = std::string("every terminal had a lock file: ") + name;
  }
  for (const auto &[m, s] : passed) {
    ::close(s);
    ::close(m);
  }
  if (master_ < 0) return;
  error_.clear();
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty() { Close(); }

unsigned Pty::Speed() const {
  termios t{};
  if (slave_ < 0 || tcgetattr(slave_, &t) != 0) return 0;
  static const std::pair<speed_t, unsigned> rates[] = {{B1200, 1200},   {B2400, 2400},     {B4800, 4800},
                                                       {B9600, 9600},   {B19200, 19200},   {B38400, 38400},
                                                       {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  for (const auto &[code, rate] : rates)
    if (cfgetospeed(&t) == code) return rate;
  return 0;
}

void Pty::Close() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
}

bool Pty::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (master_ < 0) return false;
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(size_t(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

long Pty::WriteSome(std::string_view bytes) {
  if (master_ < 0) return -1;
  for (;;) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n >= 0) return long(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN ? 0 : -1;
  }
}

std::string Pty::ReadAvailable() {
  std::string out;
  char buf[4096];
  while (master_ >= 0) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

} // namespace headsim
