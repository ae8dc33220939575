/*
 * Drives one POSIX terminal through a file descriptor and reports every failure as a stored and
 * returned code. Open must succeed first: it puts the terminal into raw, non-blocking mode, and
 * the setup calls then read the current terminal settings, change their own bits and write them
 * back. Write and Read loop over the system calls and use poll where they have to wait, after
 * Allowed has checked the time-out against the mode chosen at Open. The baud rate, handshake and
 * event settings are remembered in members, while data bits, parity and stop bits are read back
 * from the terminal. The class has no lock, so callers must serialise their calls.
 */
#include "multibeam/SerialPort.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace talmira {
bool SetCustomBaud(int fd, int baud);
} // namespace talmira

namespace {

// 0 means that there is no constant for the rate, as for 14400, and sends Setup to SetCustomBaud.
speed_t SpeedConstant(int baud) {
  switch (baud) {
  case 300: return B300;
  case 600: return B600;
  case 1200: return B1200;
  case 2400: return B2400;
  case 4800: return B4800;
  case 9600: return B9600;
  case 19200: return B19200;
  case 38400: return B38400;
  case 57600: return B57600;
  case 115200: return B115200;
  case 230400: return B230400;
  default: return 0;
  }
}

// poll takes a signed int in which a negative value waits forever, so long finite waits are cut to
// 0x7FFFFFFF instead of turning negative.
int PollTimeout(uint32_t ms) { return ms == CSerial::kInfinite ? -1 : int(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms); }

} // namespace

// A virtual call made in a destructor does not reach overrides in derived classes, so this runs
// CSerial's own Close.
CSerial::~CSerial() { Close(); }

bool CSerial::Allowed(bool overlapped, uint32_t timeoutMs) {
  // Without the overlapped model a caller's operation or a finite time-out
  // cannot be honoured.
  return Overlapped_ || (!overlapped && timeoutMs == kInfinite);
}

int32_t CSerial::Open(const std::string &device, uint32_t, uint32_t, bool overlapped) {
  if (Fd_ >= 0) return Result(kAlreadyOpen);
  // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the device from becoming
  // the controlling terminal, and O_CLOEXEC keeps the descriptor out of programs started later.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Result(errno);
  // Exclusive: a second open of the device fails.
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
    // Saved first, because close may change errno.
    const int e = errno;
    ::close(fd);
    return Result(e);
  }
  termios t{};
  // A device that is not a terminal fails here and is used without these settings.
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    // CLOCAL ignores the modem status lines and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // With VMIN and VTIME both zero a read returns at once with what has arrived, possibly
    // nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
  }
  // Stored only now, so a failed open leaves the object closed.
  Fd_ = fd;
  Overlapped_ = overlapped;
  EventMask_ = kEventReceived | kEventBreak | kEventError;
  return Result(kOk);
}

int32_t CSerial::Close() {
  if (Fd_ >= 0) ::close(Fd_);
  // Makes a second Close harmless: the old number may by then belong to another open file.
  Fd_ = -1;
  return Result(kOk);
}

int32_t CSerial::Setup(int baud, int dataBits, Parity parity, StopBits stopBits) {
  if (Fd_ < 0) return Result(kNotOpen);
  termios t{};
  if (tcgetattr(Fd_, &t) != 0) return Result(errno);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  // Values other than 5, 6 and 7 give 8 data bits.
  t.c_cflag |= dataBits == 5 ? CS5 : dataBits == 6 ? CS6 : dataBits == 7 ? CS7 : CS8;
  if (parity != kParityNone) {
    t.c_cflag |= PARENB;
    if (parity == kParityOdd || parity == kParityMark) t.c_cflag |= PARODD;
    t.c_iflag |= INPCK;
  } else {
    t.c_iflag &= ~INPCK;
  }
  if (stopBits != kOneStopBit) t.c_cflag |= CSTOPB;
  const speed_t speed = SpeedConstant(baud);
  if (speed) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  // Must come before SetCustomBaud, which changes only the speed of the settings in force. Done
  // afterwards, it would put back the old speed still held in t.
  if (tcsetattr(Fd_, TCSANOW, &t) != 0) return Result(errno);
  if (!speed && !talmira::SetCustomBaud(Fd_, baud)) return Result(errno ? errno : EINVAL);
  // Reached only when everything was applied, so GetBaudRate never reports a rate that failed.
  Baud_ = baud;
  return Result(kOk);
}

int32_t CSerial::SetEventChar(uint8_t c, bool adjustMask) {
  if (Fd_ < 0) return Result(kNotOpen);
  EventChar_ = c;
  if (adjustMask) EventMask_ |= kEventChar;
  return Result(kOk);
}

// The mask is only remembered for GetEventMask; WaitEvent waits for input whatever it holds.
int32_t CSerial::SetMask(uint32_t mask) {
  if (Fd_ < 0) return Result(kNotOpen);
  EventMask_ = mask;
  return Result(kOk);
}

int32_t CSerial::WaitEvent(bool overlapped, uint32_t timeoutMs) {
  if (Fd_ < 0) return Result(kNotOpen);
  if (!Allowed(overlapped, timeoutMs)) return Result(kInvalidFunction);
  pollfd p{Fd_, POLLIN, 0};
  const int r = poll(&p, 1, PollTimeout(timeoutMs));
  if (r < 0) return Result(errno);
  return Result(r == 0 ? kTimeout : kOk);
}

int32_t CSerial::SetupHandshaking(int handshake) {
  // Checked before the open state, so a bad value gives kInvalidArgument on a closed port too.
  if (handshake < kHandshakeOff || handshake > kHandshakeSoftware) return Result(kInvalidArgument);
  if (Fd_ < 0) return Result(kNotOpen);
  termios t{};
  if (tcgetattr(Fd_, &t) != 0) return Result(errno);
  // Both kinds of flow control are cleared first, so switching from one to the other never leaves
  // both on.
  t.c_cflag &= ~CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF);
  if (handshake == kHandshakeHardware) t.c_cflag |= CRTSCTS;
  if (handshake == kHandshakeSoftware) t.c_iflag |= IXON | IXOFF;
  if (tcsetattr(Fd_, TCSANOW, &t) != 0) return Result(errno);
  Handshake_ = handshake;
  return Result(kOk);
}

int32_t CSerial::SetupReadTimeouts(int mode) {
  if (mode != kNonBlocking && mode != kBlocking) return Result(kInvalidArgument);
  if (Fd_ < 0) return Result(kNotOpen);
  // The current flags are read so that only O_NONBLOCK changes.
  const int flags = fcntl(Fd_, F_GETFL);
  if (flags < 0 || fcntl(Fd_, F_SETFL, mode == kNonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0)
    return Result(errno);
  return Result(kOk);
}

int CSerial::GetBaudRate() {
  if (Fd_ < 0) {
    Result(kNotOpen);
    return -1;
  }
  // The rate of the last successful Setup, or 0 if there was none; the terminal itself is not
  // asked.
  return Baud_;
}

int CSerial::GetDataBits() {
  termios t{};
  if (Fd_ < 0 || tcgetattr(Fd_, &t) != 0) {
    Result(Fd_ < 0 ? kNotOpen : errno);
    return -1;
  }
  switch (t.c_cflag & CSIZE) {
  case CS5: return 5;
  case CS6: return 6;
  case CS7: return 7;
  default: return 8;
  }
}

int CSerial::GetParity() {
  termios t{};
  if (Fd_ < 0 || tcgetattr(Fd_, &t) != 0) {
    Result(Fd_ < 0 ? kNotOpen : errno);
    return -1;
  }
  if (!(t.c_cflag & PARENB)) return kParityNone;
  return (t.c_cflag & PARODD) ? kParityOdd : kParityEven;
}

int CSerial::GetStopBits() {
  termios t{};
  if (Fd_ < 0 || tcgetattr(Fd_, &t) != 0) {
    Result(Fd_ < 0 ? kNotOpen : errno);
    return -1;
  }
  return (t.c_cflag & CSTOPB) ? kTwoStopBits : kOneStopBit;
}

int CSerial::GetHandshaking() {
  if (Fd_ < 0) {
    Result(kNotOpen);
    return -1;
  }
  return Handshake_;
}

uint32_t CSerial::GetEventMask() {
  if (Fd_ < 0) {
    Result(kNotOpen);
    return 0;
  }
  return EventMask_;
}

uint8_t CSerial::GetEventChar() { return EventChar_; }

int32_t CSerial::WriteText(const char *text, size_t *written, bool overlapped, uint32_t timeoutMs) {
  // A null text counts as length 0, so on an open port it writes nothing and succeeds.
  return Write(text, text ? std::strlen(text) : 0, written, overlapped, timeoutMs);
}

int32_t CSerial::Write(const void *data, size_t length, size_t *written, bool overlapped, uint32_t timeoutMs) {
  if (written) *written = 0;
  if (Fd_ < 0) return Result(kNotOpen);
  if (!Allowed(overlapped, timeoutMs)) return Result(kInvalidFunction);
  const auto *p = static_cast<const uint8_t *>(data);
  size_t done = 0;
  // One deadline for the whole transfer, not a fresh time-out for each partial write.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs == kInfinite ? 0 : timeoutMs);
  while (done < length) {
    const ssize_t n = ::write(Fd_, p + done, length - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full output buffer is not an error here; it falls through to the poll below.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (written) *written = done;
      return Result(errno);
    }
    int wait = -1;
    if (timeoutMs != kInfinite) {
      // Worked out anew on each round: with a time-out of 1000 ms and 400 ms gone, poll may wait
      // 600.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        // The bytes already handed over stay sent, so the caller learns how many there were.
        if (written) *written = done;
        return Result(kTimeout);
      }
      wait = int(left.count());
    }
    pollfd pf{Fd_, POLLOUT, 0};
    if (poll(&pf, 1, wait) < 0 && errno != EINTR) {
      if (written) *written = done;
      return Result(errno);
    }
  }
  if (written) *written = done;
  return Result(kOk);
}

int32_t CSerial::Read(void *buffer, size_t length, size_t *read, bool overlapped, uint32_t timeoutMs) {
  if (read) *read = 0;
  if (Fd_ < 0) return Result(kNotOpen);
  if (!Allowed(overlapped, timeoutMs)) return Result(kInvalidFunction);
  // With kInfinite no poll is made, so an empty non-blocking port gives kOk and 0 bytes at once.
  if (Overlapped_ && timeoutMs != kInfinite) {
    pollfd p{Fd_, POLLIN, 0};
    const int r = poll(&p, 1, PollTimeout(timeoutMs));
    if (r < 0) return Result(errno);
    if (r == 0) return Result(kTimeout);
  }
  for (;;) {
    // The parameter named read hides the system call, hence the leading colons.
    const ssize_t n = ::read(Fd_, buffer, length);
    if (n >= 0) {
      if (read) *read = size_t(n);
      return Result(kOk);
    }
    if (errno == EINTR) continue;
    // Nothing there on a non-blocking port is not an error.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Result(kOk);
    return Result(errno);
  }
}
