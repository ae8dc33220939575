/*
 * Lets the user view and edit the layback offset held by a sidescan node. The node's value is
 * copied into the editor when the popup loads, and each edit is limited and written straight back
 * to the node, so closing the popup has nothing left to save. The ChangesEnabled flag separates
 * user edits from values set by the code.
 */
#include "instruments/PopupSidescanPosition.h"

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
  btnOK = popupctl::Button(c, "btnOK", "Close");
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setHorizontalSpacing(6);
  grid->addWidget(popupctl::Label(c, "labLayback", "Towfish Layback"), 0, 0);
  grid->addWidget(seLayback, 0, 1);
  grid->addWidget(popupctl::Label(c, "labLaybackUnit", "m"), 0, 2);
  // The empty row 1 takes the spare height, which keeps the button at the bottom.
  grid->setRowStretch(1, 1);
  grid->addWidget(btnOK, 2, 1, 1, 2, Qt::AlignRight);
  popupctl::FitClient(this, grid, 180, 56);
  connect(seLayback, &TFloatSpinEdit::valueChanged, this, [this](double v) { seLaybackChange(v); });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSidescanPosition::Loaded() {
  TfrmPopup::Loaded();
  ReadNode();
}

// Changes are switched off while the editor is filled, so seLaybackChange ignores the signal and
// does not write the value back. The earlier flag is restored instead of being forced on, in case
// the caller had already switched it off. Only a master node leaves the editor enabled.
void TfrmPopupSidescanPosition::ReadNode() {
  if (!node_) return;
  const bool enabled = ChangesEnabled();
  SetChangesEnabled(false);
  seLayback->setValue(double(node_->LaybackOffset));
  seLayback->setEnabled(node_->IsMaster());
  SetChangesEnabled(enabled);
}

void TfrmPopupSidescanPosition::seLaybackChange(double value) {
  if (!ChangesEnabled() || !node_) return;
  // A value of -2 is held at 0; as that differs from what was typed, the editor is then set to 0
  // as well.
  const double held = std::clamp(value, 0.0, kMaxLayback);
  node_->LaybackOffset = float(held);
  if (held != value) {
    // The editor shows what the node took.
    const bool enabled = ChangesEnabled();
    SetChangesEnabled(false);
    seLayback->setValue(held);
    SetChangesEnabled(enabled);
  }
}
