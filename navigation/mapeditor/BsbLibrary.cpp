/*
 * Binds the program at run time to a chart reader library, so that it runs without the library
 * being there. The calls get a function pointer through Function, which loads the library if
 * needed and resolves the exported name, then cast it to the signature expected. Loading a chart,
 * converting it and reading its reference point, resolutions or skew may start a load. The grid
 * zone, the reference miss and the texts only ask a library already loaded, since they describe an
 * earlier call.
 */
#include "navigation/mapeditor/BsbLibrary.h"

#include "core/base/Bytes.h"
#include "platform/Trace.h"
#include "platform/bsb/BsbDll.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstring>

namespace {
constexpr const char *kLibraryName = "BsbDll";
} // namespace

TBsbLibrary::TBsbLibrary(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TBsbLibrary::DefaultFileName() {
  if (QCoreApplication::instance()) {
    // applicationDirPath needs an application object, hence the test above. The full name is spelt
    // out here, "libBsbDll.so", because the file's existence is checked before QLibrary sees it.
    const QString beside = QCoreApplication::applicationDirPath() + "/lib" + kLibraryName + ".so";
    if (QFileInfo::exists(beside)) return beside.toStdString();
  }
  // With a bare name QLibrary adds the platform's prefix and suffix itself and leaves the search
  // to the system's library paths.
  return kLibraryName;
}

TBsbLibrary &TBsbLibrary::Program() {
  static TBsbLibrary library;
  return library;
}

bool TBsbLibrary::LoadBsbLibrary() {
  if (library_.isLoaded()) return true;
  // Counts real tries only: a call that finds the library loaded has returned above.
  ++loadAttempts_;
  library_.setFileName(QString::fromStdString(fileName_));
  if (library_.load()) return true;
  platform::Trace("Load BSB Library Fail, Err = " + library_.errorString().toStdString());
  return false;
}

QFunctionPointer TBsbLibrary::Function(const char *name) {
  if (!LoadBsbLibrary()) return nullptr;
  return library_.resolve(name);
}

bool TBsbLibrary::BsbLoadChart(const std::string &path) {
  const auto f = reinterpret_cast<bool (*)(const char *)>(Function("LoadBSB"));
  return f && f(path.c_str());
}

bool TBsbLibrary::BsbConvertToTif(const std::string &path) {
  const auto f = reinterpret_cast<bool (*)(const char *)>(Function("ConvertBsbToTif"));
  return f && f(path.c_str());
}

bool TBsbLibrary::BsbGetReferencePoint(ReferencePoint &out) {
  // Called through its own type: a call through any other is undefined.
  const auto f = reinterpret_cast<const TBsbReferencePoint *(*)()>(Function("GetReferencePoint"));
  const void *block = f ? f() : nullptr;
  if (!block) return false;
  // The block is the library's: copied at once at its stated offsets.
  uint8_t bytes[24];
  std::memcpy(bytes, block, sizeof bytes);
  const ByteSpan span(bytes, sizeof bytes);
  // Two 32-bit integers at 0 and 4 and two doubles at 8 and 16 fill the 24 bytes. The integers are
  // read unsigned and cast, which keeps negative values.
  out.XRef = int32_t(GetLE<uint32_t>(span, 0));
  out.YRef = int32_t(GetLE<uint32_t>(span, 4));
  out.Lon = GetLE<double>(span, 8);
  out.Lat = GetLE<double>(span, 16);
  return true;
}

double TBsbLibrary::BsbGetXResolution() {
  const auto f = reinterpret_cast<double (*)()>(Function("GetXresolution"));
  return f ? f() : 0;
}

double TBsbLibrary::BsbGetYResolution() {
  const auto f = reinterpret_cast<double (*)()>(Function("GetYresolution"));
  return f ? f() : 0;
}

double TBsbLibrary::BsbGetSkewAngle() {
  const auto f = reinterpret_cast<double (*)()>(Function("GetSkewAngle"));
  return f ? f() : 0;
}

// These answer about the last call: without the library there was
// none, and they do not try to load it again.
int TBsbLibrary::BsbGetGridZone() {
  if (!Loaded()) return 0;
  const auto f = reinterpret_cast<int (*)()>(Function("GetGridZone"));
  return f ? f() : 0;
}

double TBsbLibrary::BsbGetReferenceMiss() {
  // Unknown is -1 here, not 0, because a miss of 0 metres is a perfect fit.
  if (!Loaded()) return -1;
  const auto f = reinterpret_cast<double (*)()>(Function("GetReferenceMiss"));
  return f ? f() : -1;
}

std::string TBsbLibrary::BsbLastError() { return LibraryText("GetBsbError"); }

std::string TBsbLibrary::BsbGetDatum() { return LibraryText("GetDatum"); }

std::string TBsbLibrary::LibraryText(const char *function) {
  if (!Loaded()) return {};
  const auto f = reinterpret_cast<const char *(*)()>(Function(function));
  const char *text = f ? f() : nullptr;
  // Bounded: the text is the library's, read up to its end or 4 KB.
  return text ? std::string(text, strnlen(text, 4096)) : std::string();
}
