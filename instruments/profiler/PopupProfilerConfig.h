#pragma once
// TfrmPopupProfilerConfig: the "Profiler Config" popup of a profiler head
// pair's node: the frequency captions, the step of each resolution, the
// transmit-pulse rule and the range list in decimetres. Nothing reaches
// the node before "Save": then the captions and tables are taken, the
// range list goes to the settings ("RangesDM") as it stands, and the node
// is switched off, saves its settings and is switched on again, which
// reloads everything; the table cells then show the values in force. A
// table cell that is not a whole number 0..65535 refuses the save, naming
// the cell, and nothing changes. "Cancel" closes the popup and discards the
// edits.

#include "core/widgets/Popup.h"
#include "sonar/popups/RangeListGrid.h"

#include <QPointer>

class QLineEdit;
class QPushButton;
class TCfgGrid;
class TConProfiler;

class TfrmPopupProfilerConfig : public TfrmPopup {
  Q_OBJECT

public:
  static constexpr int kDesignRangeRows = 20;

  // data: the node (a TConProfiler).
  TfrmPopupProfilerConfig(QWidget *owner, QObject *data);

  // Writes the edits into the node and restarts it (only when the node has
  // a settings store and a key).
  void Save();

  QLineEdit *edFreqStr0, *edFreqStr1;
  TCfgGrid *grRes, *grTxPulse;
  TRangeListGrid *tsRanges;
  QPushButton *SaveButton, *CancelButton;

protected:
  void Loaded() override;

private:
  void FormCreate();
  void ShowTablesInForce();

  QPointer<TConProfiler> node_;
};
