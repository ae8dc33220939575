/*
 * Loads the multibeam library at run time and forwards the program's calls to it through function
 * pointers. One list of export names drives both the pointer table and the code that fills it, so
 * the two cannot drift apart. A call passes through Ready(), which loads the library if needed,
 * then checks its own pointer, converts the arguments to the library's types and calls. A true
 * from a method built on TALMIRA_CALL means the export was called, not that the library accepted
 * the request. The load state and the table are shared without a lock, so the first use must not
 * run on two threads at once.
 */
#include "links/MultibeamLibrary.h"

#include "platform/Trace.h"

#include <QCoreApplication>
#include <QFileInfo>

// Every export the program calls, typed as the library declares it.
#define TALMIRA_BOUND_EXPORTS(X)                                                                                       \
  X(QYN_StartTalmiraNetworkWithResult)                                                                                 \
  X(QYN_StopTalmiraNetwork)                                                                                            \
  X(QYN_SetTalmiraNetworkPorts)                                                                                        \
  X(QYN_SetSizedHandlerFunction)                                                                                       \
  X(QYN_SetProgressFunction)                                                                                           \
  X(QYN_SetTalmiraSoftwareMode)                                                                                        \
  X(QYN_SetRealTimeReceive)                                                                                            \
  X(QYNX_DeleteSonarID)                                                                                                \
  X(QYNX_SetAltSonarIPAddress)                                                                                         \
  X(QYNX_UseAltSonarIPAddress)                                                                                         \
  X(QYNX_TxToAltIPAddress)                                                                                             \
  X(QYNX_SetRunMode)                                                                                                   \
  X(QYNX_SetPingMode)                                                                                                  \
  X(QYNX_SetInterPingPeriod)                                                                                           \
  X(QYNX_SendTalmiraPingConfig)                                                                                        \
  X(QYNX_SendTalmiraStayAlive)                                                                                         \
  X(QYNX_RebootSonar)                                                                                                  \
  X(QYNX_SetSpeedOfSound)                                                                                              \
  X(QYNX_SetVelocimeterMode)                                                                                           \
  X(QYNX_SetStartRange)                                                                                                \
  X(QYNX_SetTXLength)                                                                                                  \
  X(QYNX_AutoPingConfig)                                                                                               \
  X(QYNX_AutoTXLength)                                                                                                 \
  X(QYNX_GetTXLength)                                                                                                  \
  X(QYNX_SetExtModeFocusMode)                                                                                          \
  X(QYNX_SetExtModeTDBFlag)                                                                                            \
  X(QYNX_SetAutoGain)                                                                                                  \
  X(QYNX_SetFilterBank)                                                                                                \
  X(QYNX_SetVDSLSetting)                                                                                               \
  X(QYNX_SetHeadType)                                                                                                  \
  X(QYNX_SetExtModeDataType)                                                                                           \
  X(QYNX_SetPingToDefaults)                                                                                            \
  X(QYNX_SetPowerManagement)                                                                                           \
  X(QYNX_SetSerialRS232BaudRate)                                                                                       \
  X(QYNX_SetSerialRS232TimeStamps)                                                                                     \
  X(QYNX_SendTalmiraSerialConfig)                                                                                      \
  X(QYNX_SetNetworkConfigToDefaults)                                                                                   \
  X(QYNX_SetNetworkRS232BaudRate)                                                                                      \
  X(QYNX_SetNetworkRS232Routing)                                                                                       \
  X(QYNX_SendTalmiraNetworkConfig)                                                                                     \
  X(QYNX_SendRS232)                                                                                                    \
  X(QYNX_SendTalmiraAcousticZoomConfig)                                                                                \
  X(QYNX_SetAcousticZoomActive)                                                                                        \
  X(QYNX_SetAcousticZoomStartRange)                                                                                    \
  X(QYNX_SetAcousticZoomEndRange)                                                                                      \
  X(QYNX_SetAcousticZoomRangeCompression)                                                                              \
  X(QYNX_SetAcousticZoomRLEThreshold)                                                                                  \
  X(QYNX_SetAcousticZoomStartBeam)                                                                                     \
  X(QYNX_SetAcousticZoomEndBeam)                                                                                       \
  X(QYNX_SetTalmiraBeams)                                                                                              \
  X(QYNX_SetTalmiraYubQuality)                                                                                         \
  X(QYNX_ProgramFPGA)                                                                                                  \
  X(QYNX_SetExtModeOutOfWaterOverride)                                                                                 \
  X(QYNX_SetBeamSpacing)                                                                                               \
  X(QYNX_GetBeamSpacing)                                                                                               \
  X(QYNX_GetTalmiraAperture)                                                                                           \
  X(QYNX_GetRequestedCompressionFactor)                                                                                \
  X(QYNX_SetRangeCompression)

// One pointer per listed export, null until Resolve() fills it. The header only declares this
// type, so it has to be complete here, ahead of the constructor and destructor, for the unique_ptr
// holding it to be able to delete it.
struct TMultibeamLibrary::Exports {
// decltype reads the type from the library's header without using the function, so nothing has to
// be linked. The leading :: keeps the look-up on the library's global declaration, as the member
// gets the same name.
#define TALMIRA_SLOT(name) decltype(&::name) name = nullptr;
  // An entry such as X(QYN_StopTalmiraNetwork) becomes a member pointer of that name, starting at
  // nullptr. A new export needs one more line in the list, and both its slot and its look-up
  // follow.
  TALMIRA_BOUND_EXPORTS(TALMIRA_SLOT)
#undef TALMIRA_SLOT
};

namespace {
// Serves in two forms: with "lib" and ".so" added for the file beside the program, and bare for
// the system search, where QLibrary adds the platform's prefix and suffix itself.
constexpr const char *kLibraryBaseName = "TalmiraComms";
// Same 16 bits, signed type: the library declares identifiers as short, the program keeps them
// unsigned. 40000 goes over as -25536, and casting back to uint16_t gives 40000 again.
short Id(uint16_t id) { return short(id); }
// The same reinterpretation for 16-bit settings; values up to 32767 keep their number, larger ones
// arrive negative with their bits unchanged.
short W(uint16_t v) { return short(v); }
} // namespace

// Stores the name and loads nothing; the first call that needs an export, or an explicit Load(),
// does that. The default name is worked out at this moment, so a file placed beside the program
// later is not noticed by this object.
TMultibeamLibrary::TMultibeamLibrary(std::string fileName) : fileName_(std::move(fileName)) {}

// The library is left loaded: its threads may only end through its own stop.
TMultibeamLibrary::~TMultibeamLibrary() = default;

std::string TMultibeamLibrary::DefaultFileName() {
  // applicationDirPath() needs the application object. An instance constructed before it exists,
  // for example as a global, therefore gets the bare name even when the file lies beside the
  // program.
  if (QCoreApplication::instance()) {
    const QString beside = QCoreApplication::applicationDirPath() + "/lib" + kLibraryBaseName + ".so";
    // Tests that the file is there, not that it loads. Once this path is chosen, a failing load is
    // not followed by a try with the bare name.
    if (QFileInfo::exists(beside)) return beside.toStdString();
  }
  return kLibraryBaseName;
}

// Success means the file itself was loaded; exports it lacks do not make it fail, they are listed
// in missing_ and fail one by one when called. After a failure nothing is kept but the reason, so
// the next call through Ready() tries the file again.
bool TMultibeamLibrary::Load() {
  if (loaded_) return true;
  library_.setFileName(QString::fromStdString(fileName_));
  if (!library_.load()) {
    const std::string why = library_.errorString().toStdString();
    // Said once; a later attempt that fails the same way stays quiet.
    if (why != lastFailure_) platform::Trace("Load Talmira Library Fail, Err = " + why);
    // Remembers the latest reason, so a retry on each call does not flood the trace. The
    // comparison is with the last failure alone: reasons A, A, B, A give three lines, not four.
    lastFailure_ = why;
    return false;
  }
  lastFailure_.clear();
  // Must come before loaded_ is set: Load() returns early once that flag is true, and Ready() then
  // hands out exports_ on the strength of it.
  Resolve();
  loaded_ = true;
  return true;
}

// Builds a fresh table and looks up each listed name once. A name not found leaves its slot null
// and goes into missing_, in the order of the list; the calling methods test the slot for
// themselves.
void TMultibeamLibrary::Resolve() {
  exports_ = std::make_unique<Exports>();
  missing_.clear();
// #name turns the identifier into the exact text looked up, so the spelling in the list is also
// the symbol name. resolve() returns a generic function pointer, and the cast gives it the
// declared type; nothing at run time checks that the loaded library really has that signature.
#define TALMIRA_RESOLVE(name)                                                                                          \
  exports_->name = reinterpret_cast<decltype(&::name)>(library_.resolve(#name));                                       \
  if (!exports_->name) missing_.push_back(#name);
  TALMIRA_BOUND_EXPORTS(TALMIRA_RESOLVE)
#undef TALMIRA_RESOLVE
  if (!missing_.empty()) {
    // Joins the names into one trace line: the separator is left out while the list is empty, so
    // two missing names A and B read "A, B".
    std::string list;
    for (const std::string &m : missing_) list += (list.empty() ? "" : ", ") + m;
    platform::Trace("Talmira Library " + fileName_ + " lacks: " + list);
  }
}

// Null means that loading failed just now. A non-null table may still have empty slots, so a
// caller checks its own pointer as well before using it.
const TMultibeamLibrary::Exports *TMultibeamLibrary::Ready() { return Load() ? exports_.get() : nullptr; }

// Calls an export when the library and the export are there; `fail`
// otherwise.
#define TALMIRA_CALL(name, fail, ...)                                                                                  \
  const Exports *e = Ready();                                                                                          \
  if (!e || !e->name) return fail;                                                                                     \
  e->name(__VA_ARGS__)

// Written out rather than through TALMIRA_CALL because the library's result is needed, and the
// macro drops it. False covers both a refusal by the library and a missing library or export;
// Loaded() and MissingExports() tell these apart.
bool TMultibeamLibrary::StartNetworkWithResult(uint16_t id) {
  const Exports *e = Ready();
  if (!e || !e->QYN_StartTalmiraNetworkWithResult) return false;
  return e->QYN_StartTalmiraNetworkWithResult(Id(id)) != 0;
}

// The macro declares the local e and may return from the method, so it can stand once in a method
// and no other local there may be called e. Its arguments are evaluated only after both checks
// have passed.
bool TMultibeamLibrary::StopNetwork() {
  TALMIRA_CALL(QYN_StopTalmiraNetwork, false);
  return true;
}

// The ports go over in the order given and are not checked here. As with StartNetworkWithResult(),
// the library's own result is passed on as a bool.
bool TMultibeamLibrary::SetNetworkPorts(int sonarIn, int sonarOut, int hubIn, int hubOut) {
  const Exports *e = Ready();
  if (!e || !e->QYN_SetTalmiraNetworkPorts) return false;
  return e->QYN_SetTalmiraNetworkPorts(sonarIn, sonarOut, hubIn, hubOut) != 0;
}

// Registers the variant of the handler that is told the length, matching
// TMultibeamFrames::DataHandler. The pointer is passed alone, without a context, so the handler
// has to find its receiving object by itself.
bool TMultibeamLibrary::SetHandlerFunction(QYN_HandlerFunction handler) {
  TALMIRA_CALL(QYN_SetSizedHandlerFunction, false, handler);
  return true;
}

bool TMultibeamLibrary::SetRealTimeReceive(bool on) {
  TALMIRA_CALL(QYN_SetRealTimeReceive, false, on ? 1 : 0);
  return true;
}

bool TMultibeamLibrary::SetProgressFunction(QYN_ProgressFunction progress) {
  TALMIRA_CALL(QYN_SetProgressFunction, false, progress);
  return true;
}

// The pointer passed belongs to the caller's string and is valid for the call, as long as that
// string is not changed meanwhile.
bool TMultibeamLibrary::SetSoftwareMode(const std::string &mode) {
  TALMIRA_CALL(QYN_SetTalmiraSoftwareMode, false, mode.c_str());
  return true;
}

// Passes the library's number through unchanged. The 0 for a missing library or export cannot be
// told from a 0 the library itself returns.
int TMultibeamLibrary::DeleteSonarID(uint16_t id) {
  const Exports *e = Ready();
  if (!e || !e->QYNX_DeleteSonarID) return 0;
  return e->QYNX_DeleteSonarID(Id(id));
}

bool TMultibeamLibrary::SetAltSonarIPAddress(uint16_t id, const uint8_t a[4], const uint8_t m[4]) {
  TALMIRA_CALL(QYNX_SetAltSonarIPAddress, false, Id(id), a[0], a[1], a[2], a[3], m[0], m[1], m[2]);
  return true;
}

// Unlike SetAltSonarIPAddress(), this export takes all four mask bytes, so the same mask can have
// a different effect in the two calls when its last byte is not 0.
bool TMultibeamLibrary::UseAltSonarIPAddress(uint16_t id, const uint8_t a[4], const uint8_t m[4]) {
  TALMIRA_CALL(QYNX_UseAltSonarIPAddress, false, Id(id), a[0], a[1], a[2], a[3], m[0], m[1], m[2], m[3]);
  return true;
}

bool TMultibeamLibrary::TxToAltIPAddress(uint16_t id, bool on) {
  TALMIRA_CALL(QYNX_TxToAltIPAddress, false, Id(id), short(on ? 1 : 0));
  return true;
}

bool TMultibeamLibrary::SetRunMode(uint16_t id, uint16_t run, uint16_t mode) {
  TALMIRA_CALL(QYNX_SetRunMode, false, Id(id), W(run), W(mode));
  return true;
}

bool TMultibeamLibrary::SetPingMode(uint16_t id, uint16_t mode) {
  TALMIRA_CALL(QYNX_SetPingMode, false, Id(id), W(mode));
  return true;
}

// Passed as a signed int: periods up to 2147483647 keep their value, larger ones would arrive
// negative.
bool TMultibeamLibrary::SetInterPingPeriod(uint16_t id, uint32_t period) {
  TALMIRA_CALL(QYNX_SetInterPingPeriod, false, Id(id), int(period));
  return true;
}

bool TMultibeamLibrary::SendPingConfig(uint16_t id) {
  TALMIRA_CALL(QYNX_SendTalmiraPingConfig, false, Id(id));
  return true;
}

bool TMultibeamLibrary::SendStayAlive(uint16_t id) {
  TALMIRA_CALL(QYNX_SendTalmiraStayAlive, false, Id(id));
  return true;
}

bool TMultibeamLibrary::RebootSonar(uint16_t id) {
  TALMIRA_CALL(QYNX_RebootSonar, false, Id(id));
  return true;
}

bool TMultibeamLibrary::SetSpeedOfSound(uint16_t id, uint16_t speed) {
  TALMIRA_CALL(QYNX_SetSpeedOfSound, false, Id(id), W(speed));
  return true;
}

bool TMultibeamLibrary::SetVelocimeterMode(uint16_t id, uint16_t on, uint16_t mode) {
  TALMIRA_CALL(QYNX_SetVelocimeterMode, false, Id(id), W(on), W(mode));
  return true;
}

bool TMultibeamLibrary::SetStartRange(uint16_t id, uint16_t value) {
  TALMIRA_CALL(QYNX_SetStartRange, false, Id(id), W(value));
  return true;
}

// The library takes a single byte here, so just the low eight bits go over: 255 is the largest
// length that arrives unchanged, and 300 would arrive as 44. Callers must keep to that range.
bool TMultibeamLibrary::SetTXLength(uint16_t id, uint16_t length) {
  TALMIRA_CALL(QYNX_SetTXLength, false, Id(id), static_cast<unsigned char>(length));
  return true;
}

// The gain is widened to int instead of going through W(), so values above 32767 stay positive
// here.
bool TMultibeamLibrary::AutoPingConfig(uint16_t id, float range, uint16_t gain, float speedOfSound) {
  TALMIRA_CALL(QYNX_AutoPingConfig, false, Id(id), range, int(gain), speedOfSound);
  return true;
}

uint16_t TMultibeamLibrary::AutoTXLength(uint16_t id, float range) {
  const Exports *e = Ready();
  // Both exports are checked before either is called. Otherwise a library lacking the getter would
  // have its stored length changed while the caller was told 0.
  if (!e || !e->QYNX_AutoTXLength || !e->QYNX_GetTXLength) return 0;
  // The order matters: the first call makes the library choose and store the length, the second
  // reads back what it stored for the same sonar. This method therefore changes the sonar's
  // setting and is not a mere query.
  e->QYNX_AutoTXLength(Id(id), range);
  return uint16_t(e->QYNX_GetTXLength(Id(id)));
}

bool TMultibeamLibrary::SetExtModeFocusMode(uint16_t id, uint16_t mode) {
  TALMIRA_CALL(QYNX_SetExtModeFocusMode, false, Id(id), W(mode));
  return true;
}

bool TMultibeamLibrary::SetExtModeTDBFlag(uint16_t id, uint16_t flag) {
  TALMIRA_CALL(QYNX_SetExtModeTDBFlag, false, Id(id), W(flag));
  return true;
}

bool TMultibeamLibrary::SetAutoGain(uint16_t id, uint16_t on, uint16_t level) {
  TALMIRA_CALL(QYNX_SetAutoGain, false, Id(id), W(on), W(level));
  return true;
}

bool TMultibeamLibrary::SetFilterBank(uint16_t id, uint16_t value) {
  TALMIRA_CALL(QYNX_SetFilterBank, false, Id(id), W(value));
  return true;
}

bool TMultibeamLibrary::SetVDSLSetting(uint16_t id, uint16_t profile) {
  TALMIRA_CALL(QYNX_SetVDSLSetting, false, Id(id), W(profile));
  return true;
}

bool TMultibeamLibrary::SetHeadType(uint16_t id, int32_t type) {
  TALMIRA_CALL(QYNX_SetHeadType, false, Id(id), int(type));
  return true;
}

bool TMultibeamLibrary::SetExtModeDataType(uint16_t id, uint16_t type) {
  TALMIRA_CALL(QYNX_SetExtModeDataType, false, Id(id), W(type));
  return true;
}

bool TMultibeamLibrary::SetPingToDefaults(uint16_t id) {
  TALMIRA_CALL(QYNX_SetPingToDefaults, false, Id(id));
  return true;
}

bool TMultibeamLibrary::SetPowerManagement(uint16_t id, uint8_t value) {
  TALMIRA_CALL(QYNX_SetPowerManagement, false, Id(id), value);
  return true;
}

bool TMultibeamLibrary::SetSerialRS232BaudRate(uint16_t id, uint16_t port, int32_t baud) {
  TALMIRA_CALL(QYNX_SetSerialRS232BaudRate, false, Id(id), W(port), int(baud));
  return true;
}

// The port is widened to unsigned here, while SetSerialRS232BaudRate() passes it as a short; each
// follows the type its own export declares.
bool TMultibeamLibrary::SetSerialRS232TimeStamps(uint16_t id, uint16_t port, uint8_t flag) {
  TALMIRA_CALL(QYNX_SetSerialRS232TimeStamps, false, Id(id), unsigned(port), flag);
  return true;
}

bool TMultibeamLibrary::SendSerialConfig(uint16_t id, uint16_t port) {
  TALMIRA_CALL(QYNX_SendTalmiraSerialConfig, false, Id(id), W(port));
  return true;
}

bool TMultibeamLibrary::SetNetworkConfigToDefaults(uint16_t id) {
  TALMIRA_CALL(QYNX_SetNetworkConfigToDefaults, false, Id(id));
  return true;
}

bool TMultibeamLibrary::SetNetworkRS232BaudRate(uint16_t id, int32_t baud) {
  TALMIRA_CALL(QYNX_SetNetworkRS232BaudRate, false, Id(id), int(baud));
  return true;
}

bool TMultibeamLibrary::SetNetworkRS232Routing(uint16_t id, uint16_t route, uint16_t flag) {
  TALMIRA_CALL(QYNX_SetNetworkRS232Routing, false, Id(id), W(route), W(flag));
  return true;
}

bool TMultibeamLibrary::SendNetworkConfig(uint16_t id) {
  TALMIRA_CALL(QYNX_SendTalmiraNetworkConfig, false, Id(id));
  return true;
}

// The length goes over with the text, so a zero byte inside it is counted rather than ending it:
// "A", a zero byte and "B" are sent with length 3.
bool TMultibeamLibrary::SendRS232(uint16_t id, const std::string &text) {
  const std::string copy = text; // lives until the call returns
  TALMIRA_CALL(QYNX_SendRS232, false, Id(id), int(copy.size()), copy.c_str());
  return true;
}

// The second argument is a constant 0 here and in the acoustic-zoom setters below, so callers of
// this class cannot choose it.
bool TMultibeamLibrary::SendAcousticZoomConfig(uint16_t id) {
  TALMIRA_CALL(QYNX_SendTalmiraAcousticZoomConfig, false, Id(id), short(0));
  return true;
}

// The byte is passed as it is, not reduced to 0 or 1 as the bool of TxToAltIPAddress() is.
bool TMultibeamLibrary::SetAcousticZoomActive(uint16_t id, uint8_t on) {
  TALMIRA_CALL(QYNX_SetAcousticZoomActive, false, Id(id), short(0), on);
  return true;
}

bool TMultibeamLibrary::SetAcousticZoomStartRange(uint16_t id, uint16_t value) {
  TALMIRA_CALL(QYNX_SetAcousticZoomStartRange, false, Id(id), short(0), W(value));
  return true;
}

bool TMultibeamLibrary::SetAcousticZoomEndRange(uint16_t id, uint16_t value) {
  TALMIRA_CALL(QYNX_SetAcousticZoomEndRange, false, Id(id), short(0), W(value));
  return true;
}

bool TMultibeamLibrary::SetAcousticZoomRangeCompression(uint16_t id, uint16_t code, uint16_t flag) {
  TALMIRA_CALL(QYNX_SetAcousticZoomRangeCompression, false, Id(id), short(0), W(code), W(flag));
  return true;
}

bool TMultibeamLibrary::SetAcousticZoomRLEThreshold(uint16_t id, uint16_t value) {
  TALMIRA_CALL(QYNX_SetAcousticZoomRLEThreshold, false, Id(id), short(0), W(value));
  return true;
}

bool TMultibeamLibrary::SetAcousticZoomStartBeam(uint16_t id, uint16_t value) {
  TALMIRA_CALL(QYNX_SetAcousticZoomStartBeam, false, Id(id), short(0), W(value));
  return true;
}

bool TMultibeamLibrary::SetAcousticZoomEndBeam(uint16_t id, uint16_t value) {
  TALMIRA_CALL(QYNX_SetAcousticZoomEndBeam, false, Id(id), short(0), W(value));
  return true;
}

bool TMultibeamLibrary::SetTalmiraBeams(uint16_t id, uint16_t beams) {
  TALMIRA_CALL(QYNX_SetTalmiraBeams, false, Id(id), W(beams));
  return true;
}

bool TMultibeamLibrary::SetYubQuality(uint16_t id, uint8_t quality) {
  TALMIRA_CALL(QYNX_SetTalmiraYubQuality, false, Id(id), quality);
  return true;
}

// Compare the answer with kFpgaProgrammingStarted, not with zero, because refusal codes such as 29
// or 33 are non-zero too. A 0 can mean a refusal or a missing library or export. The started value
// does not mean finished: what follows is reported through the progress callback.
int32_t TMultibeamLibrary::ProgramFPGA(uint16_t id, const std::string &file, const std::string &section,
                                       int32_t target) {
  const Exports *e = Ready();
  if (!e || !e->QYNX_ProgramFPGA) return 0;
  return e->QYNX_ProgramFPGA(Id(id), file.c_str(), section.c_str(), int(target));
}

bool TMultibeamLibrary::SetExtModeOutOfWaterOverride(uint16_t id, uint16_t flag) {
  TALMIRA_CALL(QYNX_SetExtModeOutOfWaterOverride, false, Id(id), W(flag));
  return true;
}

bool TMultibeamLibrary::SetBeamSpacing(uint16_t id, uint16_t mode, float startDeg, float endDeg) {
  TALMIRA_CALL(QYNX_SetBeamSpacing, false, Id(id), W(mode), startDeg, endDeg);
  return true;
}

bool TMultibeamLibrary::GetBeamSpacing(uint16_t id, uint16_t &mode, float &startDeg, float &endDeg) {
  // Locals of the library's own types receive the answer, so the caller's variables stay untouched
  // when the macro returns early. They start at 0, which is what the caller gets if the library
  // writes nothing. The second float is called en because the macro declares e.
  short m = 0;
  float s = 0, en = 0;
  TALMIRA_CALL(QYNX_GetBeamSpacing, false, Id(id), &m, &s, &en);
  // Reached only after the export was called; from here the three results are copied out together,
  // the mode going back to unsigned.
  mode = uint16_t(m);
  startDeg = s;
  endDeg = en;
  return true;
}

int TMultibeamLibrary::GetAperture(uint16_t id) {
  const Exports *e = Ready();
  // Fails with -1 where other queries here answer 0, so a caller must test for a negative value
  // before using the angle.
  if (!e || !e->QYNX_GetTalmiraAperture) return -1;
  return e->QYNX_GetTalmiraAperture(Id(id));
}

// 0 is not a compression factor and stands for no answer; a caller that divides by the result has
// to check for it first.
uint16_t TMultibeamLibrary::GetRequestedCompressionFactor(uint16_t id) {
  const Exports *e = Ready();
  if (!e || !e->QYNX_GetRequestedCompressionFactor) return 0;
  return uint16_t(e->QYNX_GetRequestedCompressionFactor(Id(id)));
}

// Takes the code and flag in the same order as SetAcousticZoomRangeCompression(), but without the
// constant 0 between them and the identifier.
bool TMultibeamLibrary::SetRangeCompression(uint16_t id, uint16_t code, uint16_t flag) {
  TALMIRA_CALL(QYNX_SetRangeCompression, false, Id(id), W(code), W(flag));
  return true;
}

#undef TALMIRA_CALL
