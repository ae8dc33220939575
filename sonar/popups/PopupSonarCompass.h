#pragma once
// TfrmPopupSonarCompass: "Sonar Compass": heading, pitch and roll of the
// compass or attitude sensor on a sonar head's auxiliary port (or of the
// ship or vehicle compass), as numbers that grey out three to four seconds
// after their last value, on a half compass card and an attitude ball. The
// lamp lights green for a string that gave a value and red (with a beep)
// for one that gave none; the next tick puts it out. A head that carries an
// attitude sensor and its calibration hands the calibration over with its
// configuration.

#include "core/base/Bytes.h"
#include "core/widgets/Panel.h"
#include "core/widgets/Popup.h"
#include "sonar/node/SonarPopups.h"

#include <QPointer>
#include <QTimer>
#include <array>
#include <memory>

class QLabel;
class TAttitudeDisplay;
class TCompassDisplay;
class TCompassProcessor;
class TLED;

// A read-out panel whose text colour shows how fresh its value is.
class TFillPanel : public TPanel {
  Q_OBJECT

public:
  using TPanel::TPanel;
  QColor FontColour() const { return fontColour_; }
  void SetFontColour(const QColor &c);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor fontColour_{Qt::black};
};

class TfrmPopupSonarCompass : public TfrmPopup, public TSonarPopupView {
  Q_OBJECT

public:
  static constexpr int kFresh = 3; // ticks a value stays black

  // data: the sonar head node.
  TfrmPopupSonarCompass(QWidget *owner, QObject *data);
  ~TfrmPopupSonarCompass() override;

  // TSonarPopupView.
  void SetConfigPayload(ByteSpan payload) override;
  void SetCalibrationFile(const std::string &file) override;
  void ShowRawAux(const std::string &text, bool inverted, TDateTime time) override;
  void ShowCompass(const TCompassRec &rec) override;

  // Once a second.
  void TimerClientTimer();

  TCompassProcessor &Processor() { return *processor_; }
  const std::array<uint8_t, 250> &HeadConfig() const { return config_; }
  int Beeps() const { return beeps_; }

  QLabel *Label4, *Label5, *Label6;
  TFillPanel *panHeading, *panPitch, *panRoll;
  TLED *rxLED;
  TAttitudeDisplay *AttitudeDisplay1;
  TCompassDisplay *CompassDisplay1;

private:
  // Shows the values the record marks valid; false when none is.
  bool ShowValues(const TCompassRec &rec);

  std::unique_ptr<TCompassProcessor> processor_;
  std::array<uint8_t, 250> config_{};
  std::array<int, 3> fresh_{}; // heading, pitch, roll
  QTimer timer_;
  int beeps_ = 0;
};
