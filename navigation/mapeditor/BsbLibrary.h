#pragma once
// The binding to the chart reader library (libBsbDll.so). The library is
// loaded by name at the first call and stays loaded; every call looks its
// function up by name. While the library or a function is missing the calls
// answer false, null or 0, and the load failure goes to the trace only; the
// next call tries again.

#include <QLibrary>
#include <cstdint>
#include <string>

class TBsbLibrary {
public:
  // The library's reference block (24 bytes).
  struct ReferencePoint {
    int32_t XRef = 0;
    int32_t YRef = 0;
    double Lon = 0;
    double Lat = 0;
  };

  // fileName: a path or a bare library name.
  explicit TBsbLibrary(std::string fileName = DefaultFileName());
  // The library beside the program, else the bare name.
  static std::string DefaultFileName();
  // The program's one binding.
  static TBsbLibrary &Program();

  bool LoadBsbLibrary();
  bool Loaded() const { return library_.isLoaded(); }
  int LoadAttempts() const { return loadAttempts_; }

  bool BsbLoadChart(const std::string &path);
  bool BsbConvertToTif(const std::string &path);
  // Copies the block; false when the library answers none.
  bool BsbGetReferencePoint(ReferencePoint &out);
  double BsbGetXResolution();
  double BsbGetYResolution();
  double BsbGetSkewAngle();
  // Beyond the import's six calls: the UTM zone the picture written lies
  // on (negative in the south; 0 none or unknown), how far in metres its
  // reference points lie from where it shows them (below 0 unknown), why
  // the last call failed or the chart has no georeference (empty: no reason
  // given), and the datum its header names.
  int BsbGetGridZone();
  double BsbGetReferenceMiss();
  std::string BsbLastError();
  // The datum the chart's header names, as written there (empty: none, or
  // no library).
  std::string BsbGetDatum();

private:
  QFunctionPointer Function(const char *name);
  // A text the library answers, while it is loaded.
  std::string LibraryText(const char *function);

  std::string fileName_;
  QLibrary library_;
  int loadAttempts_ = 0;
};
