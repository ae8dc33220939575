#pragma once
// The names the simulators give their terminals. A pseudo-terminal's path
// changes at every start; a symbolic link with a name of the operator's
// choosing points at it, so that the program's serial port table keeps one
// device name. A bare name lives in the user's own runtime folder, so two
// users on one computer never share (or steal) a link; the link goes when
// the simulator ends.

#include <string>

namespace headsim {

// The path of a link name: a name without "/" in $XDG_RUNTIME_DIR (else in
// /tmp/drosna-<uid>, made for this user alone); a path as given.
std::string LinkPathFor(const std::string &name);

// A symbolic link kept pointing at a terminal; removed when this goes, as
// long as it still points where this object put it.
class SymLink {
public:
  SymLink() = default;
  SymLink(const SymLink &) = delete;
  SymLink &operator=(const SymLink &) = delete;
  ~SymLink() { Remove(); }

  // Points the link at target (replacing a link or file of that name);
  // false when it cannot be made.
  bool Point(const std::string &path, const std::string &target);
  // Removes the link (if it is still the one this object made).
  void Remove();
  const std::string &Path() const { return path_; }

private:
  std::string path_, target_;
};

// Ends the application's event loop on SIGINT, SIGTERM and SIGHUP, so that
// the simulator's objects (and their links) are cleaned up as at a normal
// end.
void QuitOnTerminationSignals();

} // namespace headsim
