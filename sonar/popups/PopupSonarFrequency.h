#pragma once
// TfrmPopupSonarFrequency: the "Frequency" popup of an imaging sonar node.
// For a digital sonar head it edits the head's transmit band (start and end
// in kHz), sent as a new configuration of the head; for other heads the
// frequency deviation, which the node hands over with its parameters.
// Opened before the head has said what it is (left open at the last run),
// it shows the right kind once the head's configuration arrives.

#include "sonar/node/SonarPopups.h"
#include "sonar/popups/PopupHead.h"

#include <array>
#include <cstdint>

class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class TConSonar;
class THeadSpinPanel;

class TfrmPopupSonarFrequency : public TfrmPopupHead, public TSonarPopupView {
  Q_OBJECT

public:
  // data: the node (a TConSonar).
  TfrmPopupSonarFrequency(QWidget *owner, QObject *data);

  // Payload offsets of the bands (32-bit hertz).
  static constexpr size_t kTxStart = 76, kTxEnd = 80, kRxStart = 47, kRxEnd = 51;

  // The band into the configuration copy, which the node takes as its new
  // configuration and sends back to the head at its next flush.
  void SendBand();
  // The head has told more of itself (its type, its configuration): the
  // kind follows it, and a band not read yet is read now.
  void ReadNode() override;

  QWidget *panUlSonar, *panChirp;
  QLabel *labUlSonar;
  QSpinBox *seCh1Start, *seCh1End;
  QPushButton *butCh1Send;
  QSlider *tbFreqDev;
  THeadSpinPanel *spFreqDev;
  QPushButton *btnReset, *btnOK;

protected:
  void Loaded() override;

private:
  void SetFreqDev(int32_t khz);
  // The panel of the node's kind; a digital head's band from its
  // configuration.
  void ShowKind();
  void ReadBand();

  QPointer<TConSonar> node_;
  // The head's configuration as it was when the popup opened.
  std::array<uint8_t, 250> payload_{};
  bool digital_ = false;
  bool bandRead_ = false; // the band came from a configuration of the head
};
