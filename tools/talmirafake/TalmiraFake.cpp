/*
 * Answers the multibeam library's calls without any device: an export turns its name and arguments
 * into one line of text, appends it to a shared list and returns a fixed or preset value. The Arg
 * overloads format single values, Record joins them, and S() holds the one state that all of it
 * shares. A test gets that state through TalmiraFake_State, presets the answers, lets the program
 * make its calls and then compares the list. Setters do not feed getters, so a value that the
 * program sets is never read back unless the test puts it into the state.
 */
#include "TalmiraFake.h"

#include <cstdio>

namespace {

// The state is built on the first call, whichever export comes first, and lives on until the
// library goes. Nothing resets it between tests: preset results, Handler and Progress stay until
// someone changes them.
TalmiraFakeState &S() {
  static TalmiraFakeState state;
  return state;
}

// The overload chosen decides the form in the log: whole numbers plain, floating point with two
// decimals, texts in quotes. A new argument type needs an overload here or a cast at the call.
std::string Arg(int v) { return std::to_string(v); }
std::string Arg(unsigned v) { return std::to_string(v); }
// 5 gives "5.00" and 0.004 gives "0.00", so values closer than the second decimal can look alike
// in a comparison.
std::string Arg(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}
// A null pointer and an empty text both come out as a pair of quotes. Quotes inside the text are
// not escaped.
std::string Arg(const char *s) { return std::string("\"") + (s ? s : "") + "\""; }

// Takes Lock itself. std::mutex is not recursive, so an export that needs the lock for its own
// work must call Record before it locks, or it would deadlock.
void Record(const char *name) {
  std::lock_guard g(S().Lock);
  S().Calls.push_back(std::string(name) + "()");
}

// The fold runs over the arguments from left to right and puts a comma before all but the first:
// name "F" with 1, 2.5 and "a" gives F(1,2.50,"a").
template <typename... A> void Record(const char *name, A... args) {
  std::string text = std::string(name) + "(";
  bool first = true;
  ((text += (first ? "" : ",") + Arg(args), first = false), ...);
  // The text is complete by now, so the lock covers just the append, and entries from several
  // threads cannot mix.
  std::lock_guard g(S().Lock);
  S().Calls.push_back(text + ")");
}

} // namespace

#define API TALMIRA_API

// Hands out the address of the static state. The caller does not own it and must not use it after
// the library is unloaded.
API TalmiraFakeState *TalmiraFake_State(void) { return &S(); }

// The call is logged even when StartResult is preset to a failure, so a test can check both the
// attempt and the reaction to it.
API int QYN_StartTalmiraNetworkWithResult(short id) {
  Record("QYN_StartTalmiraNetworkWithResult", int(id));
  return S().StartResult;
}
API void QYN_StartTalmiraNetwork(short id) { Record("QYN_StartTalmiraNetwork", int(id)); }
// Leaves Handler, Progress and the recorded calls as they are; stopping clears nothing.
API int QYN_StopTalmiraNetwork(void) {
  Record("QYN_StopTalmiraNetwork");
  return 1;
}
API int QYN_SetTalmiraNetworkPorts(int a, int b, int c, int d) {
  Record("QYN_SetTalmiraNetworkPorts", a, b, c, d);
  return 1;
}
// Logs 1 or 0 for set or null, since an address would differ from run to run. The old handler is
// read and replaced under one lock and returned, so a caller can restore it. No code here calls
// the handler; a test can fetch it from the state and call it to play incoming data.
API QYN_HandlerFunction QYN_SetSizedHandlerFunction(QYN_HandlerFunction h) {
  Record("QYN_SetSizedHandlerFunction", h ? 1 : 0);
  std::lock_guard g(S().Lock);
  const QYN_HandlerFunction old = S().Handler;
  S().Handler = h;
  return old;
}
API QYN_ProgressFunction QYN_SetProgressFunction(QYN_ProgressFunction p) {
  Record("QYN_SetProgressFunction", p ? 1 : 0);
  // Locked only after Record has released the same mutex.
  std::lock_guard g(S().Lock);
  const QYN_ProgressFunction old = S().Progress;
  S().Progress = p;
  return old;
}
API void QYN_SetTalmiraSoftwareMode(const char *mode) { Record("QYN_SetTalmiraSoftwareMode", mode); }
API void QYN_SetRealTimeReceive(unsigned char on) { Record("QYN_SetRealTimeReceive", int(on)); }
API int QYNX_DeleteSonarID(short id) {
  Record("QYNX_DeleteSonarID", int(id));
  return 1;
}
// Three m bytes here against four in QYNX_UseAltSonarIPAddress: with the id, the entry holds eight
// arguments and the other one nine.
API int QYNX_SetAltSonarIPAddress(short id, unsigned char a0, unsigned char a1, unsigned char a2, unsigned char a3,
                                  unsigned char m0, unsigned char m1, unsigned char m2) {
  Record("QYNX_SetAltSonarIPAddress", int(id), int(a0), int(a1), int(a2), int(a3), int(m0), int(m1), int(m2));
  return 1;
}
API void QYNX_UseAltSonarIPAddress(short id, unsigned char a0, unsigned char a1, unsigned char a2, unsigned char a3,
                                   unsigned char m0, unsigned char m1, unsigned char m2, unsigned char m3) {
  Record("QYNX_UseAltSonarIPAddress", int(id), int(a0), int(a1), int(a2), int(a3), int(m0), int(m1), int(m2), int(m3));
}
API void QYNX_TxToAltIPAddress(short id, short on) { Record("QYNX_TxToAltIPAddress", int(id), int(on)); }
API void QYNX_SetRunMode(short id, short run, short mode) { Record("QYNX_SetRunMode", int(id), int(run), int(mode)); }
API void QYNX_SetPingMode(short id, short mode) { Record("QYNX_SetPingMode", int(id), int(mode)); }
API void QYNX_SetInterPingPeriod(short id, int period) { Record("QYNX_SetInterPingPeriod", int(id), period); }
API int QYNX_SendTalmiraPingConfig(short id) {
  Record("QYNX_SendTalmiraPingConfig", int(id));
  return 1;
}
API int QYNX_SendTalmiraStayAlive(short id) {
  Record("QYNX_SendTalmiraStayAlive", int(id));
  return 1;
}
API int QYNX_RebootSonar(short id) {
  Record("QYNX_RebootSonar", int(id));
  return 1;
}
API void QYNX_SetSpeedOfSound(short id, short v) { Record("QYNX_SetSpeedOfSound", int(id), int(v)); }
API void QYNX_SetVelocimeterMode(short id, short on, short mode) {
  Record("QYNX_SetVelocimeterMode", int(id), int(on), int(mode));
}
API void QYNX_SetStartRange(short id, short v) { Record("QYNX_SetStartRange", int(id), int(v)); }
API void QYNX_SetTXLength(short id, unsigned char v) { Record("QYNX_SetTXLength", int(id), int(v)); }
// The floats are logged with two decimals: id 1, range 10, gain 50 and sos 1500 give
// QYNX_AutoPingConfig(1,10.00,50,1500.00).
API void QYNX_AutoPingConfig(short id, float range, int gain, float sos) {
  Record("QYNX_AutoPingConfig", int(id), double(range), gain, double(sos));
}
API void QYNX_AutoTXLength(short id, float range) { Record("QYNX_AutoTXLength", int(id), double(range)); }
// Answers the preset TxLength, 0 by default. QYNX_SetTXLength and QYNX_AutoTXLength are only
// recorded and do not change it.
API int QYNX_GetTXLength(short id) {
  Record("QYNX_GetTXLength", int(id));
  return S().TxLength;
}
API void QYNX_SetExtModeFocusMode(short id, short v) { Record("QYNX_SetExtModeFocusMode", int(id), int(v)); }
API void QYNX_SetExtModeTDBFlag(short id, short v) { Record("QYNX_SetExtModeTDBFlag", int(id), int(v)); }
API void QYNX_SetAutoGain(short id, short on, short level) {
  Record("QYNX_SetAutoGain", int(id), int(on), int(level));
}
API void QYNX_SetFilterBank(short id, short v) { Record("QYNX_SetFilterBank", int(id), int(v)); }
API void QYNX_SetVDSLSetting(short id, short v) { Record("QYNX_SetVDSLSetting", int(id), int(v)); }
API void QYNX_SetHeadType(short id, int type) { Record("QYNX_SetHeadType", int(id), type); }
API void QYNX_SetExtModeDataType(short id, short v) { Record("QYNX_SetExtModeDataType", int(id), int(v)); }
API void QYNX_SetPingToDefaults(short id) { Record("QYNX_SetPingToDefaults", int(id)); }
API void QYNX_SetPowerManagement(short id, unsigned char v) { Record("QYNX_SetPowerManagement", int(id), int(v)); }
API void QYNX_SetSerialRS232BaudRate(short id, short port, int baud) {
  Record("QYNX_SetSerialRS232BaudRate", int(id), int(port), baud);
}
API void QYNX_SetSerialRS232TimeStamps(short id, unsigned port, unsigned char flag) {
  Record("QYNX_SetSerialRS232TimeStamps", int(id), port, int(flag));
}
API int QYNX_SendTalmiraSerialConfig(short id, short port) {
  Record("QYNX_SendTalmiraSerialConfig", int(id), int(port));
  return 1;
}
API void QYNX_SetNetworkConfigToDefaults(short id) { Record("QYNX_SetNetworkConfigToDefaults", int(id)); }
API void QYNX_SetNetworkRS232BaudRate(short id, int baud) { Record("QYNX_SetNetworkRS232BaudRate", int(id), baud); }
API void QYNX_SetNetworkRS232Routing(short id, short route, short flag) {
  Record("QYNX_SetNetworkRS232Routing", int(id), int(route), int(flag));
}
API int QYNX_SendTalmiraNetworkConfig(short id) {
  Record("QYNX_SendTalmiraNetworkConfig", int(id));
  return 1;
}
// The data need not end in a zero: length bounds the copy, and a negative length counts as 0. The
// entry shows the text up to its first zero byte, beside the length as given. Returning length
// reports everything as sent.
API int QYNX_SendRS232(short id, int length, const char *data) {
  Record("QYNX_SendRS232", int(id), length, std::string(data, size_t(length > 0 ? length : 0)).c_str());
  return length;
}
// The second argument is logged like the others here and in the zoom setters below, so an expected
// entry must include it.
API int QYNX_SendTalmiraAcousticZoomConfig(short id, short ignored) {
  Record("QYNX_SendTalmiraAcousticZoomConfig", int(id), int(ignored));
  return 1;
}
API void QYNX_SetAcousticZoomActive(short id, short ignored, unsigned char on) {
  Record("QYNX_SetAcousticZoomActive", int(id), int(ignored), int(on));
}
API void QYNX_SetAcousticZoomStartRange(short id, short ignored, short v) {
  Record("QYNX_SetAcousticZoomStartRange", int(id), int(ignored), int(v));
}
API void QYNX_SetAcousticZoomEndRange(short id, short ignored, short v) {
  Record("QYNX_SetAcousticZoomEndRange", int(id), int(ignored), int(v));
}
API void QYNX_SetAcousticZoomRangeCompression(short id, short ignored, short code, short flag) {
  Record("QYNX_SetAcousticZoomRangeCompression", int(id), int(ignored), int(code), int(flag));
}
API void QYNX_SetAcousticZoomRLEThreshold(short id, short ignored, short v) {
  Record("QYNX_SetAcousticZoomRLEThreshold", int(id), int(ignored), int(v));
}
API void QYNX_SetAcousticZoomStartBeam(short id, short ignored, short v) {
  Record("QYNX_SetAcousticZoomStartBeam", int(id), int(ignored), int(v));
}
API void QYNX_SetAcousticZoomEndBeam(short id, short ignored, short v) {
  Record("QYNX_SetAcousticZoomEndBeam", int(id), int(ignored), int(v));
}
API void QYNX_SetTalmiraBeams(short id, short beams) { Record("QYNX_SetTalmiraBeams", int(id), int(beams)); }
API void QYNX_SetTalmiraYubQuality(short id, unsigned char q) { Record("QYNX_SetTalmiraYubQuality", int(id), int(q)); }
// Programs nothing: file is logged as text and never opened. The result comes from the state, read
// under the lock once Record has let go of it.
API int QYNX_ProgramFPGA(short id, const char *file, const char *tag, int type) {
  Record("QYNX_ProgramFPGA", int(id), file, tag, type);
  std::lock_guard g(S().Lock);
  return S().ProgramFpgaResult;
}
API void QYNX_SetExtModeOutOfWaterOverride(short id, short on) {
  Record("QYNX_SetExtModeOutOfWaterOverride", int(id), int(on));
}
API void QYNX_SetBeamSpacing(short id, short mode, float start, float end) {
  Record("QYNX_SetBeamSpacing", int(id), int(mode), double(start), double(end));
}
// Only the id is logged, as the pointers carry results. All three are written without a check, so
// none may be null. The values are the preset ones, not those last given to QYNX_SetBeamSpacing.
API void QYNX_GetBeamSpacing(short id, short *mode, float *start, float *end) {
  Record("QYNX_GetBeamSpacing", int(id));
  *mode = S().SpacingMode;
  *start = S().SpacingStart;
  *end = S().SpacingEnd;
}
// Gives -1 until a test presets Aperture.
API int QYNX_GetTalmiraAperture(short id) {
  Record("QYNX_GetTalmiraAperture", int(id));
  return S().Aperture;
}
// Independent of QYNX_SetRangeCompression, which is only recorded; the default answer is 1.
API short QYNX_GetRequestedCompressionFactor(short id) {
  Record("QYNX_GetRequestedCompressionFactor", int(id));
  return S().CompressionFactor;
}
API void QYNX_SetRangeCompression(short id, short code, short flag) {
  Record("QYNX_SetRangeCompression", int(id), int(code), int(flag));
}
