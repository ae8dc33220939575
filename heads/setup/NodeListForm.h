#pragma once
// The base of the setup and update windows: the programming node they work
// through, the grid of the nodes that announce themselves (a row's node is
// the leading number of its "Node" cell), the detection lamp, "Rebuild",
// the progress bar and the status text that follow the programming runs'
// reports.

#include "appform/BasicAppForm.h"
#include "core/exchange/ConMsg.h"
#include "heads/setup/SetupRows.h"

#include <QStringList>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class TBasicConExchange;
class TConHead;
class TConSetup;
class TLED;
class TTimerList;
class TTimeNow;

class TNodeListForm : public TBasicAppForm {
  Q_OBJECT

public:
  // Columns 0 "Node" to 5 "Status" (and any after them).
  enum Column { colNode, colCpuId, colChecksum, colLength, colType, colStatus };

  TNodeListForm(const TAppFormArgs &args, TBasicConExchange *exchange, TTimerList *timers, TTimeNow *timeNow,
                const QStringList &columns);
  ~TNodeListForm() override;

  int FindNodeRow(TNodes n) const;
  // The leading decimal digits of the row's "Node" cell (0 when none).
  TNodes RowNode(int row) const;
  QString StatusText() const;

  // The programming node's reports.
  virtual void SetupClientAlive(TNodes n, ByteSpan alive);
  virtual void SetupClientVersion(TNodes n);
  virtual void SetupClientFpgaVersion(TNodes n);
  virtual void SetupClientBBUser(TNodes n, ByteSpan record);
  virtual void SetupClientTimeout(TNodes n);
  virtual void SetupClientTalmiraStatus(TNodes n, ByteSpan status);
  void SetupClientPrgInfo(TNodes n, const std::string &text, uint16_t low, uint16_t high);
  void SetupClientPrgProgress(TNodes n, uint16_t position);

  TConSetup *SetupClient;
  QTableWidget *grNodes;
  TLED *MasterLED;
  QPushButton *btnRebuild;
  QProgressBar *pbProgress;
  QLabel *sbSetup;

protected:
  // Where descendants add their tool-bar controls (after "Rebuild").
  QHBoxLayout *ToolBar() const { return toolBar_; }
  // Appends a row whose "Node" cell reads text (every cell made).
  int AppendRow(const QString &text);
  // The cells of a row for its state: identity texts (empty for unknown and
  // silent nodes), the status text and colour.
  void ShowRowState(int row, TNodeRowState state, bool hubVariant);
  // The programming node's switch: off and on again re-creates its heads.
  void ActivateSetupClient(bool on);

private:
  QHBoxLayout *toolBar_;
  TNodes statusNode_ = 0; // whose report the status text is
};
