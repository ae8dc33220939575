/*
 * Shows a sidescan node's layback and writes the operator's edits back to it, held to the range
 * from 0 to 200 m. Loaded and any later ReadNode fill the editor from the node, and
 * seLaybackChange carries edits the other way.
 */
#include "instruments/sidescan/PopupSidescanPosition.h"

#include "core/widgets/PopupCommon.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <algorithm>

TfrmPopupSidescanPosition::TfrmPopupSidescanPosition(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConSidescan>(data)) {
  SetCaption(tr("Position"));
  QWidget *c = Client();
  seLayback = popupctl::FloatSpin(c, "seLayback", nullptr, 0, kMaxLayback, 0.1);
  seLayback->setDecimals(4);
  seLayback->setMinimumWidth(seLayback->fontMetrics().horizontalAdvance(QStringLiteral("000.0000")) + 24);
  btnOK = popupedit::CloseButton(this, c);
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setHorizontalSpacing(6);
  grid->addWidget(popupctl::Label(c, "labLayback", "Towfish Layback"), 0, 0);
  grid->addWidget(seLayback, 0, 1);
  grid->addWidget(popupctl::Label(c, "labLaybackUnit", "m"), 0, 2);
  grid->setRowStretch(1, 1);
  grid->addWidget(btnOK, 2, 1, 1, 2, Qt::AlignRight);
  popupctl::FitClient(this, grid, 180, 56);
  // A layback beyond the limits is held to the nearer one.
  popupedit::OnEdit(
      this, seLayback, [this](double v) { seLaybackChange(v); }, [this](double v) { seLaybackChange(v); });
}

void TfrmPopupSidescanPosition::Loaded() {
  TfrmPopup::Loaded();
  ReadNode();
}

// Can be called again while the popup is open, to bring both the value and the master state up to
// date.
void TfrmPopupSidescanPosition::ReadNode() {
  if (!node_) return;
  TPopupFill fill(this);
  popupedit::Show(seLayback, double(node_->LaybackOffset));
  seLayback->setEnabled(node_->IsMaster());
}

void TfrmPopupSidescanPosition::seLaybackChange(double value) {
  if (!node_) return;
  const double held = std::clamp(value, 0.0, kMaxLayback);
  node_->LaybackOffset = float(held);
  // An entry of 250 is stored as 200 and the editor is set back to 200; an entry within the limits
  // is left as typed. The fill keeps that correction from arriving as a new edit.
  if (held != value) {
    // The editor shows what the node took.
    TPopupFill fill(this);
    seLayback->setValue(held);
  }
}
