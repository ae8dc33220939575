/*
 * Shows a sidescan node's altimeter offset in metres and stores the operator's edits in the node
 * as whole millimetres. Loaded reads the node into the editor, and each edit goes back through
 * seAltOffsetChange; both do nothing once the node is gone.
 */
#include "instruments/sidescan/PopupSidescanOffset.h"

#include "core/base/Arith.h"
#include "core/widgets/PopupCommon.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>

TfrmPopupSidescanOffset::TfrmPopupSidescanOffset(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConSidescan>(data)) {
  SetCaption(tr("Offsets"));
  QWidget *c = Client();
  QLabel *label = popupctl::Label(c, "labAltOffset", "Altitude Offset");
  label->setToolTip(QStringLiteral("Altimeter Vertical Offset (mm)"));
  seAltOffset = popupctl::FloatSpin(c, "seAltOffset", "Altimiter Offset", kMinAltOffset, kMaxAltOffset, 0.01);
  seAltOffset->setDecimals(7);
  seAltOffset->setMinimumWidth(seAltOffset->fontMetrics().horizontalAdvance(QStringLiteral("-00.0000000")) + 24);
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setHorizontalSpacing(6);
  grid->addWidget(label, 0, 0);
  grid->addWidget(seAltOffset, 0, 1);
  grid->addWidget(popupctl::Label(c, "labAltOffsetUnit", "m"), 0, 2);
  popupctl::FitClient(this, grid, 180, 30);
  // No handler is given for numbers beyond the limits, unlike the layback editor, so such a number
  // leaves the node's offset unchanged.
  popupedit::OnEdit(this, seAltOffset, [this](double v) { seAltOffsetChange(v); });
}

void TfrmPopupSidescanOffset::Loaded() {
  TfrmPopup::Loaded();
  if (!node_) return;
  // Keeps the value shown here from being written back as an edit.
  TPopupFill fill(this);
  seAltOffset->setValue(node_->ParamAltOffset() / 1000.0);
}

// 1.2346 m becomes 1235, so the editor can show finer decimals than the node keeps.
int32_t TfrmPopupSidescanOffset::Millimetres(double metres) { return int32_t(Round(metres * 1000)); }

void TfrmPopupSidescanOffset::seAltOffsetChange(double value) {
  if (node_) node_->SetParamAltOffset(Millimetres(value));
}
