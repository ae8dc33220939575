#pragma once
// The fake thermal-recorder library (tools/recorderfake) seen from a test:
// where it is built, and the calls it recorded with their bytes, read
// through the same loaded library the printer under test loads.

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

#include <cstdint>
#include <string>
#include <vector>

namespace recorder_test {

inline std::string FakeRecorderPath() {
  return QFileInfo(QCoreApplication::applicationDirPath() + "/../../tools/recorderfake/libRecorderFake.so")
      .absoluteFilePath()
      .toStdString();
}

// The fake library's own calls, through the same loaded library.
struct FakeRecorder {
  QLibrary lib{QString::fromStdString(FakeRecorderPath())};
  int (*count)() = nullptr;
  const char *(*name)(int) = nullptr;
  int32_t (*arg)(int, int) = nullptr;
  int32_t (*bytes)(int, const uint8_t **) = nullptr;
  void (*setResult)(const char *, int) = nullptr;
  void (*hold)(int) = nullptr;
  void (*reset)() = nullptr;

  FakeRecorder() {
    if (!lib.load()) return;
    count = reinterpret_cast<int (*)()>(lib.resolve("RecorderFake_Count"));
    name = reinterpret_cast<const char *(*)(int)>(lib.resolve("RecorderFake_Name"));
    arg = reinterpret_cast<int32_t (*)(int, int)>(lib.resolve("RecorderFake_Arg"));
    bytes = reinterpret_cast<int32_t (*)(int, const uint8_t **)>(lib.resolve("RecorderFake_Bytes"));
    setResult = reinterpret_cast<void (*)(const char *, int)>(lib.resolve("RecorderFake_SetResult"));
    hold = reinterpret_cast<void (*)(int)>(lib.resolve("RecorderFake_Hold"));
    reset = reinterpret_cast<void (*)()>(lib.resolve("RecorderFake_Reset"));
    reset();
  }
  ~FakeRecorder() {
    if (reset) reset();
  }
  bool Ok() const { return count != nullptr; }
  // "Name a b" per call.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (int i = 0; i < count(); ++i)
      out.push_back(std::string(name(i)) + " " + std::to_string(arg(i, 0)) + " " + std::to_string(arg(i, 1)));
    return out;
  }
  std::vector<uint8_t> Bytes(int call) const {
    const uint8_t *d = nullptr;
    const int32_t n = bytes(call, &d);
    return std::vector<uint8_t>(d, d + n);
  }
};

} // namespace recorder_test
