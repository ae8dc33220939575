#pragma once
// TbaUpdateForm: the "Update" application window, a reduced setup window
// for updating one instrument in the field. It lists the nodes that
// announce themselves with their firmware identity and state; "Update
// Files" programs the selected node with a chosen FPGA file, firmware file
// and configuration file in turn. The sequence runs on timers and the
// programming runs' own reports: it waits for node 2 to come back between
// steps, at most NodeWaitMs, and ends with what really happened.

#include "heads/setup/NodeListForm.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QTimer;

class TbaUpdateForm : public TNodeListForm {
  Q_OBJECT

public:
  // How long the sequence waits for five alives of node 2 before a step.
  static constexpr int NodeWaitMs = 60000;
  static constexpr int kAlivesToWait = 5;

  TbaUpdateForm(const TAppFormArgs &args, TBasicConExchange *exchange, TTimerList *timers, TTimeNow *timeNow);
  ~TbaUpdateForm() override;

  // Handlers.
  void SetupClientAlive(TNodes n, ByteSpan alive) override;
  void SetupClientVersion(TNodes n) override;
  void SetupClientFpgaVersion(TNodes n) override;
  void SetupClientBBUser(TNodes n, ByteSpan record) override;
  void SetupClientTimeout(TNodes n) override;
  void btnRebuildClick();
  // Shows the file dialog, then runs the sequence for the selected node.
  void mnuSetupBinFilesClick();
  // The sequence with the files already chosen (names in the firmware
  // folder; empty: that step is left out).
  void StartUpdate(TNodes node, const std::string &fpgaFile, const std::string &binFile,
                   const std::string &configFile);
  bool Updating() const { return step_ != Step::Idle || resultPending_; }

  int Node2AliveCount() const { return node2Alives_; }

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
  bool closing_ = false;
  bool resultPending_ = false;
  TNodes node_ = 0, targetNode_ = 0;
  std::string fpgaFile_, binFile_, configFile_, previousBinFile_;
  int node2Alives_ = 0;
  QTimer *waitTimer_;
};
