#pragma once
// TfrmPopupSonarSoundSetup: "Sonar Sound Setup": the sound node's switch,
// volume, threshold and lockout (percent of the range), each handed to the
// node as it is edited.

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QPushButton;
class QSpinBox;
class TConSonarSound;

class TfrmPopupSonarSoundSetup : public TfrmPopup {
  Q_OBJECT

public:
  // data: the sound node.
  TfrmPopupSonarSoundSetup(QWidget *owner, QObject *data);

  QCheckBox *chkEnabled;
  QSpinBox *seVolume, *seThreshold, *seLockout;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  QPointer<TConSonarSound> node_;
};
