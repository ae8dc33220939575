#pragma once
// TbaSetupForm: the "Setup" application window. It lists every instrument
// that announces itself, one row per node, with its firmware identity and
// whether its firmware, FPGA and network address are in order, and runs the
// service actions on a node from its Action cell: configuration, firmware,
// FPGA and boot programming, renumbering, board-type change and the status
// view. Its menu opens the interface-card setup, the multibeam network
// setup and the firmware file paths.

#include "core/exchange/ConNode.h"
#include "heads/node/UserCfgDialog.h"
#include "heads/setup/NodeListForm.h"
#include "heads/setup/TalmiraStatus.h"

#include <QPointer>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class TAttSensHead;
class TConYerk;
class TfrmTalmiraSetup;

// What the window is given of later parts of the program (the shell fills
// it); each may be empty.
struct TSetupFormParts {
  // The attitude-sensor unit's node, owned by owner; empty: the window goes
  // without it.
  std::function<TAttSensHead *(QObject *owner)> AttSens;
  // The configuration dialogs of the programming node's heads; empty: the
  // program's own of heads/.
  TUserCfgDialogFactory CfgDialogs;
};

class TbaSetupForm : public TNodeListForm {
  Q_OBJECT

public:
  // The rows of the Action cell.
  enum TAction { acSetup = 1, acProgram, acChangeNode, acProgramFpga, acProgramDaughterFpga, acChangeBT,
                 acProgramBoot, acStatus };
  static constexpr int colAction = 6;

  static constexpr const char *kAttSensKey = "Heads\\AHRSSens 76";

  TbaSetupForm(const TAppFormArgs &args, TBasicConExchange *exchange, TTimerList *timers, TTimeNow *timeNow,
               TSetupFormParts parts = {});
  ~TbaSetupForm() override;

  void SetupClientAlive(TNodes n, ByteSpan alive) override;
  void SetupClientVersion(TNodes n) override;
  void SetupClientFpgaVersion(TNodes n) override;
  void SetupClientBBUser(TNodes n, ByteSpan record) override;
  void SetupClientTimeout(TNodes n) override;
  void SetupClientTalmiraStatus(TNodes n, ByteSpan status) override;
  // The attitude-sensor unit's record (head type 42) goes to the
  // programming node's head of that node.
  void AHRSSensBBUser(TNodes n, ByteSpan record);

  // The actions the Action cell offers for a node, in order.
  std::vector<int> VisibleActions(TNodes n);
  void grNodesComboDropDown(int row);
  void grNodesComboGetValue(int row, int action);
  // Runs an action on a configured node (false when nothing was done).
  bool DoAction(TNodes n, int action);

  void btnRebuildClick();
  void btnChoosePCClick();
  void BtnRebootModemClick();
  void mnuSetupQelClick();
  void mnuSetupTalmiraClick();
  void mnuSetupBinFilesClick();
  void TimerClientTimer();
  void SetLinksActive(bool on);

  bool CanChangeBoardType = false;
  bool CanProgramBoot = false;
  TTalmiraStatusTable &StatusTable();

  QPushButton *btnChoosePC, *btnLocal, *btnLocalName, *btnFindMore;
  QMenu *mnuSetup;
  QAction *mnuSetupQel, *mnuSetupTalmira, *mnuSetupBinFiles;
  QTimer *TimerClient;
  TConYerk *YerkClient1;
  // The attitude-sensor unit's node (none when the window was given none).
  TAttSensHead *AHRSSens = nullptr;

private:
  int AddNodeRow(TNodes n);
  void UpdateRow(int row, uint32_t address, bool timedOut);
  QString NodeCellText(TNodes n);
  bool FirmwareFileExists(TNodes n);
  void Rebuild();

  TBasicConExchange *exchange_;
  QPointer<TfrmTalmiraSetup> talmira_;
  QPointer<TConNode> linkGroup_;
};
