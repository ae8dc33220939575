#pragma once
// A pseudo-terminal pair in raw mode: the master side plays the instrument,
// the slave path is what the program opens as its serial port.

#include <string>
#include <string_view>

namespace headsim {

class Pty {
public:
  Pty();
  ~Pty();
  Pty(const Pty &) = delete;
  Pty &operator=(const Pty &) = delete;

  bool Ok() const { return master_ >= 0; }
  int Master() const { return master_; }
  const std::string &SlavePath() const { return slavePath_; }
  const std::string &Error() const { return error_; }

  // Writes everything (waits while the line is full); false on failure.
  bool Write(std::string_view bytes);
  // Writes what the line takes now, without waiting: the count written, or
  // -1 when the line is gone.
  long WriteSome(std::string_view bytes);
  // Whatever has arrived, without waiting.
  std::string ReadAvailable();
  // The bit rate the program last set on the line (0 when not known).
  unsigned Speed() const;
  // Closes both ends: to the program the device is gone.
  void Close();

private:
  int master_ = -1;
  int slave_ = -1; // held open so that the line stays up between users
  std::string slavePath_;
  std::string error_;
};

} // namespace headsim
