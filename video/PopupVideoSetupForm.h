#pragma once
// The popup "Log Options (.AVI)" of the video window: video and sound
// logging on or off, the largest AVI file, compression and codec, the log
// frame rate and resolution. Every change goes to the window at once; the
// options are written to the settings when the popup closes.

#include "core/widgets/Popup.h"

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TbaVideoForm;

class TfrmPopupVideoSetup : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupVideoSetup(QWidget *owner, QObject *data);
  ~TfrmPopupVideoSetup() override;

  void RefreshControls();
  void ckbVideoLogEnabledClick();
  void ckbAudioLogEnabledClick();
  void seFrameRateChange();
  void seMaxSizeChange();
  void butSetCompClick();
  void ckbCompressionClick();
  void cmbLogResChange();
  void radDefaultClick();
  void radOtherClick();

  QCheckBox *ckbVideoLogEnabled, *ckbAudioLogEnabled, *ckbCompression;
  QLabel *Label24, *Label3, *labFrameRate, *labLogFrameRes;
  QSpinBox *seMaxSize, *seFrameRate;
  QGroupBox *gbLogOptions, *gbCodec;
  QRadioButton *radDefault, *radOther;
  QPushButton *butSetComp;
  QLineEdit *edComp;
  QComboBox *cmbLogRes;
  // Picks the codec for "Set Codec" (the codec dialog; tests answer it).
  // Empty when cancelled.
  std::function<std::string()> ChooseCodec;

protected:
  void Loaded() override;

private:
  TbaVideoForm *form_;
  bool initialising_ = true;
};
