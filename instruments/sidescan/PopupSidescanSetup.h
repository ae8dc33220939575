#pragma once
// TfrmPopupSidescanSetup: the "Sidescan Setup" popup of a sidescan head
// node: interleaved scanning of both sides, and the gain slope of each
// channel within limits around the head's own default slopes (from its user
// configuration). "Default" puts the head's defaults back.

#include "sonar/node/SonarPopups.h"
#include "sonar/popups/PopupHead.h"

#include <QPointer>
#include <utility>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TConSidescan;
class TFloatSpinEdit;
class TNotifyProp;

class TfrmPopupSidescanSetup : public TfrmPopupHead, public TSonarPopupView {
  Q_OBJECT

public:
  // data: the sidescan node.
  TfrmPopupSidescanSetup(QWidget *owner, QObject *data);

  // The head's default slopes (channel 0, channel 1) from its user
  // configuration record.
  static std::pair<int, int> DefaultSlopes(ByteSpan userCfg);
  // The interleave box and both slope editors from the node, limits first.
  void UpdateSlopeControls();
  // The node's head configuration changed.
  void ReadNode() override { UpdateSlopeControls(); }

  // Handlers, public for the tests.
  void chkInterleavedScanClick();
  void btnDefaultClick();

  QCheckBox *chkInterleavedScan;
  QGroupBox *cxGroupBox1;
  TFloatSpinEdit *seSlope0, *seSlope1;
  QPushButton *btnDefault, *btnOK;

protected:
  void Loaded() override;

private:
  void SlopeChange(int channel, double value);
  void ShowSlopes();

  QPointer<TConSidescan> node_;
  TNotifyProp *slopeNotify_[2] = {};
};
