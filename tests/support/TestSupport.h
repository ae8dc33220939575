#pragma once
// Shared test helpers: a virtual clock, recorders for message boxes and
// traces, and byte fixtures written as hex.

#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "platform/Trace.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// A clock that moves only when the test says so. Installs itself as the
// active clock for its lifetime, then puts back the clock active before.
class FakeClock : public platform::Clock {
public:
  FakeClock();
  ~FakeClock() override;

  uint32_t TickCount() const override { return tick_; }
  int64_t UtcMs() const override { return utcMs_; }
  int32_t UtcOffsetSeconds(int64_t) const override { return offsetSeconds_; }
  int64_t MonotonicNs() const override { return monoNs_; }

  // Moves every clock forward together.
  void Advance(int64_t ms) {
    tick_ += uint32_t(ms);
    utcMs_ += ms;
    monoNs_ += ms * 1000000;
  }
  void SetTick(uint32_t t) { tick_ = t; }
  void SetUtcMs(int64_t ms) { utcMs_ = ms; }
  // Local wall time given as a day count (sets UTC from the zone offset).
  void SetLocal(double dayCount);
  void SetOffsetSeconds(int32_t s) { offsetSeconds_ = s; }

private:
  uint32_t tick_ = 1000;
  int64_t utcMs_ = 1767225600000; // 2026-01-01 00:00 UTC
  int32_t offsetSeconds_ = 0;
  int64_t monoNs_ = 0;
  platform::Clock *previous_;
};

// Records message boxes and answers them from a queue (default: the first
// of OK, Yes, Retry, the buttons offered).
class MessageRecorder {
public:
  MessageRecorder();
  ~MessageRecorder();
  std::vector<platform::MessageRequest> messages;
  std::deque<platform::MsgButton> answers;
  std::deque<QString> inputs;                  // answers to input prompts; empty = cancel
  std::vector<platform::InputRequest> prompts; // input prompts as asked

private:
  platform::MessageHandler oldMsg_;
  platform::InputHandler oldIn_;
};

// Records traces for its lifetime.
class TraceRecorder {
public:
  TraceRecorder();
  ~TraceRecorder();
  std::vector<std::string> lines;
  bool Contains(const std::string &text) const;

private:
  platform::TraceSink old_;
};

// Keeps a copy of a process-wide value and puts it back when the scope ends,
// so that a failed assertion cannot leave a changed global to later tests.
// The second form also sets the new value.
template <class T> class ScopedRestore {
public:
  explicit ScopedRestore(T &target) : target_(target), saved_(target) {}
  ScopedRestore(T &target, T value) : ScopedRestore(target) { target_ = std::move(value); }
  ~ScopedRestore() { target_ = std::move(saved_); }
  ScopedRestore(const ScopedRestore &) = delete;
  ScopedRestore &operator=(const ScopedRestore &) = delete;

private:
  T &target_;
  T saved_;
};

// Runs an action when the scope ends: the undoing half of a process-wide
// change made through a setter, e.g.
//   AtScopeEnd restore([old = SetHook(mine)]() mutable { SetHook(std::move(old)); });
class AtScopeEnd {
public:
  explicit AtScopeEnd(std::function<void()> action) : action_(std::move(action)) {}
  ~AtScopeEnd() {
    if (action_) action_();
  }
  AtScopeEnd(const AtScopeEnd &) = delete;
  AtScopeEnd &operator=(const AtScopeEnd &) = delete;

private:
  std::function<void()> action_;
};

// Answers the file dialogs from a queue (an empty queue cancels) and keeps
// what was asked; the dialogs come back when it goes.
class FileAnswers {
public:
  FileAnswers()
      : old_(platform::SetFileHandler([this](const platform::FileRequest &r, QString &name) {
          requests.push_back(r);
          if (names.empty()) return false;
          name = names.front();
          names.pop_front();
          return true;
        })) {}
  ~FileAnswers() { platform::SetFileHandler(std::move(old_)); }
  FileAnswers(const FileAnswers &) = delete;
  FileAnswers &operator=(const FileAnswers &) = delete;

  std::deque<QString> names;
  std::vector<platform::FileRequest> requests;

private:
  platform::FileHandler old_;
};

// An environment variable set for the helper's lifetime.
class ScopedEnv {
public:
  ScopedEnv(const char *name, const std::string &value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    old_ = qgetenv(name);
    qputenv(name, QByteArray::fromStdString(value));
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  const char *name_;
  bool had_;
  QByteArray old_;
};

// "0F 10 ff" -> bytes; blanks are ignored.
std::vector<uint8_t> Hex(const std::string &hex);
std::string ToHex(const std::vector<uint8_t> &bytes);

// A fresh empty folder under the system temp folder, removed at exit.
std::string TempDir();

// A file of the source tree (fixtures under tests/), by its path relative to
// the top of the tree.
std::string SourceFile(std::string_view relative);

// A whole file's bytes; "<unreadable>" when it cannot be opened.
std::string ReadFile(const std::string &name);
// Replaces a file with the bytes given; fails the test when it cannot.
void WriteFile(const std::string &name, std::string_view bytes);
// The same for byte vectors (an unreadable file reads as no bytes).
std::vector<uint8_t> ReadBytes(const std::string &name);
void WriteBytes(const std::string &name, const std::vector<uint8_t> &bytes);

// A settings database in a fresh temporary folder. Unless asked not to, it
// is the program's registry for the helper's lifetime; the one before comes
// back afterwards. Fixtures may derive from it (beside ::testing::Test) to
// reach dir, registry, Raw and Get directly.
class TempRegistry {
public:
  explicit TempRegistry(bool install = true);
  ~TempRegistry();
  TempRegistry(const TempRegistry &) = delete;
  TempRegistry &operator=(const TempRegistry &) = delete;

  const std::string dir; // the folder holding the database
  const std::shared_ptr<platform::Registry> registry;

  // Writes a value as stored, at a path from the root (as another program
  // might).
  void Raw(const std::string &path, const std::string &name, uint32_t type, const std::string &data) const;
  // A value as stored; type 999 when there is none.
  platform::RegValue Get(const std::string &path, const std::string &name,
                         platform::RegRoot root = platform::RegRoot::CurrentUser) const;

private:
  const bool installed_;
  std::shared_ptr<platform::Registry> old_;
};

// While alive, file permissions hold for the calling thread even when the
// tests run as root (the thread's CAP_DAC_OVERRIDE is dropped and given back
// afterwards), so that a file made read-only is read-only to it.
class FilePermissionsEnforced {
public:
  FilePermissionsEnforced();
  ~FilePermissionsEnforced();
  FilePermissionsEnforced(const FilePermissionsEnforced &) = delete;
  FilePermissionsEnforced &operator=(const FilePermissionsEnforced &) = delete;

private:
  bool dropped_ = false;
};

// Turns the event loop until pred holds or timeoutMs passes; for real I/O
// (sockets, pseudo-terminals, other processes), which needs the loop to
// run. Sleeps between events instead of spinning. The bound only ends a
// test that fails: it is generous, for a machine at a load of 20 and more
// with the sanitizers on, where a reply that takes milliseconds alone can
// take seconds.
inline constexpr int kWaitMs = 30000;
bool WaitFor(const std::function<bool()> &pred, int timeoutMs = kWaitMs);

// Set by the test main to the scratch folder that holds the process's data
// folder ($DROSNA_HOME) and settings store ($DROSNA_REGISTRY); a test
// program started with it set keeps the folders it was given.
inline constexpr const char *kScratchVar = "DROSNA_TEST_SCRATCH";

// A second process of a test program, for tests that need two real
// processes: the test starts its own program with WorkerArguments(name) and
// the program runs that worker instead of the tests (so the worker never
// shows up as a test of its own). Failed assertions in it make the process
// exit with 1.
using TestWorker = void (*)();
bool RegisterTestWorker(const char *name, TestWorker worker);
QStringList WorkerArguments(const char *name);
int RunWorkerIfAsked(int argc, char **argv); // -1: no worker asked for

} // namespace testing_support

#define DROSNA_TEST_WORKER(name)                                                                                       \
  static void name##Body();                                                                                            \
  [[maybe_unused]] static const bool name##Registered = testing_support::RegisterTestWorker(#name, name##Body);        \
  static void name##Body()
