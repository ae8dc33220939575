/*
 * Edits the switch, volume, threshold and lockout of a sonar sound node. Loaded copies the node's
 * values into the controls, and after that each change is handed to the node at once, so the
 * button has nothing to store and only releases the popup. The handlers check that changes are
 * enabled and that the node still exists.
 */
#include "sonar/popups/PopupSonarSoundSetup.h"

#include "sonar/node/ConSonarSound.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>

using namespace popupctl;

TfrmPopupSonarSoundSetup::TfrmPopupSonarSoundSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConSonarSound>(data)) {
  SetCaption(tr("Sonar Sound Setup"));
  QWidget *c = Client();
  chkEnabled = Check(c, "chkEnabled", "Enabled");
  seVolume = Spin(c, "seVolume", "Volume", 0, 127);
  seThreshold = Spin(c, "seThreshold", "Threshold", 0, 127);
  seLockout = Spin(c, "seLockout", "Lockout", 0, 127);
  btnOK = Button(c, "btnOK", "Close");
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setVerticalSpacing(2);
  grid->addWidget(chkEnabled, 0, 0);
  // Fixed text: it is not taken from the node.
  grid->addWidget(new QLabel(QStringLiteral(" Sonar Nd 2"), c), 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Volume"), c), 1, 0);
  grid->addWidget(seVolume, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Threshold"), c), 2, 0);
  grid->addWidget(seThreshold, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Lockout"), c), 3, 0);
  grid->addWidget(seLockout, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("% Range"), c), 3, 2);
  grid->setRowStretch(4, 1);
  grid->addWidget(btnOK, 5, 1, 1, 2, Qt::AlignRight);
  FitClient(this, grid, 160, 110);

  // This handler and the three below share one guard, which tells an operator's edit from the
  // filling done in Loaded.
  connect(chkEnabled, &QCheckBox::toggled, this, [this](bool on) {
    if (ChangesEnabled() && node_) node_->SetSoundEnabled(on);
  });
  connect(seVolume, &QSpinBox::valueChanged, this, [this](int v) {
    if (ChangesEnabled() && node_) node_->SetVolume(v);
  });
  connect(seThreshold, &QSpinBox::valueChanged, this, [this](int v) {
    if (ChangesEnabled() && node_) node_->SetThreshold(v);
  });
  connect(seLockout, &QSpinBox::valueChanged, this, [this](int v) {
    if (ChangesEnabled() && node_) node_->SetLockout(v);
  });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSonarSoundSetup::Loaded() {
  TfrmPopup::Loaded();
  if (!node_) return;
  // Setting a control emits its change signal. Without this the node would be sent its own values
  // back, and one beyond the edit's range would return limited to it.
  SetChangesEnabled(false);
  chkEnabled->setChecked(node_->SoundEnabled());
  seVolume->setValue(node_->Volume());
  seThreshold->setValue(node_->Threshold());
  seLockout->setValue(node_->Lockout());
  SetChangesEnabled(true);
}
