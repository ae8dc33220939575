/*
 * Builds a popup of check boxes that mirrors switches held by the sub-bottom profiler window, its
 * two plots, its node and its recorder. The constructor lays out the boxes, then ties each one to
 * a getter and a setter in flags_ and ticks it from the getter. Ok runs the setters over the same
 * list, so a new option needs a box and one add() call. The CTD box also has its own click
 * handler, which writes to the window at once.
 */
#include "instruments/subbottom/PopupSBProfilerAppSetup.h"

#include "core/globals/ConGlobals.h"
#include "instruments/sidescan/SidePlot.h"
#include "instruments/sidescan/SidescanPrinter.h"
#include "instruments/subbottom/SBProfilerForm.h"
#include "sonar/node/ConSidescan.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

// form_ may be null, and then flags_ stays empty, the boxes show nothing real and Ok merely closes
// the popup.
TfrmPopupSBProfilerAppSetup::TfrmPopupSBProfilerAppSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), form_(PopupData<TbaSBProfilerForm>(data)) {
  SetCaption(tr("App Setup"));
  auto *grid = new QGridLayout(Client());
  grid->setContentsMargins(6, 6, 6, 6);
  auto box = [](QWidget *parent, const QString &caption) { return new QCheckBox(caption, parent); };
  chkHints = box(Client(), tr("Hints"));
  gbMenu = new QGroupBox(tr("Menu Visibility"), Client());
  auto *menuCol = new QVBoxLayout(gbMenu);
  chkLFCursorFormEnable = box(gbMenu, tr("LF Cursor"));
  chkLFDisplayFormEnable = box(gbMenu, tr("LF Display"));
  chkSetupFormEnable = box(gbMenu, tr("Setup"));
  chkPlotterFormEnable = box(gbMenu, tr("Plotter"));
  chkConfigFormEnable = box(gbMenu, tr("Config"));
  chkHFCursorFormEnable = box(gbMenu, tr("HF Cursor"));
  chkHFDisplayFormEnable = box(gbMenu, tr("HF Display"));
  for (QCheckBox *c : {chkLFCursorFormEnable, chkLFDisplayFormEnable, chkSetupFormEnable, chkPlotterFormEnable,
                       chkConfigFormEnable, chkHFCursorFormEnable, chkHFDisplayFormEnable})
    menuCol->addWidget(c);
  chkIsGlobalAltimeter = box(Client(), tr("SBP is Global Altimeter"));
  chkShowEchoPlotHF = box(Client(), tr("Show EchoPlot HF"));
  chkShowEchoPlotLF = box(Client(), tr("Show EchoPlot LF"));
  gbSonarAux = new QGroupBox(tr("Aux Data"), Client());
  auto *auxCol = new QVBoxLayout(gbSonarAux);
  chkIsGlobalCompass = box(gbSonarAux, tr("is Global Compass"));
  chkIsGlobalCTD = box(gbSonarAux, tr("is Global CTD"));
  chkIsGlobalAttitude = box(gbSonarAux, tr("is Global Attitude"));
  chkIsGlobalAltitude = box(gbSonarAux, tr("is Global Altitude"));
  for (QCheckBox *c : {chkIsGlobalCompass, chkIsGlobalCTD, chkIsGlobalAttitude, chkIsGlobalAltitude})
    auxCol->addWidget(c);
  OkButton = new QPushButton(tr("Ok"), Client());
  CancelButton = new QPushButton(tr("Cancel"), Client());
  grid->addWidget(chkHints, 0, 0);
  grid->addWidget(gbMenu, 1, 0, 4, 1);
  grid->addWidget(chkIsGlobalAltimeter, 0, 1);
  grid->addWidget(chkShowEchoPlotHF, 1, 1);
  grid->addWidget(chkShowEchoPlotLF, 2, 1);
  grid->addWidget(gbSonarAux, 3, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  grid->addLayout(buttons, 5, 0, 1, 2);
  // The size comes from the finished layout, with 300 by 260 as the least, so longer translations
  // or a larger font widen the popup instead of clipping the captions.
  const QSize need = grid->minimumSize();
  SetClientSize(std::max(300, need.width()), std::max(260, need.height()));

  if (form_) {
    TbaSBProfilerForm *f = form_;
    TSidePlot *lf = f->SidePlot(TbaSBProfilerForm::LF), *hf = f->SidePlot(TbaSBProfilerForm::HF);
    TConSidescan *node = f->SidescanClient();
    TSidescanPrinter *printer = f->SidescanPrinter();
    // The pair captures the plot pointer and the kind by value, because both functions run long
    // after the constructor has returned. The pointer is a raw one into the window, which is why
    // OkButtonClick tests form_ before it calls any setter.
    auto plotFlag = [](TSidePlot *p, TSidePlotPopup k) -> std::pair<std::function<bool()>, std::function<void(bool)>> {
      return {[p, k] { return p->PopupEnabled(k); }, [p, k](bool on) { p->SetPopupEnabled(k, on); }};
    };
    // The node keeps its popup switches in an array indexed by kind, so these two read and write
    // the element directly and no setter reacts to the change. The window's menu picks it up the
    // next time it opens.
    auto nodeFlag = [node](TSonarPopupKind k) -> std::pair<std::function<bool()>, std::function<void(bool)>> {
      return {[node, k] { return node->PopupEnable[size_t(k)]; },
              [node, k](bool on) { node->PopupEnable[size_t(k)] = on; }};
    };
    // The order of the add() calls is the order in which Ok runs the setters.
    auto add = [this](QCheckBox *b, std::pair<std::function<bool()>, std::function<void(bool)>> gs) {
      flags_.push_back({b, std::move(gs.first), std::move(gs.second)});
    };
    add(chkHints, {[f] { return f->ShowHints(); }, [f](bool on) { f->SetShowHints(on); }});
    add(chkLFCursorFormEnable, plotFlag(lf, TSidePlotPopup::Cursor));
    add(chkLFDisplayFormEnable, plotFlag(lf, TSidePlotPopup::Display));
    add(chkSetupFormEnable, nodeFlag(TSonarPopupKind::Setup));
    add(chkPlotterFormEnable, {[printer] { return printer->PrinterFormEnable(); },
                               [printer](bool on) { printer->SetPrinterFormEnable(on); }});
    add(chkConfigFormEnable, nodeFlag(TSonarPopupKind::Config));
    add(chkHFCursorFormEnable, plotFlag(hf, TSidePlotPopup::Cursor));
    add(chkHFDisplayFormEnable, plotFlag(hf, TSidePlotPopup::Display));
    add(chkIsGlobalAltimeter,
        {[f] { return f->SBPIsGlobalAltimeter; }, [f](bool on) { f->SBPIsGlobalAltimeter = on; }});
    add(chkShowEchoPlotHF, {[f] { return f->ShowEchoPlotHF(); }, [f](bool on) { f->SetShowEchoPlotHF(on); }});
    add(chkShowEchoPlotLF, {[f] { return f->ShowEchoPlotLF(); }, [f](bool on) { f->SetShowEchoPlotLF(on); }});
    add(chkIsGlobalCompass, {[f] { return f->SubCompassIsGlobal; }, [f](bool on) { f->SubCompassIsGlobal = on; }});
    add(chkIsGlobalCTD, {[f] { return f->CTDIsGlobal; }, [f](bool on) { f->CTDIsGlobal = on; }});
    add(chkIsGlobalAttitude, {[f] { return f->AttitudeIsGlobal; }, [f](bool on) { f->AttitudeIsGlobal = on; }});
    add(chkIsGlobalAltitude, {[f] { return f->AltitudeIsGlobal; }, [f](bool on) { f->AltitudeIsGlobal = on; }});
    // setChecked does not emit clicked, so filling the boxes cannot set off the CTD handler.
    for (const TFlag &flag : flags_) flag.Box->setChecked(flag.Get());
    // Without globals, or outside service mode, the menu group is greyed. Its boxes keep the ticks
    // just loaded, so Ok writes the same values back for them.
    const TConGlobals *g = CurrentGlobals;
    gbMenu->setEnabled(g && g->ServiceMode());
  }
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  // The signal is clicked and not toggled, so the immediate write follows the operator's click and
  // not a change made by code.
  connect(chkIsGlobalCTD, &QCheckBox::clicked, this, [this] { chkIsGlobalCTDClick(); });
}

// Cancel does not undo this write, because nothing keeps the earlier value.
void TfrmPopupSBProfilerAppSetup::chkIsGlobalCTDClick() {
  if (form_) form_->CTDIsGlobal = chkIsGlobalCTD->isChecked();
}

// Each setter runs, whether or not its box was changed, so a switch altered elsewhere while the
// popup was open goes back to what its box shows.
void TfrmPopupSBProfilerAppSetup::OkButtonClick() {
  if (form_)
    for (const TFlag &flag : flags_) flag.Set(flag.Box->isChecked());
  Release();
}
