/*
 * Builds two popups that edit a sonar node's head settings. Boxes made by BitBox are tied to a
 * named bit of a published word and need no handler here, while the screen lock, units, lockout
 * and automatic mode are written by handlers. Those handlers act only while changes are enabled,
 * which lets UpdateFromNode and ShowLockout fill the controls without writing back. The second
 * popup only binds three bits and rewrites its captions when they change.
 */
#include "sonar/popups/PopupSonarSetup.h"

#include "core/base/Arith.h"
#include "core/globals/ConGlobals.h"
#include "heads/controls/HeadControls.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QThread>
#include <QVariant>

using namespace popupctl;

namespace {

// Makes a check box bound to one bit: word names the published parameter and bit the flag inside
// it. A null hint leaves the box without a tooltip.
THeadBitCheckbox *BitBox(QWidget *parent, const char *name, const char *caption, const char *hint, const char *word,
                         const char *bit) {
  auto *box = new THeadBitCheckbox(parent);
  box->setObjectName(QString::fromUtf8(name));
  box->setText(QString::fromUtf8(caption));
  if (hint) box->setToolTip(QString::fromUtf8(hint));
  box->DispProp->SetBitParam(word);
  box->DispProp->SetBit(bit);
  return box;
}

// A text panel that shows a published integer of the node.
TPanel *BoundPanel(QWidget *parent, const char *name, const char *hint, const char *param) {
  TPanel *panel = TextPanel(parent, name, hint);
  auto *disp =
      new TSonIntDispProp([panel](const std::string &text) { panel->SetCaption(QString::fromStdString(text)); }, panel);
  disp->SetIntParam(param);
  return panel;
}

// A null node counts as not being master.
bool IsMaster(TConSonar *node) { return node && node->IsMaster(); }

} // namespace

// ---- Setup ----

TfrmPopupSonarSetup::TfrmPopupSonarSetup(QWidget *owner, QObject *data)
    : TfrmPopupHead(owner, data, PopupData<TConSonar>(data)), node_(PopupData<TConSonar>(data)) {
  SetCaption(tr("Setup"));
  // The floor of 1 keeps the count usable if Qt cannot tell the number of processors.
  ProcessorCount = std::max(QThread::idealThreadCount(), 1);
  // A null node also gives true here, because the cast of null is null.
  notSidescan_ = !qobject_cast<TConSidescan *>(node_.data());
  // The owning plot is any owner that publishes an automatic mode.
  if (owner && owner->property("AutoMode").isValid()) plot_ = owner;

  QWidget *c = Client();
  chk8Bit = BitBox(c, "chk8Bit", "8 Bit", "8/4 Bit Mode", "HeadControls", "adc8on");
  chkIgnoreSensor = BitBox(c, "chkIgnoreSensor", "No Sens", "Ignore Centre Sensor", "HeadControls", "IgnoreSensor");
  chkInvert = BitBox(c, "chkInvert", "Invert", "Inverted Head", "HeadControls", "invert");
  chkSendDetects = BitBox(c, "chkSendDetects", "Detects", "Digital Detects On", "HeadControls2", "CTL2_SendDetects");
  chkScreenLock = Check(c, "chkScreenLock", "Scrn Lock", "Bins Locked To Screen");
  chkFlyback = BitBox(c, "chkFlyback", "Flyback", "Flyback at Limit", "HeadControls2", "CTL2_Flyback");
  chkMotorOff = BitBox(c, "chkMotorOff", "Motor Off", "Turn Motor Off", "HeadControls", "motoff");
  chkXmitOff = BitBox(c, "chkXmitOff", "Xmit Off", "Turn Transmitter Off", "HeadControls", "txoff");
  chkStareLL = BitBox(c, "chkStareLL", "StareLL", "Stare at Left Limit", "HeadControls", "stareLLim");
  // Bound to a published boolean of its own, not to a bit of a control word like the boxes above.
  chkFrequency = new THeadBooCheckbox(c);
  chkFrequency->setObjectName(QStringLiteral("chkFrequency"));
  chkFrequency->setText(QStringLiteral("Chan2"));
  chkFrequency->DispProp->SetBooParam("Frequency");
  seLockout = FloatSpin(c, "seLockout", "Lockout In Meters", 0.1, 30);
  cbUnits = Combo(c, "cbUnits", "Units", {"Metres", "Feet", "Fathoms", "Yards"});
  spBins = BoundPanel(c, "spBins", "Requested Bins", "Bins");
  panDataBins = TextPanel(c, "panDataBins", "Actual Bins");
  AutoModeCheckBox = Check(c, "AutoModeCheckBox", "Auto Dynamic Range");
  // The hidden boxes stay bound and keep their grid cells, and a hidden widget takes no room in a
  // Qt layout. UpdateFromNode still sets the enabled state of the first two.
  for (QWidget *hidden : std::initializer_list<QWidget *>{chkMotorOff, chkStareLL, chkFrequency}) hidden->hide();
  // The lockout follows the node (also when the channel changes).
  lockout_ = new TSonIntDispProp([this](const std::string &) { ShowLockout(); }, seLockout);
  // Set after lockout_ is assigned, because ShowLockout reads the value through that pointer.
  lockout_->SetIntParam("Lockout");

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(1);
  grid->addWidget(chk8Bit, 0, 0);
  grid->addWidget(chkInvert, 0, 1);
  grid->addWidget(chkIgnoreSensor, 0, 2);
  grid->addWidget(chkSendDetects, 1, 0);
  grid->addWidget(chkFlyback, 1, 1);
  grid->addWidget(chkXmitOff, 1, 2);
  grid->addWidget(chkScreenLock, 2, 0);
  grid->addWidget(chkMotorOff, 2, 1);
  grid->addWidget(chkStareLL, 2, 2);
  grid->addWidget(chkFrequency, 3, 0);
  auto *lockRow = new QHBoxLayout;
  lockRow->setSpacing(4);
  lockRow->addWidget(new QLabel(QStringLiteral("Lockout"), c));
  lockRow->addWidget(seLockout, 1);
  lockRow->addWidget(new QLabel(QStringLiteral("m"), c));
  grid->addLayout(lockRow, 4, 0, 1, 2);
  grid->addWidget(cbUnits, 4, 2);
  auto *binsRow = new QHBoxLayout;
  binsRow->setSpacing(4);
  binsRow->addWidget(new QLabel(QStringLiteral("Bins"), c));
  binsRow->addWidget(spBins, 1);
  binsRow->addWidget(panDataBins, 1);
  grid->addLayout(binsRow, 5, 0, 1, 3);
  grid->addWidget(AutoModeCheckBox, 6, 0, 1, 3);
  grid->setRowStretch(7, 1);
  FitClient(this, grid, 236, 150);

  // Screen lock is a plain check box without a bound bit, so it is written here and read back in
  // UpdateFromNode.
  connect(chkScreenLock, &QCheckBox::toggled, this, [this](bool on) {
    if (ChangesEnabled() && node_) node_->SetScreenLock(on);
  });
  connect(seLockout, &QDoubleSpinBox::valueChanged, this, [this](double m) { seLockoutChange(m); });
  // Qt reports index -1 when a combo box has no selection; that is not a unit and is not passed
  // on.
  connect(cbUnits, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (ChangesEnabled() && node_ && index >= 0) node_->SetRangeUnits(index);
  });
  // The mode is written by property name, so the popup needs no knowledge of the plot's class.
  // Without a publishing owner plot_ is null and the click changes nothing else.
  connect(AutoModeCheckBox, &QCheckBox::toggled, this, [this](bool on) {
    if (ChangesEnabled() && plot_) plot_->setProperty("AutoMode", on);
  });
}

void TfrmPopupSonarSetup::Loaded() {
  TfrmPopupHead::Loaded();
  UpdateFromNode();
  UpdateStatus();
}

// Refills the controls that are not bound and works out which ones may be used. It can run again
// at any time while the popup is open, so it sets both the enabled and the disabled case.
void TfrmPopupSonarSetup::UpdateFromNode() {
  if (!node_) return;
  const bool master = IsMaster(node_);
  // Service mode counts only on the master. A master outside service mode can change the lockout
  // but not the transmitter box.
  const bool service = master && CurrentGlobals->ServiceMode();
  SetChangesEnabled(false);
  chkScreenLock->setChecked(node_->ScreenLock);
  // Changes are disabled at this point, and ShowLockout leaves them so; the units set next are
  // therefore not sent back to the node.
  ShowLockout();
  cbUnits->setCurrentIndex(node_->RangeUnits());
  for (QWidget *w : std::initializer_list<QWidget *>{chk8Bit, chkSendDetects, chkScreenLock, seLockout, cbUnits})
    w->setEnabled(master);
  // These two need mastership and a head that is not sidescan; service mode plays no part.
  chkInvert->setEnabled(master && notSidescan_);
  chkFlyback->setEnabled(master && notSidescan_);
  chkXmitOff->setEnabled(service);
  for (QWidget *w : std::initializer_list<QWidget *>{chkIgnoreSensor, chkMotorOff, chkStareLL})
    w->setEnabled(service && notSidescan_);
  // With one processor the box is forced off and locked. Changes are disabled here, so the plot's
  // own AutoMode is left as it was.
  if (ProcessorCount < 2) {
    AutoModeCheckBox->setEnabled(false);
    AutoModeCheckBox->setChecked(false);
  } else {
    AutoModeCheckBox->setEnabled(true);
    AutoModeCheckBox->setChecked(plot_ && plot_->property("AutoMode").toBool());
  }
  SetChangesEnabled(true);
}

// Shows the bins delivered, next to spBins, which follows the published number of bins requested.
void TfrmPopupSonarSetup::UpdateStatus() {
  if (node_) panDataBins->SetCaption(QString::number(node_->Decoder.Bins));
}

// Copies the node's lockout into the edit, in metres. It runs from UpdateFromNode and whenever
// lockout_ reports a value.
void TfrmPopupSonarSetup::ShowLockout() {
  const TIntProp *p = lockout_->Prop();
  // There is no property to read while the parameter is unbound; the edit then keeps its content.
  if (!p) return;
  const int32_t mm = p->GetValue();
  // The value being typed stays as typed when it is what the node holds.
  if (seLockout->text().isEmpty() || Round(seLockout->value() * 1000) != mm) {
    // The earlier state is put back instead of plain true, since UpdateFromNode calls this with
    // changes already disabled and goes on filling controls afterwards. A node value of 2500 sets
    // the edit to 2.5.
    const bool enabled = ChangesEnabled();
    SetChangesEnabled(false);
    seLockout->setValue(mm / 1000.0);
    SetChangesEnabled(enabled);
  }
}

// Sends a typed lockout to the node in whole millimetres, so 1.5 m is written as 1500. Values
// outside the edit's limits are dropped. If the write is reported back, ShowLockout finds the same
// 1500 and leaves the text alone.
void TfrmPopupSonarSetup::seLockoutChange(double metres) {
  if (!ChangesEnabled() || !seLockout->InLimits(metres)) return;
  if (TIntProp *p = lockout_->Prop()) p->SetValue(int32_t(Round(metres * 1000)));
}

// ---- SBP Setup ----

TfrmPopupSonarSBPSetup::TfrmPopupSonarSBPSetup(QWidget *owner, QObject *data)
    : TfrmPopupHead(owner, data, PopupData<TConSonar>(data)) {
  SetCaption(tr("SBP Setup"));
  QWidget *c = Client();
  cb_Dual = BitBox(c, "cb_Dual", "HF+LF", nullptr, "HeadControls", "toggleadcmux");
  cb_Chan2 = BitBox(c, "cb_Chan2", "LF", nullptr, "HeadControls", "chan2");
  cb_Ctl2_ForceCh2Detects =
      BitBox(c, "cb_Ctl2_ForceCh2Detects", "Ch2_Det", nullptr, "HeadControls2", "CTL2_ForceCh2Detects");
  btnOK = Button(c, "btnOK", "Close");
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setSpacing(2);
  grid->addWidget(cb_Dual, 0, 0);
  grid->addWidget(cb_Chan2, 1, 0);
  grid->addWidget(cb_Ctl2_ForceCh2Detects, 2, 0);
  grid->setRowStretch(3, 1);
  grid->addWidget(btnOK, 4, 1);
  // Room for the longest captions the boxes take.
  const int longest = cb_Dual->fontMetrics().horizontalAdvance(QStringLiteral("HF or LF")) + 24;
  // The captions change while the popup is open, so the column is sized once for the longest and
  // the layout does not shift.
  grid->setColumnMinimumWidth(0, longest);
  FitClient(this, grid, 150, 80);
  // Each box refreshes all three captions, because the detect caption depends on cb_Chan2 as well
  // as on its own box.
  for (THeadBitCheckbox *box : {cb_Dual, cb_Chan2, cb_Ctl2_ForceCh2Detects})
    box->OnChanged = [this](QObject *) { SetCaptions(); };
  // Gives the captions a first state that matches the boxes before a change is reported.
  SetCaptions();
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

// Captions describe the current state, not what a click would do. With cb_Chan2 checked the third
// box reads "HF Det" even when it is itself unchecked.
void TfrmPopupSonarSBPSetup::SetCaptions() {
  cb_Dual->setText(cb_Dual->isChecked() ? QStringLiteral("HF + LF") : QStringLiteral("HF or LF"));
  cb_Chan2->setText(cb_Chan2->isChecked() ? QStringLiteral("Ch2 HF") : QStringLiteral("Ch1 LF"));
  cb_Ctl2_ForceCh2Detects->setText(cb_Ctl2_ForceCh2Detects->isChecked() || cb_Chan2->isChecked()
                                       ? QStringLiteral("HF Det")
                                       : QStringLiteral("LF Det"));
}
