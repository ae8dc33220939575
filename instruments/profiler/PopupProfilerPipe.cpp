/*
 * Two popups around the plot's pipe. The first is a read-out: it registers with the globals'
 * notify list, rewrites its four panels whenever a pipe-tracker record is announced, and uses a
 * one-second timer to put out the lamp and grey values that have gone stale. The fresh_ counters
 * link the two paths, since a record refills them and the timer runs them down. The second popup
 * edits the plot's pipe block, always by changing one field in a copy and handing the whole block
 * back.
 */
#include "instruments/profiler/PopupProfilerPipe.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/PopupCommon.h"
#include "links/ALed.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QTimer>

using namespace popupctl;
using popupedit::OnEdit;

namespace {

const QColor kPrfPipeGrey(128, 128, 128);

} // namespace

// ---- Pipetracker ----

TfrmPopupProfilerPipetracker::TfrmPopupProfilerPipetracker(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TPrfPlot>(data)) {
  SetCaption(tr("Pipetracker"));
  // The plot's own globals come first, then the current ones. Both may be missing, so later uses
  // test globals_.
  globals_ = plot_ && plot_->Globals() ? plot_->Globals() : static_cast<TConGlobals *>(CurrentGlobals);
  QWidget *c = Client();
  panLat = TextPanel(c, "panLat", "Lateral Distance (m)", "N/A");
  panVer = TextPanel(c, "panVer", "Vertical Distance (m)", "N/A");
  panAlt = TextPanel(c, "panAlt", "Altitude (m)", "N/A");
  panBur = TextPanel(c, "panBur", "Vertical Depth of Burial (m)", "N/A");
  rxLED = new TALed(c);
  rxLED->setObjectName("rxLED");
  rxLED->setFixedSize(rxLED->sizeHint());
  const int w = panLat->fontMetrics().horizontalAdvance(QStringLiteral("-0000.00m")) + 12;
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  int row = 0;
  for (auto [label, panel] :
       {std::pair{"Lat", panLat}, std::pair{"Vert", panVer}, std::pair{"Alt", panAlt}, std::pair{"Bur", panBur}}) {
    panel->setMinimumWidth(w);
    grid->addWidget(Label(c, "", label), row, 0);
    grid->addWidget(panel, row++, 1);
  }
  grid->addWidget(rxLED, 0, 2);
  FitClient(this, grid, 130, 100);
  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(1000);
  connect(Timer, &QTimer::timeout, this, [this] { TimerClientTimer(); });
  Timer->start();
  // Registered last, when the panels and the lamp that PipetrackerChanged writes to already exist.
  if (globals_) globals_->PipetrackerNotifyList.Add(this, [this](QObject *) { PipetrackerChanged(); });
}

// The notify list holds a callback that captures this object, so the entry has to go before the
// object does. If the globals were destroyed first, the QPointer is null and there is nothing left
// to remove.
TfrmPopupProfilerPipetracker::~TfrmPopupProfilerPipetracker() {
  Timer->stop();
  if (globals_) globals_->PipetrackerNotifyList.RemoveComponent(this);
}

// Shows one record. Each value has its own bit in PipeFlags: with flags 0x05 the lateral distance
// and the altitude appear as numbers, while the vertical distance and the burial read N/A.
void TfrmPopupProfilerPipetracker::PipetrackerChanged() {
  if (!globals_) return;
  const TPipetrackerRec &r = globals_->PipetrackerData();
  // The Y offset shifts both the vertical distance and the altitude; the burial is shown as
  // received. Without a plot the offsets are 0.
  const double dx = plot_ ? plot_->Pipe().XOffset : 0, dy = plot_ ? plot_->Pipe().YOffset : 0;
  const struct {
    TPanel *panel;
    uint8_t bit;
    double value;
  } rows[] = {{panLat, 0x01, r.Lateral + dx},
              {panVer, 0x02, r.Vertical + dy},
              {panAlt, 0x04, r.PipeAltitude + dy},
              {panBur, 0x08, r.Burial}};
  int i = 0;
  for (const auto &row : rows) {
    // Any record renews all four rows, including those that now read N/A, so black text means a
    // recent record and not a valid value.
    fresh_[i++] = 3;
    row.panel->SetTextColour(Qt::black);
    row.panel->SetCaption((r.PipeFlags & row.bit) ? QString::fromStdString(FormatFixed(row.value, 2)) + "m"
                                                  : QStringLiteral("N/A"));
  }
  // Green if at least one of the four values is present, red if the record carried none. The lamp
  // stays lit until the next timer tick, at most about a second.
  rxLED->SetTrueColor((r.PipeFlags & 0x0F) != 0 ? QColor(Qt::green) : QColor(Qt::red));
  rxLED->SetValue(true);
}

// Ages the rows by one tick. After a record the counter goes 3, 2, 1, 0 over three ticks and the
// fourth turns the text grey, so a value fades three to four seconds after the last record. Before
// any record the counters are 0 and the first tick greys the panels.
void TfrmPopupProfilerPipetracker::TimerClientTimer() {
  rxLED->SetValue(false);
  int i = 0;
  // The panels have to stand in the same order as the rows in PipetrackerChanged, because both
  // index fresh_ by position.
  for (TPanel *panel : {panLat, panVer, panAlt, panBur}) {
    int &fresh = fresh_[i++];
    if (fresh <= 0)
      panel->SetTextColour(kPrfPipeGrey);
    else
      --fresh;
  }
}

// ---- Pipe Setup ----

TfrmPopupProfilerPipetrackerSetup::TfrmPopupProfilerPipetrackerSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TPrfPlot>(data)) {
  SetCaption(tr("Pipe Setup"));
  QWidget *c = Client();
  chkEnabled = Check(c, "chkEnabled", "Enabled", "Enable PipeTracker Display");
  auto *gbOffset = new QGroupBox(tr("Offset"), c);
  gbOffset->setObjectName("gbOffset");
  seXOffset = FloatSpin(gbOffset, "seXOffset", "X", -10, 10, 0.1);
  seYOffset = FloatSpin(gbOffset, "seYOffset", "Y", -10, 10, 0.1);
  auto *go = new QGridLayout(gbOffset);
  go->addWidget(Label(gbOffset, "lblX", "X"), 0, 0);
  go->addWidget(seXOffset, 0, 1);
  go->addWidget(Label(gbOffset, "lblY", "Y"), 0, 2);
  go->addWidget(seYOffset, 0, 3);
  seDiameter = FloatSpin(c, "seDiameter", "Diameter", 0.1, 5000, 0.1);
  seThickness = FloatSpin(c, "seThickness", "Thickness (Pixels)", 1, 20, 1);
  seThickness->setDecimals(0);
  // A QDoubleSpinBox rounds its value to its decimals, so the edits hold offsets and diameter to
  // the thousandth.
  for (TFloatSpinEdit *e : {seXOffset, seYOffset, seDiameter}) e->setDecimals(3);
  const int editWidth = seDiameter->fontMetrics().horizontalAdvance(QStringLiteral("0000.000")) + 30;
  for (TFloatSpinEdit *e : {seXOffset, seYOffset, seDiameter, seThickness}) e->setMinimumWidth(editWidth);
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->addWidget(chkEnabled, 0, 0, 1, 2);
  grid->addWidget(gbOffset, 1, 0, 1, 3);
  grid->addWidget(Label(c, "lblDiameter", "Diameter"), 2, 0);
  grid->addWidget(seDiameter, 2, 1);
  grid->addWidget(Label(c, "lblThickness", "Thickness"), 3, 0);
  grid->addWidget(seThickness, 3, 1);
  grid->addWidget(popupedit::CloseButton(this, c), 3, 2);
  FitClient(this, grid, 230, 130);

  OnEdit(this, chkEnabled, [this](bool on) { ChangePipe([on](TPrfPipeBlock &p) { p.Enabled = on; }); });
  OnEdit(this, seXOffset, [this](double v) { ChangePipe([v](TPrfPipeBlock &p) { p.XOffset = v; }); });
  OnEdit(this, seYOffset, [this](double v) { ChangePipe([v](TPrfPipeBlock &p) { p.YOffset = v; }); });
  OnEdit(this, seDiameter, [this](double v) { ChangePipe([v](TPrfPipeBlock &p) { p.Diameter = v; }); });
  // A thickness beyond the edit's limits is set back to the limit it
  // crossed, and not applied.
  OnEdit(
      this, seThickness, [this](double v) { ChangePipe([v](TPrfPipeBlock &p) { p.Thickness = uint32_t(Round(v)); }); },
      [this](double v) {
        TPopupFill fill(this);
        seThickness->setValue(v < seThickness->MinValue() ? seThickness->MinValue() : seThickness->MaxValue());
      });
}

// Applies one change to the pipe block. It starts from the plot's present block, so fields that
// this edit does not touch keep their values, including any changed elsewhere meanwhile. The body
// can stay in this file because its callers are the constructor's handlers.
template <class F> void TfrmPopupProfilerPipetrackerSetup::ChangePipe(F change) {
  if (!plot_) return;
  TPrfPipeBlock pipe = plot_->Pipe();
  change(pipe);
  plot_->SetPipe(pipe);
}

void TfrmPopupProfilerPipetrackerSetup::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  TPopupFill fill(this);
  const TPrfPipeBlock &pipe = plot_->Pipe();
  chkEnabled->setChecked(pipe.Enabled);
  seXOffset->setValue(pipe.XOffset);
  seYOffset->setValue(pipe.YOffset);
  seDiameter->setValue(pipe.Diameter);
  seThickness->setValue(pipe.Thickness);
}
