#pragma once
// TfrmPopupTalmiraSetup: the "Talmira Setup" popup of a multibeam sonar
// node. It edits the node's multibeam record: every edit changes its one
// field in the popup's working copy and hands the whole copy to the node,
// which sends it to the head. It shows only the controls the head type
// has, and the state of the multibeam link (sonar identifier, samples per
// beam, link type and speed, packet counts). On a sonar plot it also
// switches the plot's flipped, inverted and automatic-range states.

#include "sonar/node/SonarParamRec.h"
#include "sonar/node/SonarPopups.h"
#include "sonar/popups/PopupHead.h"

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;
class TConGlobals;
class TConSonar;
class THeadBitCheckbox;
class TPanel;
class TSonPlot;

class TfrmPopupTalmiraSetup : public TfrmPopupHead, public TSonarPopupView {
  Q_OBJECT

public:
  static constexpr const char *kCaption = "Talmira Setup";
  // The firmware from which heads 38, 41 and 43 have chirp and beam choices.
  static constexpr uint16_t kChirpFirmware = 8194;
  // The node's link figures (TConSonar::TalmiraLinkFigures) are the status
  // report's words at 106, 96, 108 and 98, in that order.
  enum TLinkFigure : size_t { lf106 = 0, lf96 = 1, lf108 = 2, lf98 = 3 };

  // data: the node (a TConSonar); owner: normally the sonar plot.
  TfrmPopupTalmiraSetup(QWidget *owner, QObject *data);
  ~TfrmPopupTalmiraSetup() override;

  // The node's record into the working copy and the controls; what the
  // head type, mastership and service mode allow.
  void UpdateFromNode();
  // While the node hands over a reply (its decoder describes it): the
  // caption, samples, link and chirp.
  void UpdateStatus();
  void ReadNode() override { UpdateFromNode(); }
  void RefreshStatus() override { UpdateStatus(); }

  // A VDSL link rate in Mbps from two status words.
  static double LinkRate(uint16_t w1, uint16_t w2);

  const TTalmiraParamRec &WorkingCopy() const { return copy_; }

  QComboBox *cbInterPingPeriod, *cbDataSize, *cbFocusMode, *cbTargetGain, *cbBaseGain, *cbBeams, *cbChirp, *cbUnits;
  QSpinBox *seUserPeriod, *seStartRange, *seTxAngle;
  QCheckBox *cbBFTimeDelay, *cbAutoGainEn, *CheckBoxFlipped, *AutoModeCheckBox;
  THeadBitCheckbox *chkInvert;
  TPanel *panDataBins, *panLinkType, *panLinkSpeed, *panLinkCounts;
  QSlider *tb_GainBoost, *tb_GainClamp;
  QLabel *labInterPing, *labUserPeriod, *labFocusMode, *labTargetGain, *labBaseGain, *labBeams, *labChirp;

protected:
  void Loaded() override;

private:
  // Writes one field of the working copy and hands the copy to the node.
  void SetByte(size_t at, uint8_t value);
  void SetWord(size_t at, uint16_t value);
  void HandOver();
  void InterPingChanged();
  void ShowChirp(bool shown);
  void ShowBeams(bool shown);
  void ClearLink();

  QPointer<TConSonar> node_;
  QPointer<TSonPlot> plot_;
  QPointer<TConGlobals> globals_;
  bool notSidescan_ = true;
  TTalmiraParamRec copy_;
};
