// The library as its host loads it: dlopen by path, functions by name.
#pragma once

#include "MultibeamSim.h"

#include <array>
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace librarysupport {

class Library {
public:
  Library() { Handle_ = dlopen(TALMIRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL); }
  ~Library() {
    if (Handle_) dlclose(Handle_);
  }
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;
  bool Loaded() const { return Handle_ != nullptr; }
  void *Handle() const { return Handle_; }
  template <class F> F Get(const std::string &name) const {
    void *p = dlsym(Handle_, name.c_str());
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }

private:
  void *Handle_ = nullptr;
};

// Four free UDP ports (sonar data in, to the sonars, hub data in, to the
// hubs), given to the library before it starts.
inline std::array<uint16_t, 4> UseFreePorts(const Library &lib) {
  const auto p = multibeamsim::FreeUdpPorts(4);
  EXPECT_EQ(lib.Get<int (*)(int, int, int, int)>("QYN_SetTalmiraNetworkPorts")(p[0], p[1], p[2], p[3]), 1);
  return {p[0], p[1], p[2], p[3]};
}

// Threads of this process now.
inline int ThreadCount() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

} // namespace librarysupport
