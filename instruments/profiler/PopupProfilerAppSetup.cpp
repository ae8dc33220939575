/*
 * Builds a popup of check boxes and ties each one to a setting of the profiler window, its plot or
 * its node. Every tie is a getter and setter pair in flags_: the constructor runs the getters once
 * to fill the boxes, and Ok runs the setters to write them back. The pipe diameter box also acts
 * at once when clicked. The ties are made only when the popup was given a profiler window.
 */
#include "instruments/profiler/PopupProfilerAppSetup.h"

#include "core/globals/ConGlobals.h"
#include "instruments/profiler/ProfilerForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <algorithm>

TfrmPopupProfilerAppSetup::TfrmPopupProfilerAppSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), form_(PopupData<TbaProfilerForm>(data)) {
  SetCaption(tr("App Setup"));
  auto *grid = new QGridLayout(Client());
  grid->setContentsMargins(6, 6, 6, 6);
  chkHints = new QCheckBox(tr("Hints"), Client());
  chkHints->setObjectName("chkHints");
  chkPipeDiam = new QCheckBox(tr("Calc Inner Pipe Diameter"), Client());
  chkPipeDiam->setObjectName("chkPipeDiam");
  gbMenu = new QGroupBox(tr("Menu Visibility"), Client());
  gbMenu->setObjectName("gbMenu");
  auto *menuGrid = new QGridLayout(gbMenu);
  int n = 0;
  // Fills the menu group column by column, eight boxes to a column: the ninth box has n = 8 and
  // lands in row 0 of column 1. The order of the calls below therefore sets the layout.
  auto box = [&](const char *name, const char *caption) {
    auto *c = new QCheckBox(tr(caption), gbMenu);
    c->setObjectName(name);
    menuGrid->addWidget(c, n % 8, n / 8);
    ++n;
    return c;
  };
  chkCursorFormEnable = box("chkCursorFormEnable", "Cursor");
  chkMarkerFormEnable = box("chkMarkerFormEnable", "Markers");
  chkZoomEnable = box("chkZoomEnable", "Zoom");
  chkfZoomFormEnable = box("chkfZoomFormEnable", "Zoom Setup");
  chkPositionFormEnable = box("chkPositionFormEnable", "Position");
  chkDisplayFormEnable = box("chkDisplayFormEnable", "Display");
  chkPipetrackerFormEnable = box("chkPipetrackerFormEnable", "Pipetracker");
  chkPipeSetupFormEnable = box("chkPipeSetupFormEnable", "Pipe Setup");
  chkOverlayFormEnable = box("chkOverlayFormEnable", "Overlay");
  chkMeanAltitudeFormEnable = box("chkMeanAltitudeFormEnable", "Mean Altitude");
  chkGateAlarm = box("chkGateAlarm", "Gate Alarm");
  chkSetupFormEnable = box("chkSetupFormEnable", "Setup");
  chkConfigFormEnable = box("chkConfigFormEnable", "Config");
  chkAgcFormEnable = box("chkAgcFormEnable", "Agc");
  chkAttitudeFormEnable = box("chkAttitudeFormEnable", "Attitude");
  OkButton = new QPushButton(tr("Ok"), Client());
  OkButton->setObjectName("OkButton");
  CancelButton = new QPushButton(tr("Cancel"), Client());
  CancelButton->setObjectName("CancelButton");
  grid->addWidget(chkHints, 0, 0);
  grid->addWidget(chkPipeDiam, 1, 0);
  grid->addWidget(gbMenu, 2, 0);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  grid->addLayout(buttons, 3, 0);
  // The size follows the layout's minimum, so longer translated captions still fit, but doesn't go
  // below 260 by 200.
  const QSize need = grid->minimumSize();
  SetClientSize(std::max(260, need.width()), std::max(200, need.height()));

  // Without a window flags_ stays empty: the boxes keep their unchecked state and Ok only closes
  // the popup.
  if (form_) {
    TbaProfilerForm *f = form_;
    TPrfPlot *plot = f->PrfPlotter();
    TConProfiler *node = f->PrfClient();
    // The callbacks hold plain pointers to the window, plot and node, so OkButtonClick checks
    // form_ before it runs any setter.
    auto add = [this](QCheckBox *b, std::function<bool()> get, std::function<void(bool)> set) {
      flags_.push_back({b, std::move(get), std::move(set)});
    };
    // The kind is captured by value, so each box keeps its own entry after the constructor has
    // returned.
    auto plotFlag = [&](QCheckBox *b, TPrfPlotPopup k) {
      add(
          b, [plot, k] { return plot->PopupEnabled(k); }, [plot, k](bool on) { plot->SetPopupEnabled(k, on); });
    };
    auto nodeFlag = [&](QCheckBox *b, TPrfNodePopup k) {
      add(
          b, [node, k] { return node->PopupEnabled(k); }, [node, k](bool on) { node->SetPopupEnabled(k, on); });
    };
    add(
        chkHints, [f] { return f->ShowHints(); }, [f](bool on) { f->SetShowHints(on); });
    add(
        chkPipeDiam, [f] { return f->ShowPipeDiam; }, [f](bool on) { f->ShowPipeDiam = on; });
    plotFlag(chkCursorFormEnable, TPrfPlotPopup::Cursor);
    plotFlag(chkMarkerFormEnable, TPrfPlotPopup::Marker);
    // Zoom is a plain field of the plot, not one of its popup kinds, and so needs its own pair.
    add(
        chkZoomEnable, [plot] { return plot->ZoomEnable; }, [plot](bool on) { plot->ZoomEnable = on; });
    plotFlag(chkfZoomFormEnable, TPrfPlotPopup::Zoom);
    plotFlag(chkPositionFormEnable, TPrfPlotPopup::Position);
    plotFlag(chkDisplayFormEnable, TPrfPlotPopup::Display);
    plotFlag(chkPipetrackerFormEnable, TPrfPlotPopup::Pipetracker);
    plotFlag(chkPipeSetupFormEnable, TPrfPlotPopup::PipeSetup);
    plotFlag(chkOverlayFormEnable, TPrfPlotPopup::Overlay);
    plotFlag(chkMeanAltitudeFormEnable, TPrfPlotPopup::MeanAltitude);
    plotFlag(chkGateAlarm, TPrfPlotPopup::GateAlarm);
    nodeFlag(chkSetupFormEnable, TPrfNodePopup::Setup);
    nodeFlag(chkConfigFormEnable, TPrfNodePopup::Config);
    nodeFlag(chkAgcFormEnable, TPrfNodePopup::Agc);
    nodeFlag(chkAttitudeFormEnable, TPrfNodePopup::Attitude);
    // Runs after all pairs are registered, since a box added later would not show its setting.
    // setChecked doesn't emit clicked, so filling the boxes triggers no click handler.
    for (const TFlag &flag : flags_) flag.Box->setChecked(flag.Get());
    const TConGlobals *g = CurrentGlobals;
    // Outside service mode the whole group is greyed out, and also when there are no globals. Its
    // boxes stay in flags_, so Ok then writes back the values they were loaded with.
    gbMenu->setEnabled(g && g->ServiceMode());
  }
  // Applied on the click itself, and Cancel does not restore the earlier value. form_ is tested at
  // each click because the window may have gone since the popup opened.
  connect(chkPipeDiam, &QCheckBox::clicked, this, [this](bool on) {
    if (form_) form_->ShowPipeDiam = on;
  });
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

void TfrmPopupProfilerAppSetup::OkButtonClick() {
  // Writes every box, changed or not, so a setting altered elsewhere while the popup was open is
  // overwritten with the box's state.
  if (form_)
    for (const TFlag &flag : flags_) flag.Set(flag.Box->isChecked());
  Release();
}
