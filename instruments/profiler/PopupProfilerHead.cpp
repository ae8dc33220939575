/*
 * Builds the Setup and Agc forms of a profiler node and keeps them in step with it. Edits reach
 * the node through OnEdit handlers, while the head-bound check boxes are tied to their parameters
 * by name. In the other direction Loaded fills the controls, MasterChanged runs RefreshControls,
 * and a change of the hidden Frequency box re-reads the values shown for it; in Setup, property
 * notifications also run RefreshModes. The refreshes hold a TPopupFill, so that showing a value is
 * not taken for an edit.
 */
#include "instruments/profiler/PopupProfilerHead.h"

#include "core/base/Arith.h"
#include "core/binding/DispProp.h"
#include "core/binding/Prop.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/PopupCommon.h"
#include "heads/controls/HeadControls.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPainter>
#include <QSlider>

using namespace popupctl;
using popupedit::OnEdit;

namespace {

// Boxes made here share the one parameter PrfHeadControls and differ in the bit they name. A null
// hint leaves the box without a tooltip.
THeadBitCheckbox *PrfBitBox(QWidget *parent, const char *name, const char *caption, const char *hint, const char *bit) {
  auto *box = new THeadBitCheckbox(parent);
  box->setObjectName(QString::fromUtf8(name));
  box->setText(QString::fromUtf8(caption));
  if (hint) box->setToolTip(QString::fromUtf8(hint));
  box->DispProp->SetBitParam("PrfHeadControls");
  box->DispProp->SetBit(bit);
  return box;
}

// Binds the box to a boolean parameter of its own, not to a bit of PrfHeadControls.
THeadBooCheckbox *PrfBooBox(QWidget *parent, const char *name, const char *caption, const char *param) {
  auto *box = new THeadBooCheckbox(parent);
  box->setObjectName(QString::fromUtf8(name));
  box->setText(QString::fromUtf8(caption));
  box->DispProp->SetBooParam(param);
  return box;
}

// No node counts as not being master, so controls that depend on this are disabled then.
bool PrfNodeIsMaster(TConProfiler *node) { return node && node->IsMaster(); }

// The picture of a head orientation: an arrow the way the head looks.
QPixmap PrfOrientationPicture(int index) {
  QImage image(61, 61, QImage::Format_RGB32);
  image.fill(TPanel::BtnFace());
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 3));
  // Puts the origin in the middle of the 61 pixel square, so that the shapes are drawn around 0,0
  // and the rotation turns the arrow about its centre.
  p.translate(30, 30);
  // Up, Down, Left, Right; Forward and Backward as a point and a cross.
  static constexpr int kAngles[] = {0, 180, 270, 90};
  if (index >= 0 && index < 4) {
    // The arrow is drawn pointing up and turned clockwise: index 2, Left, turns by 270 degrees,
    // which brings the tip from the top to the left.
    p.rotate(kAngles[index]);
    p.drawLine(0, 22, 0, -22);
    p.drawLine(0, -22, -8, -12);
    p.drawLine(0, -22, 8, -12);
  } else {
    // Also reached with index -1, a combo box without a selection, which gives the bare circle.
    p.drawEllipse(QPoint(0, 0), 20, 20);
    if (index == 4)
      p.drawEllipse(QPoint(0, 0), 3, 3);
    else if (index == 5) {
      p.drawLine(-14, -14, 14, 14);
      p.drawLine(-14, 14, 14, -14);
    }
  }
  p.end();
  return QPixmap::fromImage(image);
}

} // namespace

// ---- Setup ----

TfrmPopupProfilerSetup::TfrmPopupProfilerSetup(QWidget *owner, QObject *data)
    : TfrmPopupHead(owner, data, PopupData<TConProfiler>(data)), node_(PopupData<TConProfiler>(data)) {
  SetCaption(tr("Setup"));
  QWidget *c = Client();
  chkInvert = PrfBitBox(c, "chkInvert", "Invert", "Inverted Head", "p_invert");
  chkMirror = PrfBitBox(c, "chkMirror", "Mirror", "Mirrored Slave", "p_Mirror");
  chkIgnoreSensor = PrfBitBox(c, "chkIgnoreSensor", "Ignore Sensor", "Inverted Head", "p_IgnoreSensor");
  chkMasterEn = PrfBooBox(c, "chkMasterEn", "Master En", "MasterEnable");
  chkSlaveEn = PrfBooBox(c, "chkSlaveEn", "Slave En", "SlaveEnable");
  chkFrequency = PrfBooBox(c, "chkFrequency", "Chan2", "Frequency");
  // Hidden but not idle: the box stays bound to the Frequency parameter, and its OnChanged below
  // shows the lockout again when it changes.
  chkFrequency->hide();
  // The handlers pass the list index itself to the node, so the order of the captions carries the
  // meaning: Ping Sync is written as 2. Reordering a list would change what gets written and
  // shown.
  cbSyncMode = Combo(c, "cbSyncMode", "Sync Mode", {"Free Run", "Scan Sync", "Ping Sync"});
  cbScanMode = Combo(c, "cbScanMode", "Scan Mode", {"Left", "Right", "Alt"});
  cbDetectMode = Combo(c, "cbDetectMode", "Detect Mode", {"Normal", "1'st", "Max"});
  cbUnits = Combo(c, "cbUnits", "Units", {"Metres", "Feet", "Fathoms", "Yards"});
  seLockout = FloatSpin(c, "seLockout", "Lockout", 0.1, 30.0, 0.1);
  seLockout->setDecimals(2);
  seThreshold = Spin(c, "seThreshold", "Threshold", 0, 255);

  gbOrientation = new QGroupBox(tr("Orientation"), c);
  gbOrientation->setObjectName("gbOrientation");
  cbOrientation =
      Combo(gbOrientation, "cbOrientation", nullptr, {"Up", "Down", "Left", "Right", "Forward", "Backward"});
  imgOrientation = new QLabel(gbOrientation);
  imgOrientation->setObjectName("imgOrientation");
  imgOrientation->setFixedSize(61, 61);
  auto *go = new QGridLayout(gbOrientation);
  go->addWidget(Label(gbOrientation, "lblOrientation", "Profiler orientation:"), 0, 0);
  go->addWidget(cbOrientation, 1, 0);
  go->addWidget(imgOrientation, 0, 1, 2, 1);
  gbOrientation->hide();
  tbBalance = new QSlider(Qt::Horizontal, c);
  tbBalance->setObjectName("tbBalance");
  tbBalance->setRange(-100, 100);
  tbBalance->setEnabled(false);
  tbBalance->hide();

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setVerticalSpacing(3);
  grid->addWidget(chkInvert, 0, 0);
  grid->addWidget(chkMirror, 0, 1);
  grid->addWidget(chkIgnoreSensor, 0, 2);
  grid->addWidget(chkMasterEn, 1, 0);
  grid->addWidget(chkSlaveEn, 1, 1);
  grid->addWidget(chkFrequency, 1, 2);
  int row = 2;
  for (auto [label, box] : {std::pair{"Sync Mode", cbSyncMode}, std::pair{"Scan Mode", cbScanMode},
                            std::pair{"Detect Mode", cbDetectMode}, std::pair{"Units", cbUnits}}) {
    grid->addWidget(Label(c, "", label), row, 0);
    grid->addWidget(box, row++, 1, 1, 2);
  }
  grid->addWidget(Label(c, "lblLockout", "Lockout"), row, 0);
  grid->addWidget(seLockout, row, 1);
  grid->addWidget(Label(c, "lblLockoutUnit", "m"), row++, 2);
  grid->addWidget(Label(c, "lblThreshold", "Threshold"), row, 0);
  grid->addWidget(seThreshold, row++, 1);
  grid->addWidget(gbOrientation, row++, 0, 1, 3);
  grid->addWidget(tbBalance, row++, 0, 1, 3);
  grid->addWidget(popupedit::CloseButton(this, c), row, 1, 1, 2);
  FitClient(this, grid, 230, 230);

  OnEdit(this, cbSyncMode, [this](int i) {
    if (node_) node_->SetSyncMode(i);
  });
  OnEdit(this, cbScanMode, [this](int i) {
    if (node_) node_->SetScanMode(i);
  });
  OnEdit(this, cbDetectMode, [this](int i) {
    if (node_) node_->SetDetectMode(i);
  });
  OnEdit(this, cbUnits, [this](int i) {
    if (node_) node_->SetRangeUnits(i);
  });
  // A negative lockout counts as 0 (and so, below the minimum, is refused:
  // the edit shows the lockout in force again).
  OnEdit(
      this, seLockout,
      [this](double m) {
        // The edit works in metres and the node takes whole millimetres: 1.25 goes over as 1250.
        if (node_) node_->SetLockout(int32_t(Round(m * 1000)));
      },
      [this](double m) {
        // Goes on only for a negative entry when 0 lies within the edit's limits. With a minimum
        // of 0, an entry of -0.5 sets the lockout to 0; with a minimum of 0.1 it returns here and
        // nothing is written.
        if (m >= 0 || !seLockout->InLimits(0) || !node_) return;
        node_->SetLockout(0);
        TPopupFill fill(this);
        seLockout->setValue(0);
      });
  OnEdit(this, seThreshold, [this](int v) {
    if (node_) node_->ADCThresholdProp()->SetValue(v);
  });
  chkFrequency->OnChanged = [this](QObject *) { ShowLockout(); };
  connect(cbOrientation, &QComboBox::currentIndexChanged, this,
          [this](int i) { imgOrientation->setPixmap(PrfOrientationPicture(i)); });
  if (node_) {
    // A change of either property re-reads all three modes, so modes set elsewhere than in this
    // form show up as well.
    auto refresh = [this](QObject *) { RefreshModes(); };
    controlsNotify_ = new TNotifyProp(node_->PrfHeadControlsProp(), refresh, this);
    controls2Notify_ = new TNotifyProp(node_->PrfControls2Prop(), refresh, this);
  }
}

void TfrmPopupProfilerSetup::Loaded() {
  TfrmPopupHead::Loaded();
  if (!node_) return;
  TPopupFill fill(this);
  // Heads that take a finer lockout step by hundredths.
  const double minimum = node_->MinLockout();
  // The node's minimum decides the step: at 0.05 the edit moves by 0.01, which the two decimals
  // set in the constructor can show; at 0.1 or more it keeps the step of 0.1.
  if (minimum < 0.1) seLockout->SetIncrement(0.01);
  // Set before RefreshControls shows the lockout, so that the value meets this node's limit and
  // not the 0.1 given in the constructor.
  seLockout->SetMinValue(minimum);
  RefreshControls();
  RefreshModes();
  tbBalance->setValue(node_->Balance());
  seThreshold->setValue(node_->ADCThresholdProp()->GetValue());
}

void TfrmPopupProfilerSetup::ShowLockout() {
  if (!node_) return;
  TPopupFill fill(this);
  // The reverse of the edit handler's scaling: 1500 in the node shows as 1.5.
  popupedit::Show(seLockout, node_->LockoutProp()->GetValue() / 1000.0);
}

void TfrmPopupProfilerSetup::RefreshControls() {
  if (!node_) return;
  // Fills nest: Loaded already holds one when it calls here, and ShowLockout opens another.
  // Filling has to stay in force until the outermost ends, because Loaded goes on to set the
  // threshold afterwards.
  TPopupFill fill(this);
  ShowLockout();
  cbUnits->setCurrentIndex(node_->RangeUnits());
  const bool master = PrfNodeIsMaster(node_);
  const TConGlobals *g = CurrentGlobals;
  // Needs both a master head and service mode; without globals the box stays hidden.
  chkIgnoreSensor->setVisible(master && g && g->ServiceMode());
  // The threshold and the two enable boxes are not in this list, so their enabled state does not
  // follow the master state.
  for (QWidget *w :
       std::initializer_list<QWidget *>{chkInvert, chkMirror, seLockout, cbUnits, cbSyncMode, cbScanMode, cbDetectMode})
    w->setEnabled(master);
  tbBalance->setEnabled(false);
}

// Kept apart from RefreshControls because the notifications need only the modes; a change of
// master state does not come through here.
void TfrmPopupProfilerSetup::RefreshModes() {
  if (!node_) return;
  TPopupFill fill(this);
  cbScanMode->setCurrentIndex(node_->GetScanMode());
  cbSyncMode->setCurrentIndex(node_->GetSyncMode());
  cbDetectMode->setCurrentIndex(node_->GetDetectMode());
}

// ---- Agc ----

TfrmPopupProfilerAgc::TfrmPopupProfilerAgc(QWidget *owner, QObject *data)
    : TfrmPopupHead(owner, data, PopupData<TConProfiler>(data)), node_(PopupData<TConProfiler>(data)) {
  SetCaption(tr("Agc"));
  QWidget *c = Client();
  chkAGC = PrfBitBox(c, "chkAGC", "AGC", "Auto Gain", "p_AGC");
  chkFrequency = PrfBooBox(c, "chkFrequency", "Chan2", "Frequency");
  chkFrequency->hide();
  seSetpoint = Spin(c, "seSetpoint", "Setpoint", 0, 100);
  seFilterGain = Spin(c, "seFilterGain", "Filter Gain", 0, 100);
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->addWidget(chkAGC, 0, 0);
  grid->addWidget(chkFrequency, 0, 1);
  grid->addWidget(Label(c, "lblSetpoint", "Setpoint"), 1, 0);
  grid->addWidget(seSetpoint, 1, 1);
  grid->addWidget(Label(c, "lblFilterGain", "Filter Gain"), 2, 0);
  grid->addWidget(seFilterGain, 2, 1);
  grid->addWidget(popupedit::CloseButton(this, c), 3, 1);
  FitClient(this, grid, 160, 100);
  OnEdit(this, seSetpoint, [this](int v) {
    if (node_) node_->AgcSetpointProp()->SetValue(v);
  });
  OnEdit(this, seFilterGain, [this](int v) {
    if (node_) node_->AgcFilterGainProp()->SetValue(v);
  });
  // Setpoint and filter gain are read again when the hidden Frequency box changes, as Setup does
  // with the lockout.
  chkFrequency->OnChanged = [this](QObject *) { RefreshControls(); };
}

void TfrmPopupProfilerAgc::Loaded() {
  TfrmPopupHead::Loaded();
  RefreshControls();
}

// Serves opening, a change of master state and a change of the Frequency box. Only the AGC switch
// depends on the master state; setpoint and filter gain stay editable on any head.
void TfrmPopupProfilerAgc::RefreshControls() {
  if (!node_) return;
  TPopupFill fill(this);
  popupedit::Show(seSetpoint, node_->AgcSetpointProp()->GetValue());
  popupedit::Show(seFilterGain, node_->AgcFilterGainProp()->GetValue());
  chkAGC->setEnabled(PrfNodeIsMaster(node_));
}
