#pragma once
// The attitude popups of the profiler: "Roll Correction" and "Attitude" of
// a head pair's node, "Roll Setup" of the plot.
// - Roll Correction switches the node's roll correction and shows the
//   global attitude as it arrives (roll with the global roll offset added);
//   values fade to grey once they stop coming or while correction is off.
// - Attitude decodes the head's own attitude sensor from the aux texts the
//   node hands it, with its own compass decoder calibrated from the head's
//   user configuration, shows the raw pitch and roll and makes them the
//   global attitude.
// - Roll Setup places the roll sensor's centre of rotation and its
//   rotation offset (also the global roll offset) on the plot.

#include "core/globals/GlobalRecords.h"
#include "core/widgets/Popup.h"
#include "instruments/profiler/ConProfiler.h"
#include "instruments/profiler/PrfPlot.h"

#include <QPointer>
#include <memory>

class QCheckBox;
class TALed;
class TAttitudeDisplay;
class TCompassProcessor;
class TConGlobals;
class TFloatSpinEdit;
class TPanel;
class TTimerClient;

class TfrmPopupProfilerRollCorrect : public TfrmPopup {
  Q_OBJECT

public:
  // data: the node (a TConProfiler).
  TfrmPopupProfilerRollCorrect(QWidget *owner, QObject *data);
  ~TfrmPopupProfilerRollCorrect() override;

  void AttitudeChanged();
  void TimerClientTimer();

  QCheckBox *chkRollCorrect;
  TAttitudeDisplay *AttitudeDisplay1;
  TALed *ledAttitudeStatus;
  TPanel *panPitch, *panRoll;
  TTimerClient *TimerClient;

private:
  void chkRollCorrectClick(bool on);

  QPointer<TConProfiler> node_;
  QPointer<TConGlobals> globals_;
  int ledFresh_ = 0, pitchFresh_ = 0, rollFresh_ = 0;
};

class TfrmPopupProfilerAttitude : public TfrmPopup, public TPrfAttitudeView {
  Q_OBJECT

public:
  static constexpr int kFresh = 10;

  // data: the node (a TConProfiler).
  TfrmPopupProfilerAttitude(QWidget *owner, QObject *data);
  ~TfrmPopupProfilerAttitude() override;

  // The head's user configuration (after its message header); true once
  // one with the attitude sensor's calibration has been taken.
  bool TakeBBUser(ByteSpan record) override { return SetCalibration(record); }
  void TakeAux(const std::string &text, bool inverted, TDateTime time) override {
    ProcessAttitude(text, inverted, time);
  }
  bool SetCalibration(ByteSpan record);
  void ProcessAttitude(const std::string &text, bool inverted, TDateTime time);
  void TimerClientTimer();
  bool CalibrationTaken() const { return calibrated_; }
  const TAttData &Record() const { return rec_; }

  TPanel *panPitch, *panRoll;
  TAttitudeDisplay *AttitudeDisplay1;
  TALed *rxLED;
  TTimerClient *TimerClient;

private:
  QPointer<TConProfiler> node_;
  std::unique_ptr<TCompassProcessor> decoder_;
  std::vector<uint8_t> userCfg_;
  TAttData rec_;
  bool calibrated_ = false;
  int pitchFresh_ = 0, rollFresh_ = 0;
};

class TfrmPopupProfilerRollSetup : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupProfilerRollSetup(QWidget *owner, QObject *data);
  ~TfrmPopupProfilerRollSetup() override;

  void RollOffsetChanged();

  TFloatSpinEdit *seHeadCentreX, *seHeadCentreY, *seHeadRotation;
  QCheckBox *chkRollPosEnable;

protected:
  void Loaded() override;

private:
  void seHeadCentreChange();
  void seHeadRotationChange(double degrees);

  QPointer<TPrfPlot> plot_;
  QPointer<TConGlobals> globals_;
};
