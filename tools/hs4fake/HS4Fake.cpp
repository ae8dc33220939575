/*
 * Exports the C functions of a measuring instrument's driver without any hardware: calls are
 * logged as text and answered from one shared HS4FakeState. HS4Fake_State hands out that state, so
 * that its user can set the answers, fill the channel records and read the log. A measurement runs
 * from ADC_Start through repeated ADC_Ready calls to ADC_GetDataCh. Lock guards the adding of log
 * entries and the copying of samples.
 */
#include "HS4Fake.h"

#include "core/base/GccWarnings.h"

#include <algorithm>
#include <cstdio>

namespace {

HS4FakeState &S() {
  static HS4FakeState state;
  return state;
}

// Callers cast narrow integers to unsigned, because a uint8_t would convert equally well to either
// overload and the call would be ambiguous.
std::string Arg(unsigned v) { return std::to_string(v); }
std::string Arg(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

void Record(const char *name) {
  std::lock_guard g(S().Lock);
  S().Calls.push_back(std::string(name) + "()");
}

// Its sums of strings trip a false GCC 12 warning (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
template <typename... A> void Record(const char *name, A... args) {
  // The entry is built before Lock is taken. SetSensitivity on channel 1 with 0.2 volts gives
  // "SetSensitivity(1,0.20)".
  std::string text = std::string(name) + "(";
  bool first = true;
  ((text += (first ? "" : ",") + Arg(args), first = false), ...);
  std::lock_guard g(S().Lock);
  S().Calls.push_back(text + ")");
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END

} // namespace

#define HS4_EXPORT extern "C" __attribute__((visibility("default")))

HS4_EXPORT HS4FakeState *HS4Fake_State(void) { return &S(); }

HS4_EXPORT uint16_t InitInstrument(uint16_t address) {
  Record("InitInstrument", unsigned(address));
  return S().InitStatus;
}
HS4_EXPORT uint16_t ExitInstrument() {
  Record("ExitInstrument");
  return 0;
}
HS4_EXPORT uint16_t GetSerialNumber(uint32_t *serial) {
  Record("GetSerialNumber");
  *serial = S().SerialNumber;
  return 0;
}
HS4_EXPORT uint16_t GetAvailableSensitivities(double *table) {
  Record("GetAvailableSensitivities");
  // Nine values are written, so the caller's table needs room for at least nine doubles.
  const double v[] = {0.2, 0.4, 0.8, 2, 4, 8, 20, 40, 80};
  std::copy(std::begin(v), std::end(v), table);
  return 0;
}
HS4_EXPORT uint16_t GetAvailableResolutions(double *table) {
  Record("GetAvailableResolutions");
  table[0] = 8;
  table[1] = 12;
  table[2] = 14;
  table[3] = 16;
  return 0;
}
HS4_EXPORT uint16_t SetResolution(uint8_t bits) {
  Record("SetResolution", unsigned(bits));
  S().Resolution = bits;
  return 0;
}
HS4_EXPORT uint16_t GetResolution(uint8_t *bits) {
  Record("GetResolution");
  *bits = S().Resolution;
  return 0;
}
HS4_EXPORT uint32_t GetMaxSampleFrequency() {
  Record("GetMaxSampleFrequency");
  return S().MaxSampleFrequency;
}
HS4_EXPORT uint32_t GetMaxRecordLength() {
  Record("GetMaxRecordLength");
  return S().MaxRecordLength;
}
HS4_EXPORT uint32_t GetSampleFrequency() {
  Record("GetSampleFrequency");
  return S().SampleFrequency;
}
HS4_EXPORT uint32_t GetRecordLength() {
  Record("GetRecordLength");
  return S().RecordLength;
}
HS4_EXPORT uint16_t SetSampleFrequency(uint32_t *hz) {
  Record("SetSampleFrequency", unsigned(*hz));
  // The rate is taken as asked, with no limit by MaxSampleFrequency, and *hz is left as it came.
  S().SampleFrequency = *hz;
  return 0;
}
HS4_EXPORT uint16_t SetRecordLength(uint32_t n) {
  Record("SetRecordLength", unsigned(n));
  // The log keeps the length asked for, while the state keeps the capped one: 5000 with a maximum
  // of 1000 stores 1000.
  S().RecordLength = std::min(n, S().MaxRecordLength);
  return 0;
}
HS4_EXPORT uint16_t SetPostSamples(uint32_t n) {
  // From here to SetTriggerHys the settings are only logged; no other state changes and the result
  // is 0.
  Record("SetPostSamples", unsigned(n));
  return 0;
}
HS4_EXPORT uint16_t SetTransferMode(uint16_t mode) {
  Record("SetTransferMode", unsigned(mode));
  return 0;
}
HS4_EXPORT uint16_t SetSensitivity(uint8_t ch, double *volts) {
  Record("SetSensitivity", unsigned(ch), *volts);
  return 0;
}
HS4_EXPORT uint16_t SetAutoRanging(uint8_t ch, uint8_t on) {
  Record("SetAutoRanging", unsigned(ch), unsigned(on));
  return 0;
}
HS4_EXPORT uint16_t SetCoupling(uint8_t ch, uint8_t coupling) {
  Record("SetCoupling", unsigned(ch), unsigned(coupling));
  return 0;
}
HS4_EXPORT uint16_t SetDcLevel(uint8_t ch, double level) {
  Record("SetDcLevel", unsigned(ch), level);
  return 0;
}
HS4_EXPORT uint16_t SetMeasureMode(uint8_t mode) {
  Record("SetMeasureMode", unsigned(mode));
  return 0;
}
HS4_EXPORT uint16_t SetTriggerSource(uint8_t source) {
  Record("SetTriggerSource", unsigned(source));
  return 0;
}
HS4_EXPORT uint16_t SetTriggerTimeOut(uint32_t ms) {
  Record("SetTriggerTimeOut", unsigned(ms));
  return 0;
}
HS4_EXPORT uint16_t SetTriggerLevel(uint8_t ch, double level) {
  Record("SetTriggerLevel", unsigned(ch), level);
  return 0;
}
HS4_EXPORT uint16_t SetTriggerMode(uint8_t mode) {
  Record("SetTriggerMode", unsigned(mode));
  return 0;
}
HS4_EXPORT uint16_t SetTriggerHys(uint8_t ch, double hys) {
  Record("SetTriggerHys", unsigned(ch), hys);
  return 0;
}
HS4_EXPORT uint16_t ADC_Start() {
  Record("ADC_Start");
  S().Polls = 0;
  S().Armed = true;
  // Runs last, with the count reset and Armed set, so the hook can fill records or poll at once.
  if (S().OnStart) S().OnStart();
  return 0;
}
HS4_EXPORT uint16_t ADC_ForceTrig() {
  Record("ADC_ForceTrig");
  return 0;
}
HS4_EXPORT uint16_t ADC_Ready() {
  const int after = S().ReadyAfter;
  if (!S().Armed || after < 0) return 0;
  // With ReadyAfter 2 the first two polls give 0 and the third 1; a negative value never gets
  // ready. Polls are not logged.
  return ++S().Polls > after ? 1 : 0;
}
HS4_EXPORT uint16_t ADC_GetDataCh(uint8_t ch, uint16_t *buffer) {
  Record("ADC_GetDataCh", unsigned(ch));
  std::lock_guard g(S().Lock);
  if (ch < 1 || ch > 4) return 1;
  const std::vector<uint16_t> &rec = S().Record[ch - 1];
  const size_t n = S().RecordLength;
  // The buffer must hold RecordLength samples. With a length of 5 and 3 recorded samples, the last
  // two become 32768.
  for (size_t i = 0; i < n; ++i) buffer[i] = i < rec.size() ? rec[i] : 32768;
  return 0;
}
