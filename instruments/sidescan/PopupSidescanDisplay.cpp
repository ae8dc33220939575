/*
 * Builds the controls for a waterfall's display settings, shows the plot's current values in them
 * and sends the operator's edits straight back to the plot. The constructor creates and wires the
 * controls; Loaded then runs FillControls, which copies the plot's values in under a TPopupFill so
 * that showing a value is not taken for an edit. The settings live in the plot, so there is no
 * apply step and nothing to save on closing. plot_ turns null when the plot is destroyed, which is
 * why the handlers test it before use.
 */
#include "instruments/sidescan/PopupSidescanDisplay.h"

#include "core/widgets/PopupCommon.h"
#include "instruments/sidescan/SidePlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>

namespace {

// The event kinds in the order of TEventType.
const std::initializer_list<const char *> kSideEventTypes = {"None",    "PC DateTime", "Manual Text", "Remote Text",
                                                             "GPS E/N", "GPS Lat/Lon", "GPS UTC Time"};

} // namespace

// The control pointers hold nothing until this body sets them, so each control is created before a
// layout or a handler names it. The values shown come later, from Loaded.
TfrmPopupSidescanDisplay::TfrmPopupSidescanDisplay(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSidePlot>(data)) {
  SetCaption(tr("Display"));
  QWidget *c = Client();
  chkGridOn = popupctl::Check(c, "chkGridOn", "Grid", "Toggle Grid Display");
  chkRangeLabelsOn = popupctl::Check(c, "chkRangeLabelsOn", "Rng Labels", "Toggle Range Label Display");
  seNGrid = popupctl::Spin(c, "seNGrid", "Number of Grids", 1, int(kMaxSideGrid));
  seScrollFactor = popupctl::Spin(c, "seScrollFactor", "Scroll Amount (lines)", 1, 10);
  chkScrollAuto = popupctl::Check(c, "chkScrollAuto", "Auto", "Auto Scroll");
  ckDisplayScaleAsMsecs = popupctl::Check(c, "ckDisplayScaleAsMsecs", "Msec Scale");
  se_NDetects = popupctl::Spin(c, "se_NDetects", nullptr, 0, 20);
  gbEvent = new QGroupBox(QStringLiteral(" Event "), c);
  gbEvent->setObjectName(QStringLiteral("gbEvent"));
  QWidget *g = gbEvent;
  chkEventOn = popupctl::Check(g, "chkEventOn", "Event On");
  chkEventLineOn = popupctl::Check(g, "chkEventLineOn", "Line", "Toggle Event Line Display");
  chkEventTextOn = popupctl::Check(g, "chkEventTextOn", "Text", "Toggle Event Text Display");
  // Both event marks offer the same list, and the position in it is the value stored: onType casts
  // the index to TEventType. A kind added to the enum needs its entry at the same position here,
  // or the later entries choose the wrong kind.
  cmbEventType = popupctl::Combo(g, "cmbEventType", nullptr, kSideEventTypes);
  cmbEvent2Type = popupctl::Combo(g, "cmbEvent2Type", nullptr, kSideEventTypes);
  seEventInterval = popupctl::Spin(g, "seEventInterval", "Event Interval (secs)", 1, 60);
  edEventText = new QLineEdit(QStringLiteral("Enter Manual Text Here"), g);
  edEventText->setObjectName(QStringLiteral("edEventText"));
  edEventText->setToolTip(QStringLiteral("Enter Manual Text Here"));
  btnEventAdd = popupctl::Button(g, "btnEventAdd", "Annotate");
  btnOK = popupedit::CloseButton(this, c);
  // The millisecond scale keeps its place while the plot offers none.
  QSizePolicy keep = ckDisplayScaleAsMsecs->sizePolicy();
  // FillControls hides this box when the plot has no millisecond scale; without the retained size
  // the grid would close up around the gap.
  keep.setRetainSizeWhenHidden(true);
  ckDisplayScaleAsMsecs->setSizePolicy(keep);

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  grid->addWidget(chkGridOn, 0, 0);
  grid->addWidget(seNGrid, 0, 1);
  grid->addWidget(chkRangeLabelsOn, 0, 2);
  grid->addWidget(popupctl::Label(c, "labScroll", "Scroll"), 1, 0);
  grid->addWidget(seScrollFactor, 1, 1);
  grid->addWidget(chkScrollAuto, 1, 2);
  grid->addWidget(popupctl::Label(c, "labNDetects", "NDetects"), 2, 0);
  grid->addWidget(se_NDetects, 2, 1);
  grid->addWidget(ckDisplayScaleAsMsecs, 2, 2);
  grid->addWidget(gbEvent, 3, 0, 1, 3);
  grid->setRowStretch(4, 1);
  grid->addWidget(btnOK, 5, 2, Qt::AlignRight);

  auto *ev = new QGridLayout(gbEvent);
  ev->setContentsMargins(4, 2, 4, 4);
  ev->setHorizontalSpacing(6);
  ev->setVerticalSpacing(3);
  ev->addWidget(chkEventOn, 0, 0);
  ev->addWidget(chkEventLineOn, 0, 1);
  ev->addWidget(chkEventTextOn, 0, 2);
  ev->addWidget(popupctl::Label(g, "labEventType", "Event Text1"), 1, 0);
  ev->addWidget(cmbEventType, 1, 1, 1, 2);
  ev->addWidget(popupctl::Label(g, "labEvent2Type", "Event Text2"), 2, 0);
  ev->addWidget(cmbEvent2Type, 2, 1, 1, 2);
  ev->addWidget(popupctl::Label(g, "labEventInterval", "Event Interval"), 3, 0);
  ev->addWidget(seEventInterval, 3, 1);
  ev->addWidget(popupctl::Label(g, "labEventSecs", "Secs"), 3, 2);
  ev->addWidget(edEventText, 4, 0, 1, 3);
  ev->addWidget(btnEventAdd, 5, 2);
  popupctl::FitClient(this, grid, 224, 235);

  // Every handler but "Auto" acts on the operator's edits only.
  auto onCheck = [this](QCheckBox *box, void (TSidePlot::*set)(bool)) {
    // The setter is captured by value because this handler runs long after onCheck, a local of the
    // constructor, is gone.
    popupedit::OnEdit(this, box, [this, set](bool on) {
      if (plot_) (plot_->*set)(on);
    });
  };
  onCheck(chkGridOn, &TSidePlot::SetGridOn);
  onCheck(chkRangeLabelsOn, &TSidePlot::SetRangeLabelsOn);
  onCheck(ckDisplayScaleAsMsecs, &TSidePlot::SetDisplayScaleAsMsecs);
  onCheck(chkEventOn, &TSidePlot::SetEventOn);
  onCheck(chkEventLineOn, &TSidePlot::SetEventLineOn);
  onCheck(chkEventTextOn, &TSidePlot::SetEventTextOn);
  // Takes a function instead of a member pointer as onCheck does, since some setters need the
  // number cast to unsigned first.
  auto onSpin = [this](QSpinBox *spin, std::function<void(TSidePlot &, int)> set) {
    popupedit::OnEdit(this, spin, [this, set](int v) {
      if (plot_) set(*plot_, v);
    });
  };
  onSpin(seNGrid, [](TSidePlot &p, int v) { p.SetNGrid(unsigned(v)); });
  onSpin(seScrollFactor, [](TSidePlot &p, int v) { p.SetScrollFactor(v); });
  onSpin(seEventInterval, [](TSidePlot &p, int v) { p.SetEventInterval(unsigned(v)); });
  // Stored without a redraw: the next lines show it.
  onSpin(se_NDetects, [](TSidePlot &p, int v) { p.StoreNDetectsToPlot(v); });
  auto onType = [this](QComboBox *box, void (TSidePlot::*set)(TEventType)) {
    popupedit::OnEdit(this, box, [this, set](int index) {
      // A combo box reports index -1 when nothing is chosen, and that is no event kind.
      if (!plot_ || index < 0) return;
      (plot_->*set)(TEventType(index));
      // A new kind in either box can bring the manual text into use or put it out of use, so the
      // text controls are set again after each choice.
      EnableManualText();
    });
  };
  onType(cmbEventType, &TSidePlot::SetEventType);
  onType(cmbEvent2Type, &TSidePlot::SetEvent2Type);
  // Wired to toggled and not through OnEdit, so a setChecked that changes the box runs the handler
  // too, even while FillControls is at work.
  connect(chkScrollAuto, &QCheckBox::toggled, this, [this] { chkScrollAutoClick(); });
  connect(btnEventAdd, &QPushButton::clicked, this, [this] { btnEventAddClick(); });
}

void TfrmPopupSidescanDisplay::Loaded() {
  TfrmPopup::Loaded();
  FillControls();
}

// Copies the plot's settings to the controls. The order matters in two places: the scroll amount
// goes in before the "Auto" box, and EnableManualText comes after both event lists.
void TfrmPopupSidescanDisplay::FillControls() {
  if (!plot_) return;
  const TSidePlot &p = *plot_;
  TPopupFill fill(this);
  chkGridOn->setChecked(p.GridOn());
  chkRangeLabelsOn->setChecked(p.RangeLabelsOn());
  seNGrid->setValue(int(p.NGrid()));
  // Must precede the "Auto" box: if setChecked below switches that box off, chkScrollAutoClick
  // writes the amount shown here back to the plot, and a stale one would replace the plot's own.
  seScrollFactor->setValue(p.ScrollFactor());
  chkScrollAuto->setChecked(p.AutoScroll());
  ckDisplayScaleAsMsecs->setChecked(p.DisplayScaleAsMsecs());
  ckDisplayScaleAsMsecs->setVisible(p.ScaleMSecsOn());
  se_NDetects->setValue(p.NDetectsToPlot());
  chkEventOn->setChecked(p.EventOn());
  chkEventLineOn->setChecked(p.EventLineOn());
  chkEventTextOn->setChecked(p.EventTextOn());
  cmbEventType->setCurrentIndex(int(p.EventType()));
  cmbEvent2Type->setCurrentIndex(int(p.Event2Type()));
  seEventInterval->setValue(int(p.EventInterval()));
  // Set here as well as in chkScrollAutoClick, because toggled is not emitted when the box already
  // has the plot's state.
  seScrollFactor->setEnabled(!p.AutoScroll());
  EnableManualText();
}

void TfrmPopupSidescanDisplay::EnableManualText() {
  // Reads the lists and not the plot, so they must show the current kinds before this is called.
  // One mark set to manual text is enough to enable the editor and the button.
  const bool manual = cmbEventType->currentIndex() == etTxtManual || cmbEvent2Type->currentIndex() == etTxtManual;
  edEventText->setEnabled(manual);
  btnEventAdd->setEnabled(manual);
}

void TfrmPopupSidescanDisplay::chkScrollAutoClick() {
  // Acts at any time: the box always says what the plot does.
  if (!plot_) return;
  const bool on = chkScrollAuto->isChecked();
  plot_->SetAutoScroll(on);
  seScrollFactor->setEnabled(!on);
  // Going back to manual scrolling hands over the amount shown, provided it is within 1 to 10.
  // Otherwise the plot keeps the amount it has.
  if (!on && popupctl::InLimits(seScrollFactor, seScrollFactor->value()))
    plot_->SetScrollFactor(seScrollFactor->value());
}

// Sends the typed text to each mark whose kind is manual text: to both when both are, to neither
// when neither is. The kinds are asked of the plot, which is what will draw the marks.
void TfrmPopupSidescanDisplay::btnEventAddClick() {
  if (!plot_) return;
  // The conversion gives UTF-8. An empty editor is passed on as an empty text.
  const std::string text = edEventText->text().toStdString();
  if (plot_->EventType() == etTxtManual) plot_->SetEventText(text);
  if (plot_->Event2Type() == etTxtManual) plot_->SetEvent2Text(text);
}
