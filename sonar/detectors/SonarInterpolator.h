#pragma once
// TSonarInterpolator: the bearing-gap interpolator between the ping filter
// and the plot. A mechanically scanned head at a coarse resolution steps
// many bearings between lines; each such jump is replaced by a series of
// narrow lines whose samples move linearly from the previous line to the
// new one, so the picture shows a gradient instead of wide wedges.
//
// Every line leaves through OnInterpolate, synchronously, with DoPaint true
// on the last line of a series; each emitted message lives only for its
// call.

#include "core/base/Component.h"
#include "core/exchange/ConMsg.h"
#include "logging/SonarProcessor.h"
#include "sonar/plot/PopupSlot.h"
#include "sonar/popups/PopupSonarInterpolate.h"

#include <QPoint>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>

class QWidget;
class TRegistryCtrl;

class TSonarInterpolator : public TComponent {
  Q_OBJECT
  Q_PROPERTY(bool InterpolateOn READ InterpolateOn WRITE SetInterpolateOn)

public:
  // The line handed on is the interpolator's own (or the one given to it)
  // for the length of the call: the receiver may correct it in place.
  using TInterpolateEvent = std::function<void(TSonarInterpolator *Sender, TConMsg &ConMsg, bool DoPaint)>;

  explicit TSonarInterpolator(QObject *owner = nullptr);
  ~TSonarInterpolator() override;

  void ProcessMessage(TConMsg &msg);

  bool InterpolateOn() const { return interpolateOn_; }
  void SetInterpolateOn(bool on) { interpolateOn_ = on; }
  // Bearing width of each interpolated line (the finest resolution's step).
  uint16_t Step() const { return step_; }
  void SetStep(uint16_t step) { step_ = step; }
  // The largest gap interpolated (the coarsest resolution's step).
  uint16_t MaxGap() const { return maxGap_; }
  void SetMaxGap(uint16_t gap) { maxGap_ = gap; }
  bool HasPrevious() const { return previous_ != nullptr; }
  // Lines dropped because their samples ran past the message.
  uint64_t DamagedLines() const { return damagedLines_; }

  // The next bearing of a series: 0..6399 whichever way the series runs.
  static int AdvanceBearing(int pos, int step, int direction);

  void ReadSettings(TRegistryCtrl &reg, const std::string &section);
  void ReadPopupState(TRegistryCtrl &reg, const std::string &section, QWidget *parent);
  void WriteSettings(TRegistryCtrl &reg, const std::string &section);

  bool PopupShown() const;
  void ShowPopupForm(QWidget *parent, bool show);
  void TogglePopup(QWidget *parent);
  TfrmPopupSonarInterpolate *Popup() const;
  bool PopupEnable() const { return popup_.Enable; }
  void SetPopupEnable(bool on) { popup_.Enable = on; }

  TInterpolateEvent OnInterpolate;

private:
  bool SameShape(const uint8_t *m) const;
  void Interpolate(TConMsg &msg);

  TSonarProcessor current_, previousDecoder_, working_;
  std::unique_ptr<TConMsg> previous_;
  std::array<uint8_t, 28> previousHeader_{};
  bool interpolateOn_ = false;
  uint16_t step_ = 8;
  uint16_t maxGap_ = 0;
  uint64_t damagedLines_ = 0;

  TPopupSlot<TfrmPopupSonarInterpolate> popup_;
};
