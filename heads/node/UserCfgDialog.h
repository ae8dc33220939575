#pragma once
// How a head node edits its head's user configuration: which device dialog
// serves which board and head type, and what the node relies on of such a
// dialog. The dialogs are made by a factory the node is given, so that the
// node never depends on the dialogs themselves.

#include "core/base/ProgramImage.h"
#include "core/exchange/ConMsg.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class TConHead;

// The device dialogs, named after their classes.
enum class TUserCfgDialogClass : uint8_t {
  None,
  QelCfgSetup,
  SonarCfgSetup,
  BathyV3CfgSetup,
  BathyV4CfgSetup,
  AttitudeCfgSetup,
  PlintCfgSetup,
  TransponderV4CfgSetup,
  DigSonV4CfgSetup,
  MultiHeadCfgSetup,
  DopplerCfgSetup,
  DigEchosounderV4CfgSetup,
  DigOstrelV4CfgSetup,
  BrakkaV4CfgSetup,
  GenTransponderV4CfgSetup,
  WexelCfgSetup,
  Kor100ModemCfgSetup,
  AttSensCfgSetup,
  ZephModemV2CfgSetup,
  TalmiraCfgSetup,
  PellixINSCfgSetup,
  DigBatCfgSetup,
  NavAHRSCfgSetup,
};

// The dialog for a board type, and for board type 15 by the head type;
// None where the device has no dialog.
TUserCfgDialogClass UserCfgDialogClassFor(uint8_t boardType, uint8_t headType);
// "TfrmSonarCfgSetup", ...; empty for None.
const char *UserCfgDialogClassName(TUserCfgDialogClass cls);

// How a modal dialog was closed.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3 };

// What a head node relies on of a configuration dialog: the fields it fills
// before showing it, reloading the controls, and the modal result.
class TUserCfgDialog {
public:
  virtual ~TUserCfgDialog() = default;

  TNodes Node = 0;
  std::array<uint8_t, 250> UserCfg{};
  TVersionInfo Version;
  std::array<uint8_t, 14> FpgaVersion{};
  bool FpgaVersionValid = false;
  bool FpgaFileMatches = false;
  std::array<uint8_t, 14> DaughterFpgaVersion{};
  bool DaughterFpgaValid = false;
  bool DaughterFpgaMatches = false;
  std::array<uint8_t, 66> FpgaCalibration{};

  // Copies UserCfg (and the FPGA fields) into the controls.
  virtual void LoadControls() = 0;
  // Shows the dialog modally and answers how it was closed; on OK the
  // edited record is in UserCfg.
  virtual TModalResult ShowModal() = 0;
  virtual TModalResult ModalResult() const = 0;
  // Closes an open dialog with the given result.
  virtual void SetModalResult(TModalResult result) = 0;
};

// Makes the dialog of a class with the head node as its owner; null when the
// class is not available.
using TUserCfgDialogFactory = std::function<std::unique_ptr<TUserCfgDialog>(TUserCfgDialogClass, TConHead &)>;
