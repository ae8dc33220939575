#pragma once
// TfrmPopupSonarConfig: the "Config" popup of an imaging sonar node. It
// edits the node's range list (decimetres), the resolution tables (steps,
// bins per metre and AD interval of each resolution), the transmit-pulse
// table, the frequency captions and the bin limits. Nothing reaches the
// node before "Save": then the tables are written, the range list goes to
// the settings as it stands, and the node is switched off, saves its
// settings and is switched on again, which reloads everything and hands the
// parameters to the head; the table cells then show the values in force. A
// table cell that is not a whole number 0..65535 refuses the save, naming
// the cell, and nothing changes.

#include "core/widgets/Popup.h"
#include "sonar/popups/RangeListGrid.h"

#include <QPointer>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class TCfgGrid;
class TConSonar;

class TfrmPopupSonarConfig : public TfrmPopup {
  Q_OBJECT

public:
  // data: the node (a TConSonar).
  TfrmPopupSonarConfig(QWidget *owner, QObject *data);

  // The range cells in ascending numeric order; cells that are not whole
  // numbers (a row just inserted) follow in their order.
  void SortRanges();
  // Writes everything into the node and restarts it (only when the node
  // has a settings store and a key).
  void Save();

  QLineEdit *edFreqStr0, *edFreqStr1;
  QSpinBox *seMaxBins, *seMinADI;
  TCfgGrid *grRes, *grTxPulse;
  TRangeListGrid *tsRanges;
  QMenu *pmRange;
  QAction *pmDeleteRange;
  QPushButton *btnSave;

protected:
  void Loaded() override;

private:
  void FormCreate();
  void ShowTablesInForce();

  QPointer<TConSonar> node_;
};
