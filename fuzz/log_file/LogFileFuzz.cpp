// Fuzz target: the log reader. The input is a whole log file; the reader
// must refuse it or hand out records that lie inside the file, without
// reading past its end.

#include "logging/LogFileReader.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
void Require(bool condition) {
  if (!condition) std::abort();
}

// One file in a private folder, rewritten for every input and removed at
// exit; in memory where the machine offers it, since a disk file costs most
// of each run.
struct TempLog {
  std::string dir, name;
  TempLog() {
    for (const char *base : {"/dev/shm", "/tmp"}) {
      dir = std::string(base) + "/drosna-fuzz-log-XXXXXX";
      if (::mkdtemp(dir.data())) {
        name = dir + "/F.V4LOG";
        return;
      }
    }
    std::abort();
  }
  ~TempLog() {
    ::unlink(name.c_str());
    ::rmdir(dir.c_str());
  }
};

const std::string &LogName() {
  static const TempLog log;
  return log.name;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &name = LogName();
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Require(fd >= 0);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    Require(n > 0);
    done += size_t(n);
  }
  ::close(fd);

  TLogFileReader r;
  TLogNodeTables tables;
  if (!r.Open(name, &tables)) return 0;
  Require(r.RecordCount() > 2);
  std::string snapshot;
  if (r.ReadSnapshot(snapshot)) Require(snapshot.size() <= size);
  TConMsg m;
  TLogRecordHead head;
  for (uint32_t i = 0; i < r.RecordCount(); ++i) {
    if (!r.ReadRecord(i, m, &head)) continue;
    Require(m.Size() == head.storedSize && head.offset + head.storedSize <= size);
  }
  Require(!r.ReadRecord(r.RecordCount(), m));
  return 0;
}
