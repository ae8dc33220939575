#pragma once
// TSonarFilter: the ping filter and change detector between the sonar node
// and the plot. Switched on, it keeps for every bearing the last picture
// line drawn there and a short ring of the most recent raw lines; it
// smooths each line ping to ping (a box mean over a square of lines and
// bins, or a first-order recursion), shows at full strength only what has
// risen above the previous picture and dims the rest ("Static Reduction"),
// and turns such rises into targets of its target list. Only lines with
// 8-bit samples are filtered; others pass through unchanged.
//
// Output is synchronous: OnFilter is called zero or one times per line,
// with a message that lives only for the call.

#include "core/base/Component.h"
#include "core/exchange/ConMsg.h"
#include "logging/SonarProcessor.h"
#include "sonar/detectors/SonarDetect.h"
#include "sonar/plot/PopupSlot.h"
#include "sonar/popups/PopupSonarFilter.h"

#include <QPoint>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TRegistryCtrl;
class QWidget;

enum TFilterMode : uint8_t { fmMean, fmFirstOrder };

struct TFilterBearingRec {
  uint16_t DataBytes = 0;
  uint32_t Count = 0;     // lines filtered while this bearing was the newest, at most 2
  uint32_t RangeWord = 0; // all 16 bits, unit bits included
  uint32_t Step = 0;
  double Arc = 0;
  double ArcPerBin = 0;
  // The last picture line at this bearing: a whole node message.
  std::unique_ptr<std::vector<uint8_t>> Stored;
};

class TSonarFilter : public TComponent {
  Q_OBJECT
  Q_PROPERTY(int Lockout READ Lockout WRITE SetLockout)
  Q_PROPERTY(int Threshold READ Threshold WRITE SetThreshold)
  Q_PROPERTY(int Dimensions READ Dimensions WRITE SetDimensions)
  Q_PROPERTY(double PlotCoeff READ PlotCoeff WRITE SetPlotCoeff)
  Q_PROPERTY(TFilterMode FilterMode READ FilterMode WRITE SetFilterMode)
  Q_PROPERTY(float FO_Coeff READ FO_Coeff WRITE SetFO_Coeff)
  Q_PROPERTY(bool BeepOnDetect READ BeepOnDetect WRITE SetBeepOnDetect)
  Q_PROPERTY(bool RectOnDetect READ RectOnDetect WRITE SetRectOnDetect)

public:
  static constexpr int kMaxDimensions = 11;
  static constexpr size_t kReplyHeader = 18; // the 28-byte reply header
  static constexpr size_t kReplyHeaderSize = 28;

  // The line handed on is the filter's own (or the one given to it) for the
  // length of the call: the receiver may correct it in place.
  using TFilterEvent = std::function<void(TSonarFilter *Sender, TConMsg &ConMsg)>;
  using TDetectEvent = std::function<void(TSonarFilter *Sender, const TDetectInfo &Info)>;

  explicit TSonarFilter(QObject *owner = nullptr);
  ~TSonarFilter() override;

  // One head-data line; the window calls it while FilterOn or DetectOn.
  void ProcessMessage(TConMsg &msg);

  int Lockout() const { return lockout_; }
  void SetLockout(int v) { lockout_ = v; }
  int Threshold() const { return threshold_; }
  void SetThreshold(int v) { threshold_ = v; }
  int Dimensions() const { return dimensions_; }
  void SetDimensions(int value);
  double PlotCoeff() const { return plotCoeff_; }
  void SetPlotCoeff(double v) { plotCoeff_ = v; }
  TFilterMode FilterMode() const { return filterMode_; }
  void SetFilterMode(TFilterMode m) { filterMode_ = m; }
  float FO_Coeff() const { return foCoeff_; }
  void SetFO_Coeff(float v) { foCoeff_ = v; }
  bool BeepOnDetect() const { return beepOnDetect_; }
  void SetBeepOnDetect(bool on) { beepOnDetect_ = on; }
  bool RectOnDetect() const { return rectOnDetect_; }
  void SetRectOnDetect(bool on) { rectOnDetect_ = on; }
  bool FilterOn() const { return filterOn_; }
  void SetFilterOn(bool on);
  bool DetectOn() const { return detectOn_; }
  void SetDetectOn(bool on);
  // The plot's total rotation in degrees; target bearings turn with it.
  float Rotation() const { return rotation_; }
  void SetRotation(float degrees) { rotation_ = degrees; }

  int TargetCount() const { return targets_.Count(); }
  TTargetList &Targets() { return targets_; }
  const TFilterBearingRec &Bearing(int b) const { return records_.at(size_t(b)); }
  // Lines dropped because their samples ran past the message.
  uint64_t DamagedLines() const { return damagedLines_; }

  // Bins of a line inside the near-range lockout (AD interval: header word 17).
  int LockoutBins(int adInterval) const;
  // A bearing turned by the rotation, in 0..6399.
  int Rotated(int bearing) const;

  // Settings under the window's key.
  void ReadSettings(TRegistryCtrl &reg, const std::string &section);
  void ReadPopupState(TRegistryCtrl &reg, const std::string &section, QWidget *parent);
  void WriteSettings(TRegistryCtrl &reg, const std::string &section);

  // The pop-up, opened on the plot.
  bool PopupShown() const;
  void ShowPopupForm(QWidget *parent, bool show);
  void TogglePopup(QWidget *parent);
  TfrmPopupSonarFilter *Popup() const;
  bool PopupEnable() const { return popup_.Enable; }
  void SetPopupEnable(bool on) { popup_.Enable = on; }
  QPoint PopupPosn() const { return popup_.Pos; }

  TFilterEvent OnFilter;
  TDetectEvent OnDetect;
  TNotifyEvent OnChanged;

private:
  struct RingLine {
    std::vector<uint8_t> Samples;
    int Length = 0;
    int Bearing = 0;
    bool Used = false;
  };

  void ResetRing(bool keepSlots);
  void FreeStored(int bearing) { records_[size_t(bearing)].Stored.reset(); }
  void FreeAllStored();
  void PushRing(const uint8_t *samples, int dataBytes, int bearing);
  void FilterBearing(int b);
  void DetectOnly(const uint8_t *m, int bearing);
  int MeanAt(int i) const;
  void RegisterTarget(int m, int bin, int value);
  void TargetDetected(const TDetectInfo &info);
  void ListChanged();

  TSonarProcessor decoder_;
  std::vector<TFilterBearingRec> records_;
  std::vector<RingLine> ring_;
  std::vector<int> sums_;
  int newest_ = 0, middle_ = 0;
  bool ringFull_ = false;
  int area_ = 1;
  int lastLeft_ = 0, lastRight_ = 0;
  float rotation_ = 0;
  TTargetList targets_;

  int lockout_ = 0;
  int threshold_ = 10;
  int dimensions_ = 0;
  double plotCoeff_ = 0.2;
  TFilterMode filterMode_ = fmMean;
  float foCoeff_ = 0.2f;
  bool beepOnDetect_ = false, rectOnDetect_ = false;
  bool filterOn_ = false, detectOn_ = false;
  uint64_t damagedLines_ = 0;

  TPopupSlot<TfrmPopupSonarFilter> popup_;
};
