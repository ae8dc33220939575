#pragma once
// TTgrService: the binding of the thermal recorder's service library, a
// plain C library loaded by name at run time (the name is the setting
// "\Printers" "RecorderLibrary"; no such library exists on Linux, so the
// recorder's output normally finds it missing and stays off). It exports
//
//   uint8_t TGR_Initialize(int32_t a, int32_t b);
//   uint8_t TGR_Close(void);
//   uint8_t TGR_SendRasterToPrinter(const uint8_t *buf, int32_t length, int32_t c);
//   uint8_t TGR_SetContrast(int32_t value);
//   uint8_t TGR_SetLinesPerInch(int32_t lines, int32_t *scratch);
//   uint8_t TGR_SetGrayLevels(int32_t levels, int32_t *scratch);
//   uint8_t TGR_GetStatusMessage(char *text, int32_t size);
//   uint8_t TGR_ServiceState(void);
//
// A missing library or entry point makes every wrapper answer 1 without a
// call. One library per name stays loaded for the program's life, shared by
// every binding. The calls may block for as long as the recorder takes:
// the printer output makes them on its worker thread, never on the main one.

#include <cstdint>
#include <mutex>
#include <string>

class TTgrService {
public:
  static constexpr uint8_t kMissing = 1;
  static constexpr const char *kDefaultLibrary = "TGR_Services";

  explicit TTgrService(std::string libraryName = kDefaultLibrary);
  // Closes the recorder once more.
  ~TTgrService();

  TTgrService(const TTgrService &) = delete;
  TTgrService &operator=(const TTgrService &) = delete;

  const std::string &LibraryName() const { return name_; }
  // Loads the library when it is not loaded yet and looks its entry points
  // up; whether the three the output cannot do without are there.
  bool Load();
  bool Loaded() const;

  // Loads (as Load) and calls TGR_Initialize(a, b).
  uint8_t Initialize(int32_t a = 0, int32_t b = 0);
  uint8_t SendRasterToPrinter(const uint8_t *buf, int32_t length, int32_t c = 1);
  uint8_t Close();
  uint8_t SetGrayLevels(int32_t levels);
  uint8_t SetLinesPerInch(int32_t lines);

private:
  struct TEntries;
  static TEntries *EntriesFor(const std::string &name);

  std::string name_;
  TEntries *entries_;
  std::mutex mutex_; // one call at a time through this binding
  int32_t scratch_ = 0;
};
