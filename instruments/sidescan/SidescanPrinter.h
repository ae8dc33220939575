#pragma once
// TSidescanPrinter: the thermal-recorder output of the sidescan and
// sub-bottom windows. The window's plot fills the 2048-byte raster buffer
// as it scrolls (TSidePlot::BuildPrintLine) and PrintLine hands the line to
// the recorder: as it is for an "EPC" recorder; inverted (unless negative),
// cut to one channel and repeated for an "Alden" recorder, which is first
// given a 512-byte control record when printing is switched on.
//
// The recorder's library may take its time over a call, so the calls run on
// one worker thread behind a bounded queue: the picture never waits for the
// recorder. A line that finds the queue full is dropped and counted. The
// results come back to the main thread as queued calls; a failed call
// switches printing off, and the worker sends nothing more until printing
// is switched on again.

#include "core/base/Component.h"
#include "core/base/Geometry.h"

#include <QPoint>
#include <QPointer>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QWidget;
class TRegistryCtrl;
class TTgrService;
class TfrmPopupSidescanAlden;
class TfrmPopupSidescanPrinter;

// The print settings (shared by every window under "Printers").
struct TPrintSettings {
  uint8_t OpMode = 0; // 0 both channels, 1 left channel, 2 right channel
  bool Negative = false;
  bool HeaderWanted = false;
  uint8_t HeaderByte = 0;
  uint16_t LineRepeat = 0; // 0..3
};

class TSidescanPrinter : public TComponent {
  Q_OBJECT

public:
  static constexpr int kRasterLength = 2048;
  static constexpr int kAldenBlockLength = 512;
  static constexpr int kAnnotationLength = 96;
  static constexpr int kMaxLineRepeat = 3;
  // Lines that may wait for the recorder; more are dropped.
  static constexpr size_t kQueuedLines = 64;
  static constexpr const char *kPrintSection = "Printers";

  // libraryName: the recorder's library (the setting "\Printers"
  // "RecorderLibrary" where the window has one).
  explicit TSidescanPrinter(QObject *owner = nullptr, const std::string &libraryName = "");
  ~TSidescanPrinter() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool AldenOn() const { return aldenOn_; }
  void SetAldenOn(bool on) { aldenOn_ = on; }
  TPrintSettings &Settings() { return settings_; }
  const TPrintSettings &Settings() const { return settings_; }
  int RasterLength() const { return kRasterLength; }
  std::span<uint8_t> RasterBuffer() { return raster_; }
  uint8_t LastResult() const { return lastResult_; }
  uint64_t DroppedLines() const { return dropped_.load(); }
  const std::string &LibraryName() const { return libraryName_; }

  // Sends the raster buffer to the recorder (nothing while off).
  void PrintLine();

  // The control record and the line an "Alden" recorder gets, and how many
  // times that line is sent.
  static std::array<uint8_t, kAldenBlockLength> AldenBlock(const TPrintSettings &s, const std::string &text);
  static std::vector<uint8_t> AldenLine(std::span<const uint8_t> raster, const TPrintSettings &s, int &sends);

  // Blocks until the worker has made every queued call, then takes the
  // results on this thread (tests; nothing in the program waits for it).
  void WaitForRecorder();

  // Settings: the window's values, and the shared print settings.
  void LoadSettings(TRegistryCtrl *reg, const std::string &section);
  void SaveSettings(TRegistryCtrl *reg, const std::string &section);
  void RestoreForms(TRegistryCtrl *reg, const std::string &section);
  void LoadPrintSettings(TRegistryCtrl *reg);
  void SavePrintSettings(TRegistryCtrl *reg);

  // The popups open on the plotter.
  QWidget *Plotter() const { return plotter_; }
  void SetPlotter(QWidget *plotter) { plotter_ = plotter; }
  bool PrinterFormEnable() const { return printerFormEnable_; }
  void SetPrinterFormEnable(bool on) { printerFormEnable_ = on; }
  bool AldenFormEnable() const { return aldenFormEnable_; }
  void SetAldenFormEnable(bool on) { aldenFormEnable_ = on; }
  bool IsPrinterFormVisible() const;
  void ShowPrinterForm(bool show);
  void TogglePrinterForm() { ShowPrinterForm(!IsPrinterFormVisible()); }
  bool IsAldenFormVisible() const;
  void ShowAldenForm(bool show);
  void ToggleAldenForm() { ShowAldenForm(!IsAldenFormVisible()); }
  TfrmPopupSidescanPrinter *PrinterForm() const;
  TfrmPopupSidescanAlden *AldenForm() const;

private:
  class TWorker;
  void StartDone(uint8_t initResult, int headerResult);
  void LineDone(uint8_t result);
  void FollowPopup();

  std::string libraryName_;
  std::unique_ptr<TTgrService> service_;
  std::unique_ptr<TWorker> worker_;
  TPrintSettings settings_;
  uint8_t lastResult_ = 0;
  bool aldenOn_ = false;
  bool enabled_ = false;
  std::atomic<uint64_t> dropped_{0};
  QPointer<QWidget> plotter_;
  QPointer<TfrmPopupSidescanPrinter> printerForm_;
  bool printerFormEnable_ = true;
  QPoint printerFormPos_;
  QPointer<TfrmPopupSidescanAlden> aldenForm_;
  bool aldenFormEnable_ = true;
  QPoint aldenFormPos_;
  std::array<uint8_t, kRasterLength> raster_{};
};
