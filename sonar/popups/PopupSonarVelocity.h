#pragma once
// TfrmPopupSonarVelocity: the "Velocity Of Sound" popup of a sonar plot. It
// shows which sound velocity a multibeam head uses and whether the head's
// own velocimeter gives it: at first the system's velocity with the
// velocimeter "OFF", then the velocity word of every ping that carries one.

#include "core/widgets/Popup.h"

#include <cstdint>

class TPanel;

class TfrmPopupSonarVelocity : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupSonarVelocity(QWidget *owner, QObject *data);

  // The head's velocity word: bit 15 set while its velocimeter is off, the
  // low 15 bits the velocity in tenths of m/s. The plot calls it for every
  // ping that carries the word while the popup is shown.
  void ShowVelocity(uint16_t word);

  TPanel *panVOSUsed, *panVOSAuto;

protected:
  void showEvent(QShowEvent *event) override;
};
