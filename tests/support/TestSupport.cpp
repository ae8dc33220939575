/*
 * Installs replacements for process-wide services (clock, message and input handlers, trace sink,
 * default registry) and puts the earlier ones back on destruction. Each helper keeps the value it
 * displaced, so nested helpers of one kind have to end in reverse order of construction. The rest
 * are free functions for hex fixtures, files, temporary folders and waiting on the event loop. The
 * worker functions share one table: registration fills it before main runs, and RunWorkerIfAsked
 * looks up the name that WorkerArguments put on the command line.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <map>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <memory>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

extern const char *const DrosnaSourceDir; // generated: TestPaths.cpp

namespace testing_support {

FakeClock::FakeClock() : previous_(&platform::ActiveClock()) { platform::SetActiveClock(this); }

FakeClock::~FakeClock() { platform::SetActiveClock(previous_ == &platform::SystemClock() ? nullptr : previous_); }

void FakeClock::SetLocal(double dayCount) {
  const double ms = std::round((dayCount - 25569.0) * 86400000.0);
  utcMs_ = int64_t(ms) - int64_t(offsetSeconds_) * 1000;
}

MessageRecorder::MessageRecorder() {
  oldMsg_ = platform::SetMessageHandler([this](const platform::MessageRequest &r) {
    messages.push_back(r);
    // A queued answer is returned as it is, even if the box did not offer that button.
    if (!answers.empty()) {
      const auto a = answers.front();
      answers.pop_front();
      return a;
    }
    for (auto b : {platform::mbOK, platform::mbYes, platform::mbRetry})
      if (r.buttons & b) return b;
    return platform::mbCancel;
  });
  oldIn_ = platform::SetInputHandler([this](const platform::InputRequest &r, QString &value) {
    prompts.push_back(r);
    // Returning false leaves the caller's value untouched.
    if (inputs.empty()) return false;
    value = inputs.front();
    inputs.pop_front();
    return true;
  });
}

MessageRecorder::~MessageRecorder() {
  platform::SetMessageHandler(std::move(oldMsg_));
  platform::SetInputHandler(std::move(oldIn_));
}

TraceRecorder::TraceRecorder() {
  old_ = platform::SetTraceSink([this](std::string_view t) { lines.emplace_back(t); });
}

TraceRecorder::~TraceRecorder() { platform::SetTraceSink(std::move(old_)); }

bool TraceRecorder::Contains(const std::string &text) const {
  for (const auto &l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

std::vector<uint8_t> Hex(const std::string &hex) {
  std::vector<uint8_t> out;
  // Holds the first digit of a byte until its second arrives; -1 means none is pending. Blanks do
  // not reset it, so "0 F" reads as the single byte 0x0F, while "0F 1" ends with a digit pending
  // and throws.
  int nibble = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == '\n' || c == '\t')
      continue;
    else
      throw std::invalid_argument("bad hex fixture");
    if (nibble < 0)
      nibble = v;
    else {
      out.push_back(uint8_t(nibble * 16 + v));
      nibble = -1;
    }
  }
  if (nibble >= 0) throw std::invalid_argument("odd hex fixture");
  return out;
}

std::string ToHex(const std::vector<uint8_t> &bytes) {
  static const char *digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// The condition is tested before the time limit, so one that already holds succeeds even with a
// timeout of 0, and one met by the last events still counts.
bool WaitFor(const std::function<bool()> &pred, int timeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer wake; // bounds each wait when no event comes
  wake.start(5);
  while (!pred()) {
    if (elapsed.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

std::string TempDir() {
  // Owns the folders until exit: a QTemporaryDir deletes its folder when destroyed, which would
  // leave the caller with a dead path.
  static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
  dirs.push_back(std::make_unique<QTemporaryDir>(QDir::tempPath() + "/drosna-test-XXXXXX"));
  return dirs.back()->path().toStdString();
}

std::string SourceFile(std::string_view relative) {
  return std::string(DrosnaSourceDir) + "/" + std::string(relative);
}

std::string ReadFile(const std::string &name) {
  QFile f(QString::fromStdString(name));
  if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
  return f.readAll().toStdString();
}

void WriteFile(const std::string &name, std::string_view bytes) {
  QFile f(QString::fromStdString(name));
  // A fatal assertion only returns from this function; the calling test runs on unless it checks
  // for the failure.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes.data(), qint64(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string &name) {
  QFile f(QString::fromStdString(name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  return std::vector<uint8_t>(b.begin(), b.end());
}

void WriteBytes(const std::string &name, const std::vector<uint8_t> &bytes) {
  WriteFile(name, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

namespace {
// The calling thread's capability sets (raw system calls: no libcap).
bool ThreadCaps(__user_cap_data_struct (&data)[2], bool set) {
  // Pid 0 means the calling thread. Version 3 splits each 64-bit set over two elements, hence the
  // array of two.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}
} // namespace

FilePermissionsEnforced::FilePermissionsEnforced() {
  __user_cap_data_struct data[2] = {};
  if (!ThreadCaps(data, false) || !(data[0].effective & (1u << CAP_DAC_OVERRIDE))) return;
  // Only the effective bit goes. The permitted set keeps the capability, which is what lets the
  // destructor raise it again on the same thread.
  data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
  dropped_ = ThreadCaps(data, true);
}

FilePermissionsEnforced::~FilePermissionsEnforced() {
  __user_cap_data_struct data[2] = {};
  if (!dropped_ || !ThreadCaps(data, false)) return;
  data[0].effective |= 1u << CAP_DAC_OVERRIDE;
  ThreadCaps(data, true);
}

TempRegistry::TempRegistry(bool install)
    : dir(TempDir()), registry(platform::Registry::Open(dir + "/registry.db")), installed_(install) {
  if (installed_) old_ = platform::SetDefaultRegistry(registry);
}

TempRegistry::~TempRegistry() {
  if (installed_) platform::SetDefaultRegistry(old_);
}

void TempRegistry::Raw(const std::string &path, const std::string &name, uint32_t type, const std::string &data) const {
  platform::RegKey k = 0;
  ASSERT_EQ(registry->CreateKey(registry->RootKey(platform::RegRoot::CurrentUser), path, k), platform::regOk);
  ASSERT_EQ(registry->SetValue(k, name, type, data), platform::regOk);
}

platform::RegValue TempRegistry::Get(const std::string &path, const std::string &name, platform::RegRoot root) const {
  platform::RegValue v;
  v.type = 999;
  registry->GetValue(registry->OpenKey(root, path), name, v);
  return v;
}

namespace {
std::map<std::string, TestWorker> &Workers() {
  // Built on first use, because workers register from static initialisers in other source files,
  // whose order is not fixed.
  static std::map<std::string, TestWorker> workers;
  return workers;
}
constexpr std::string_view kWorkerFlag = "--drosna-worker=";
} // namespace

bool RegisterTestWorker(const char *name, TestWorker worker) {
  Workers()[name] = worker;
  return true;
}

QStringList WorkerArguments(const char *name) {
  return {QString::fromStdString(std::string(kWorkerFlag) + name)};
}

int RunWorkerIfAsked(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.substr(0, kWorkerFlag.size()) != kWorkerFlag) continue;
    const auto it = Workers().find(std::string(arg.substr(kWorkerFlag.size())));
    // An unknown name exits with 2, distinct from the 1 of a failed assertion.
    if (it == Workers().end()) return 2;
    it->second();
    // GoogleTest files assertions made outside a running test under the ad hoc result.
    return testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 1 : 0;
  }
  return -1;
}

} // namespace testing_support
