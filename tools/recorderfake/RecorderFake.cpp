/*
 * Stands in for the recorder library by logging what it is given instead of printing. Each TGR_
 * entry point goes through Record, which appends the call to one process-wide list and returns the
 * answer set for that name, or 0. The RecorderFake_ functions read that list, set answers and hold
 * sends, all under the same mutex, so a test can watch while another thread sends.
 */
#include "tools/recorderfake/RecorderFake.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Call {
  std::string name;
  int32_t args[2] = {0, 0};
  std::vector<uint8_t> bytes;
};

struct State {
  std::mutex mutex;
  std::condition_variable released;
  std::vector<Call> calls;
  std::map<std::string, int> results;
  bool hold = false;
};

State &S() {
  static State s;
  return s;
}

uint8_t Record(const char *name, int32_t a = 0, int32_t b = 0, const uint8_t *buf = nullptr, int32_t length = 0) {
  State &s = S();
  std::unique_lock<std::mutex> lock(s.mutex);
  // The wait comes before the call is stored, so a held send is not yet counted. Waiting gives up
  // the mutex, which lets other calls and the release through.
  if (buf) s.released.wait(lock, [&s] { return !s.hold; });
  Call c;
  c.name = name;
  c.args[0] = a;
  c.args[1] = b;
  if (buf && length > 0) c.bytes.assign(buf, buf + length);
  s.calls.push_back(std::move(c));
  const auto it = s.results.find(name);
  // The answer is cut to eight bits: a result of 256 comes back as 0.
  return uint8_t(it == s.results.end() ? 0 : it->second);
}

} // namespace

extern "C" {
uint8_t TGR_Initialize(int32_t a, int32_t b) { return Record("Initialize", a, b); }
uint8_t TGR_Close(void) { return Record("Close"); }
uint8_t TGR_SendRasterToPrinter(const uint8_t *buf, int32_t length, int32_t c) {
  return Record("Send", length, c, buf, length);
}
uint8_t TGR_SetContrast(int32_t value) { return Record("SetContrast", value); }
uint8_t TGR_SetLinesPerInch(int32_t lines, int32_t *) { return Record("SetLinesPerInch", lines); }
uint8_t TGR_SetGrayLevels(int32_t levels, int32_t *) { return Record("SetGrayLevels", levels); }
uint8_t TGR_GetStatusMessage(char *text, int32_t size) {
  if (text && size > 0) text[0] = 0;
  return Record("GetStatusMessage");
}
uint8_t TGR_ServiceState(void) { return Record("ServiceState"); }

void RecorderFake_Reset(void) {
  std::lock_guard<std::mutex> lock(S().mutex);
  // A hold stays in force across a reset.
  S().calls.clear();
  S().results.clear();
}
int RecorderFake_Count(void) {
  std::lock_guard<std::mutex> lock(S().mutex);
  return int(S().calls.size());
}
const char *RecorderFake_Name(int call) {
  std::lock_guard<std::mutex> lock(S().mutex);
  // The pointer leads into the stored call, so copy the text before further calls are recorded or
  // the list is reset.
  return call >= 0 && size_t(call) < S().calls.size() ? S().calls[size_t(call)].name.c_str() : "";
}
int32_t RecorderFake_Arg(int call, int index) {
  std::lock_guard<std::mutex> lock(S().mutex);
  return call >= 0 && size_t(call) < S().calls.size() && index >= 0 && index < 2 ? S().calls[size_t(call)].args[index]
                                                                                 : 0;
}
int32_t RecorderFake_Bytes(int call, const uint8_t **data) {
  std::lock_guard<std::mutex> lock(S().mutex);
  // An index out of range leaves *data as it was.
  if (call < 0 || size_t(call) >= S().calls.size()) return 0;
  const Call &c = S().calls[size_t(call)];
  if (data) *data = c.bytes.data();
  return int32_t(c.bytes.size());
}
void RecorderFake_SetResult(const char *name, int result) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().results[name] = result;
}
void RecorderFake_Hold(int on) {
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().hold = on != 0;
  }
  S().released.notify_all();
}
}
