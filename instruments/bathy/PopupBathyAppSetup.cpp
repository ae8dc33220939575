/*
 * Builds a small dialog of six check boxes and copies state between them and the bathy form. The
 * constructor reads the form once, and nothing is written back until btnOkClick. The form is held
 * through a QPointer, so both directions test it before use.
 */
#include "instruments/bathy/PopupBathyAppSetup.h"

#include "instruments/bathy/BathyForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

TfrmPopupBathyAppSetup::TfrmPopupBathyAppSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), form_(PopupData<TbaBathyForm>(data)) {
  SetCaption(tr("Bathy App Config"));
  auto *col = new QVBoxLayout(Client());
  col->setContentsMargins(6, 6, 6, 6);
  // Creates one check box under the client area, appends it to the column and returns it, so the
  // call order below is the order on screen.
  auto box = [this, col](const char *name, const char *caption) {
    auto *c = new QCheckBox(tr(caption), Client());
    c->setObjectName(QString::fromLatin1(name));
    col->addWidget(c);
    return c;
  };
  chkHints = box("chkHints", "Hints");
  chkUpdateManualVOS = box("chkUpdateManualVOS", "Update Manual VOS");
  chkUpdateManualDensity = box("chkUpdateManualDensity", "Update Manual Density");
  chkUpdateManualBaro = box("chkUpdateManualBaro", "Update Manual Barometer");
  chkAltimeterIsGlobal = box("chkAltimeterIsGlobal", "Altimeter is Global");
  chkDQDepthIsGlobal = box("chkDQDepthIsGlobal", "DQDepth is Global");
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOk = new QPushButton(tr("Ok"), Client());
  btnCancel = new QPushButton(tr("Cancel"), Client());
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  col->addLayout(buttons);
  // Taken only after every row is in the layout; 200 by 190 is the floor, so a needed width of 230
  // gives 230.
  const QSize need = col->minimumSize();
  SetClientSize(std::max(200, need.width()), std::max(190, need.height()));
  if (TbaBathyForm *f = form_) {
    chkHints->setChecked(f->ShowHints());
    chkUpdateManualVOS->setChecked(f->UpdateManualVOS);
    chkUpdateManualDensity->setChecked(f->UpdateManualDensity);
    chkUpdateManualBaro->setChecked(f->UpdateManualBaro);
    chkAltimeterIsGlobal->setChecked(f->AltimeterIsGlobal);
    chkDQDepthIsGlobal->setChecked(f->DQDepthIsGlobal);
  }
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

// If the form has been destroyed meanwhile, nothing is stored and the popup just closes. Hints go
// through a setter, the other five straight into fields.
void TfrmPopupBathyAppSetup::btnOkClick() {
  if (TbaBathyForm *f = form_) {
    f->SetShowHints(chkHints->isChecked());
    f->UpdateManualVOS = chkUpdateManualVOS->isChecked();
    f->UpdateManualDensity = chkUpdateManualDensity->isChecked();
    f->UpdateManualBaro = chkUpdateManualBaro->isChecked();
    f->AltimeterIsGlobal = chkAltimeterIsGlobal->isChecked();
    f->DQDepthIsGlobal = chkDQDepthIsGlobal->isChecked();
  }
  close();
}
