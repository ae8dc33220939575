#pragma once
// TbaUpdateForm: the "Update" application window, a reduced setup window
// for updating one instrument in the field. It lists the nodes that
// announce themselves with their firmware identity and state; "Update
// Files" programs the selected node with a chosen FPGA file, firmware file
// and configuration file in turn. The sequence runs on timers and the
// programming runs' own reports: it waits for node 2 to come back between
// steps, at most NodeWaitMs, and ends with what really happened.

#include "core/exchange/ConMsg.h"
#include "shell/BasicAppForm.h"

#include <QString>
#include <array>
#include <cstdint>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;
class TBasicConExchange;
class TConHead;
class TConSetup;
class TLED;
class TTimerList;
class TTimeNow;

class TbaUpdateForm : public TBasicAppForm {
  Q_OBJECT

public:
  // How long the sequence waits for five alives of node 2 before a step.
  static constexpr int NodeWaitMs = 60000;
  static constexpr int kAlivesToWait = 5;

  TbaUpdateForm(const TAppFormArgs &args, TBasicConExchange *exchange, TTimerList *timers, TTimeNow *timeNow);
  ~TbaUpdateForm() override;

  // Handlers.
  void SetupClientAlive(TNodes n, ByteSpan alive);
  void SetupClientVersion(TNodes n);
  void SetupClientFpgaVersion(TNodes n);
  void SetupClientBBUser(TNodes n);
  void SetupClientTimeout(TNodes n);
  void SetupClientPrgInfo(TNodes n, const std::string &text, uint16_t low, uint16_t high);
  void SetupClientPrgProgress(TNodes n, uint16_t position);
  void btnRebuildClick();
  // Shows the file dialog, then runs the sequence for the selected node.
  void mnuSetupBinFilesClick();
  // The sequence with the files already chosen (names in the firmware
  // folder; empty: that step is left out).
  void StartUpdate(TNodes node, const std::string &fpgaFile, const std::string &binFile,
                   const std::string &configFile);
  bool Updating() const { return step_ != Step::Idle; }

  int FindNodeRow(TNodes n) const;
  TNodes RowNode(int row) const;
  int Node2AliveCount() const { return node2Alives_; }
  QString StatusText() const;

  TConSetup *SetupClient;
  QTableWidget *grNodes;
  TLED *MasterLED;
  QPushButton *btnRebuild;
  QProgressBar *pbProgress;
  QLabel *sbSetup;
  QMenu *mnuUpdate;
  QAction *mnuSetupBinFiles;

private:
  enum class Step { Idle, Fpga, WaitFirmware, Firmware, WaitConfig, Config };
  int AddNodeRow(TNodes n);
  void UpdateRow(int row, bool timedOut);
  // Programs the node (2 firmware, 4 FPGA) when it is configured; done
  // reports the run's end. False when nothing was started.
  bool DoAction(int action, TNodes n, std::function<void(bool)> done);
  bool ProgramUserConfigFile(const std::string &path);
  void NextStep();
  void WaitForNode2(Step then);
  void Finish(const QString &result);

  Step step_ = Step::Idle;
  TNodes node_ = 0, targetNode_ = 0;
  std::string fpgaFile_, binFile_, configFile_, previousBinFile_;
  int node2Alives_ = 0;
  QTimer *waitTimer_;
};
