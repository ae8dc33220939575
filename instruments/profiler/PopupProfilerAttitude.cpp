/*
 * Three popups around a profiler's pitch and roll. The Attitude popup decodes sensor texts handed
 * to it and stores the result as the global attitude; the Roll Correction popup shows that global
 * attitude with the roll offset added, and switches the node's correction. Roll Setup edits the
 * plot's roll sensor block and the global roll offset. Records carry angles in thousandths of a
 * degree, while the screen shows degrees. In the first two popups arriving data sets countdowns
 * and a timer runs them down, greying values that have stopped coming.
 */
#include "instruments/profiler/PopupProfilerAttitude.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/PopupCommon.h"
#include "links/ALed.h"
#include "logging/CompassProcessor.h"
#include "sonar/controls/AttitudeDisplay.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>

using namespace popupctl;
using popupedit::OnEdit;

namespace {

const QColor kPrfAttitudeGrey(128, 128, 128);

QString PrfDegreesText(double degrees) { return QString::fromStdString(FormatFixed(degrees, 1)) + QChar(0xB0); }

TAttitudeDisplay *PrfAttitudePicture(QWidget *parent) {
  auto *display = new TAttitudeDisplay(parent);
  display->setObjectName("AttitudeDisplay1");
  // The look is changed in a local copy and set back as a whole, leaving the picture without
  // compass and target bearing.
  TAttitudeLook look = display->Look();
  look.CompassOn = false;
  look.TargetBrgOn = false;
  display->SetLook(look);
  display->setFixedSize(100, 100);
  return display;
}

TALed *PrfAttitudeLed(QWidget *parent, const char *name) {
  auto *led = new TALed(parent);
  led->setObjectName(QString::fromUtf8(name));
  led->setFixedSize(led->sizeHint());
  return led;
}

// The pitch and roll rows beside the picture: label, panel.
QGridLayout *PrfAttitudeRows(QWidget *c, TPanel *pitch, TPanel *roll, TALed *led) {
  auto *rows = new QGridLayout;
  rows->addWidget(Label(c, "lblPitch", "Pitch"), 0, 0);
  rows->addWidget(pitch, 0, 1);
  rows->addWidget(Label(c, "lblRoll", "Roll"), 1, 0);
  rows->addWidget(roll, 1, 1);
  rows->addWidget(led, 2, 1, Qt::AlignLeft);
  // Both panels are sized for the widest text expected, so the layout doesn't shift as the values
  // change.
  const int w = pitch->fontMetrics().horizontalAdvance(QStringLiteral("-180.0\xB0")) + 12;
  pitch->setMinimumWidth(w);
  roll->setMinimumWidth(w);
  // The empty fourth row takes up spare height and keeps the others together at the top.
  rows->setRowStretch(3, 1);
  return rows;
}

// Shared by the two popups with ageing values. The timer list, when there is a node to supply it,
// is set before the client is enabled and Loaded is called.
TTimerClient *PrfAttitudeTimer(QObject *owner, TConProfiler *node, std::function<void()> tick) {
  auto *client = TTimerClient::CreateWithEvent(owner, [tick = std::move(tick)](QObject *) { tick(); });
  client->setObjectName("TimerClient");
  if (node) client->SetTimerList(node->TimerList());
  client->SetEnabled(true);
  client->Loaded();
  return client;
}

} // namespace

// ---- Roll Correction ----

TfrmPopupProfilerRollCorrect::TfrmPopupProfilerRollCorrect(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConProfiler>(data)), globals_(CurrentGlobals) {
  SetCaption(tr("Roll Correction"));
  QWidget *c = Client();
  chkRollCorrect = Check(c, "chkRollCorrect", "Roll Correct");
  AttitudeDisplay1 = PrfAttitudePicture(c);
  ledAttitudeStatus = PrfAttitudeLed(c, "ledAttitudeStatus");
  panPitch = TextPanel(c, "panPitch", "Pitch", "N/A");
  panRoll = TextPanel(c, "panRoll", "Roll", "N/A");
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->addWidget(chkRollCorrect, 0, 0, 1, 2);
  grid->addWidget(AttitudeDisplay1, 1, 0);
  grid->addLayout(PrfAttitudeRows(c, panPitch, panRoll, ledAttitudeStatus), 1, 1);
  FitClient(this, grid, 200, 130);

  TimerClient = PrfAttitudeTimer(this, node_, [this] { TimerClientTimer(); });
  // Registered after the controls exist, because AttitudeChanged writes to them directly.
  if (globals_) globals_->AttitudeNotifyList.Add(this, [this](QObject *) { AttitudeChanged(); });
  if (node_) chkRollCorrect->setChecked(node_->RollCorrect());
  connect(chkRollCorrect, &QCheckBox::clicked, this, [this](bool on) { chkRollCorrectClick(on); });
}

TfrmPopupProfilerRollCorrect::~TfrmPopupProfilerRollCorrect() {
  // The list holds a callback on this popup, so it must be removed before the popup goes. globals_
  // is a QPointer and reads null if the globals went first.
  if (globals_) globals_->AttitudeNotifyList.RemoveComponent(this);
}

void TfrmPopupProfilerRollCorrect::AttitudeChanged() {
  // An invalid attitude leaves the last values standing; the countdowns then age them.
  if (!globals_ || !globals_->AttitudeValid()) return;
  const TAttData &att = globals_->Attitude();
  // Thousandths become degrees: a Roll of 2000 with an offset of 1.5 is shown as 3.5. The offset
  // is already in degrees and is added after the division.
  const double pitch = att.Pitch / 1000.0;
  const double roll = att.Roll / 1000.0 + globals_->RollOffset();
  AttitudeDisplay1->SetPitch(pitch);
  AttitudeDisplay1->SetRoll(roll);
  ledAttitudeStatus->SetValue(true);
  // Three timer ticks count this down to zero and the fourth puts the LED out, unless new data
  // sets it back to 3.
  ledFresh_ = 3;
  panPitch->SetCaption(PrfDegreesText(pitch));
  panRoll->SetCaption(PrfDegreesText(roll));
  pitchFresh_ = rollFresh_ = 3;
}

void TfrmPopupProfilerRollCorrect::chkRollCorrectClick(bool on) {
  if (node_) node_->SetRollCorrect(on);
  // Switching on needs no more, as the next attitude fills the panels. Switching off clears them;
  // a valid attitude arriving later writes numbers again, but the timer keeps them grey.
  if (on) return;
  AttitudeDisplay1->SetPitch(0);
  AttitudeDisplay1->SetRoll(0);
  ledAttitudeStatus->SetValue(false);
  ledFresh_ = 0;
  panPitch->SetCaption(QStringLiteral("N/A"));
  panRoll->SetCaption(QStringLiteral("N/A"));
}

void TfrmPopupProfilerRollCorrect::TimerClientTimer() {
  if (ledFresh_ < 1)
    ledAttitudeStatus->SetValue(false);
  else
    --ledFresh_;
  const bool correcting = node_ && node_->RollCorrect();
  // Pairs each panel with a pointer to its countdown, so the loop changes the member itself. With
  // correction off the countdown is held, not run down.
  for (auto [panel, fresh] : {std::pair{panPitch, &pitchFresh_}, std::pair{panRoll, &rollFresh_}}) {
    if (*fresh > 0 && correcting) {
      panel->SetTextColour(Qt::black);
      --*fresh;
    } else {
      panel->SetTextColour(kPrfAttitudeGrey);
    }
  }
}

// ---- Attitude ----

TfrmPopupProfilerAttitude::TfrmPopupProfilerAttitude(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConProfiler>(data)), decoder_(std::make_unique<TCompassProcessor>()) {
  SetCaption(tr("Attitude"));
  QWidget *c = Client();
  panPitch = TextPanel(c, "panPitch", "Pitch", "N/A");
  panRoll = TextPanel(c, "panRoll", "Roll", "N/A");
  AttitudeDisplay1 = PrfAttitudePicture(c);
  rxLED = PrfAttitudeLed(c, "rxLED");
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->addWidget(AttitudeDisplay1, 0, 0);
  grid->addLayout(PrfAttitudeRows(c, panPitch, panRoll, rxLED), 0, 1);
  FitClient(this, grid, 200, 110);
  TimerClient = PrfAttitudeTimer(this, node_, [this] { TimerClientTimer(); });
}

// Stops the ticks before the members that TimerClientTimer uses are torn down.
TfrmPopupProfilerAttitude::~TfrmPopupProfilerAttitude() { TimerClient->SetEnabled(false); }

// The result latches: once a record with a calibration has been loaded, a later one without it
// still returns true and the decoder keeps the earlier calibration. The raw record is stored in
// either case.
bool TfrmPopupProfilerAttitude::SetCalibration(ByteSpan record) {
  userCfg_.assign(record.begin(), record.end());
  if (TConProfiler::HasAttitudeCalibration(record)) {
    TConProfiler::LoadAttitudeCalibration(*decoder_, record);
    calibrated_ = true;
  }
  return calibrated_;
}

void TfrmPopupProfilerAttitude::ProcessAttitude(const std::string &text, bool inverted, TDateTime time) {
  // The mounting must be set before the text is decoded, and is set again for each text because it
  // arrives with it.
  decoder_->EnsureZephAttSenProcessor().MountedInverted = inverted;
  decoder_->ProcessString(text, true, time);
  const TCompassRec &r = decoder_->Rec;
  // One text may carry only pitch or only roll, so each is shown and aged on its own flag.
  const bool pitch = (r.Flags & TCompassRec::cfPitch) != 0, roll = (r.Flags & TCompassRec::cfRoll) != 0;
  if (pitch) {
    panPitch->SetCaption(PrfDegreesText(r.Pitch));
    panPitch->SetTextColour(Qt::black);
    pitchFresh_ = kFresh;
    AttitudeDisplay1->SetPitch(r.Pitch);
    // Back to thousandths for the global record: 12.345 degrees is stored as 12345.
    rec_.Pitch = int32_t(Round(r.Pitch * 1000));
  }
  if (roll) {
    panRoll->SetCaption(PrfDegreesText(r.Roll));
    panRoll->SetTextColour(Qt::black);
    rollFresh_ = kFresh;
    AttitudeDisplay1->SetRoll(r.Roll);
    rec_.Roll = int32_t(Round(r.Roll * 1000));
  }
  // rec_ keeps its earlier values, so a text with roll alone is published together with the last
  // known pitch. A text with neither leaves the global attitude as it was.
  if (pitch || roll) {
    TTimeNow *clock = node_ ? node_->TimeNow() : nullptr;
    // Without a node or its clock the record is stamped 0.
    rec_.Time = clock ? clock->MsOfDay() : 0;
    if (TConGlobals *g = CurrentGlobals) g->SetAttitude(rec_);
  }
  // Green when the text decoded to anything, red when it gave no flags. The next timer tick puts
  // the LED out, so it blinks once for each text.
  rxLED->SetTrueColor(r.Flags != 0 ? QColor(Qt::green) : QColor(Qt::red));
  rxLED->SetValue(true);
}

void TfrmPopupProfilerAttitude::TimerClientTimer() {
  rxLED->SetValue(false);
  // A value stays black for kFresh = 10 ticks after its last update and turns grey on the
  // eleventh.
  for (auto [panel, fresh] : {std::pair{panPitch, &pitchFresh_}, std::pair{panRoll, &rollFresh_}}) {
    if (*fresh <= 0)
      panel->SetTextColour(kPrfAttitudeGrey);
    else
      --*fresh;
  }
}

// ---- Roll Setup ----

TfrmPopupProfilerRollSetup::TfrmPopupProfilerRollSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TPrfPlot>(data)) {
  SetCaption(tr("Roll Setup"));
  // The plot's own globals come first and the current ones are the fallback. The cast gives both
  // branches the same pointer type.
  globals_ = plot_ && plot_->Globals() ? plot_->Globals() : static_cast<TConGlobals *>(CurrentGlobals);
  QWidget *c = Client();
  auto *gbCentre = new QGroupBox(tr("Centre of Rotation"), c);
  gbCentre->setObjectName("gbCentre");
  seHeadCentreX = FloatSpin(gbCentre, "seHeadCentreX", "X", -200, 200, 0.1);
  seHeadCentreY = FloatSpin(gbCentre, "seHeadCentreY", "Y", -200, 200, 0.1);
  auto *gc = new QGridLayout(gbCentre);
  gc->addWidget(Label(gbCentre, "lblX", "X"), 0, 0);
  gc->addWidget(seHeadCentreX, 0, 1);
  gc->addWidget(Label(gbCentre, "lblY", "Y"), 0, 2);
  gc->addWidget(seHeadCentreY, 0, 3);
  auto *gbRotation = new QGroupBox(tr("Rotation Offset"), c);
  gbRotation->setObjectName("gbRotation");
  seHeadRotation = FloatSpin(gbRotation, "seHeadRotation", "R", -180, 180, 0.1);
  auto *gr = new QGridLayout(gbRotation);
  gr->addWidget(Label(gbRotation, "lblR", "R"), 0, 0);
  gr->addWidget(seHeadRotation, 0, 1);
  chkRollPosEnable = Check(c, "chkRollPosEnable", "Show Position Indicator");
  const int editWidth = seHeadCentreX->fontMetrics().horizontalAdvance(QStringLiteral("-000.00")) + 30;
  for (TFloatSpinEdit *e : {seHeadCentreX, seHeadCentreY, seHeadRotation}) e->setMinimumWidth(editWidth);
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->addWidget(gbCentre, 0, 0, 1, 2);
  grid->addWidget(gbRotation, 1, 0);
  grid->addWidget(chkRollPosEnable, 1, 1);
  grid->addWidget(popupedit::CloseButton(this, c), 2, 1, Qt::AlignRight);
  FitClient(this, grid, 240, 130);

  OnEdit(this, seHeadCentreX, [this](double) { seHeadCentreChange(); });
  OnEdit(this, seHeadCentreY, [this](double) { seHeadCentreChange(); });
  OnEdit(this, seHeadRotation, [this](double v) { seHeadRotationChange(v); });
  OnEdit(this, chkRollPosEnable, [this](bool on) {
    if (!plot_) return;
    // The block is read, changed in one field and set as a whole, so the offsets and rotation
    // survive. The other edit handlers do the same.
    TPrfRollBlock roll = plot_->RollSensor();
    roll.Enabled = on;
    plot_->SetRollSensor(roll);
  });
  if (globals_) globals_->RollOffsetNotifyList.Add(this, [this](QObject *) { RollOffsetChanged(); });
}

TfrmPopupProfilerRollSetup::~TfrmPopupProfilerRollSetup() {
  if (globals_) globals_->RollOffsetNotifyList.RemoveComponent(this);
}

void TfrmPopupProfilerRollSetup::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  // Held until the function returns, so that filling the boxes is not taken for edits by the user.
  TPopupFill fill(this);
  const TPrfRollBlock &roll = plot_->RollSensor();
  // The centre is stored in thousandths, so 1500 is shown as 1.5; the rotation is stored in
  // degrees and shown as it is.
  popupedit::Show(seHeadCentreX, roll.XOffset / 1000.0);
  popupedit::Show(seHeadCentreY, roll.YOffset / 1000.0);
  popupedit::Show(seHeadRotation, roll.Rotation);
  chkRollPosEnable->setChecked(roll.Enabled);
}

// Follows a change of the global offset by updating the box alone; the plot's block is not touched
// here.
void TfrmPopupProfilerRollSetup::RollOffsetChanged() {
  if (!globals_) return;
  TPopupFill fill(this);
  popupedit::Show(seHeadRotation, globals_->RollOffset());
}

void TfrmPopupProfilerRollSetup::seHeadCentreChange() {
  const double x = seHeadCentreX->value(), y = seHeadCentreY->value();
  // Either box triggers this and both are read, so one value out of limits holds back the other as
  // well.
  if (!plot_ || !seHeadCentreX->InLimits(x) || !seHeadCentreY->InLimits(y)) return;
  TPrfRollBlock roll = plot_->RollSensor();
  // Rounded to whole thousandths, so 0.1 is stored as exactly 100 despite its inexact binary form.
  roll.XOffset = double(Round(x * 1000));
  roll.YOffset = double(Round(y * 1000));
  plot_->SetRollSensor(roll);
}

void TfrmPopupProfilerRollSetup::seHeadRotationChange(double degrees) {
  // The rotation wraps: stepping onto one end continues from the other.
  if (degrees == seHeadRotation->MaxValue())
    degrees = seHeadRotation->MinValue();
  else if (degrees == seHeadRotation->MinValue())
    degrees = seHeadRotation->MaxValue();
  // With limits of -180 and 180, reaching 180 puts -180 in the box. The fill guard matters here:
  // were this write handled as an edit, the wrap would flip it straight back.
  if (degrees != seHeadRotation->value()) {
    TPopupFill fill(this);
    seHeadRotation->setValue(degrees);
  }
  // The plot and the globals both get the wrapped value, which keeps the two offsets equal.
  // RollOffsetChanged only shows what it is told, so a notification from here can't loop.
  if (plot_) {
    TPrfRollBlock roll = plot_->RollSensor();
    roll.Rotation = degrees;
    plot_->SetRollSensor(roll);
  }
  if (globals_) globals_->SetRollOffset(degrees);
}
