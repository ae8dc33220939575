/*
 * Builds a dialog whose check boxes mirror flags kept by other objects: the sidescan window, its
 * plot, its node and its printer. The constructor lays out the controls and fills one table,
 * flags_, that pairs a box with a getter and a setter. Loaded runs the getters to set the boxes,
 * and OkButtonClick runs the setters to store them. Nothing reaches the owners between those two
 * steps, which is why cancelling needs no undo.
 */
#include "instruments/sidescan/PopupSidescanAppSetup.h"

#include "core/globals/ConGlobals.h"
#include "instruments/sidescan/SidePlot.h"
#include "instruments/sidescan/SidescanForm.h"
#include "instruments/sidescan/SidescanPrinter.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>

TfrmPopupSidescanAppSetup::TfrmPopupSidescanAppSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), form_(PopupData<TbaSidescanForm>(data)) {
  SetCaption(tr("App Setup"));
  QWidget *c = Client();
  gbMenu = new QGroupBox(QStringLiteral("Menu Visibility"), c);
  gbMenu->setObjectName(QStringLiteral("gbMenu"));
  QWidget *g = gbMenu;
  chkCursorFormEnable = popupctl::Check(g, "chkCursorFormEnable", "Cursor");
  chkConfigFormEnable = popupctl::Check(g, "chkConfigFormEnable", "Config");
  chkPositionFormEnable = popupctl::Check(g, "chkPositionFormEnable", "Position");
  chkDisplayFormEnable = popupctl::Check(g, "chkDisplayFormEnable", "Display");
  chkSetupFormEnable = popupctl::Check(g, "chkSetupFormEnable", "Setup");
  chkSidescanFormEnable = popupctl::Check(g, "chkSidescanFormEnable", "Sidescan");
  chkInterpolateFormEnable = popupctl::Check(g, "chkInterpolateFormEnable", "Interpolate");
  chkFilterFormEnable = popupctl::Check(g, "chkFilterFormEnable", "Filter");
  chkPlotterFormEnable = popupctl::Check(g, "chkPlotterFormEnable", "Plotter");
  chkInstallationFormEnable = popupctl::Check(g, "chkInstallationFormEnable", "Installation");
  // This window has no interpolation or filter popup.
  chkInterpolateFormEnable->setEnabled(false);
  chkFilterFormEnable->setEnabled(false);
  // The parent is the client area, not gbMenu, so this box stays usable when Loaded disables the
  // group.
  chkHints = popupctl::Check(c, "chkHints", "Hints");
  OkButton = popupctl::Button(c, "OkButton", "Ok");
  CancelButton = popupctl::Button(c, "CancelButton", "Cancel");

  auto *menu = new QGridLayout(gbMenu);
  menu->setContentsMargins(6, 4, 6, 4);
  menu->setVerticalSpacing(2);
  QCheckBox *const order[] = {chkCursorFormEnable,      chkConfigFormEnable, chkPositionFormEnable,
                              chkDisplayFormEnable,     chkSetupFormEnable,  chkSidescanFormEnable,
                              chkInterpolateFormEnable, chkFilterFormEnable, chkPlotterFormEnable,
                              chkInstallationFormEnable};
  // Fills column by column, five rows each: index 4 lands in row 4, column 0, and index 5
  // (Sidescan) in row 0, column 1.
  for (int i = 0; i < 10; ++i) menu->addWidget(order[i], i % 5, i / 5);
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(6, 6, 6, 6);
  grid->addWidget(gbMenu, 0, 0, 1, 3);
  grid->addWidget(chkHints, 1, 0);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(0, 1);
  grid->addWidget(OkButton, 3, 1);
  grid->addWidget(CancelButton, 3, 2);
  popupctl::FitClient(this, grid, 220, 190);

  // Without a window the table stays empty, so Loaded sets no box and Ok merely closes the popup.
  // The interpolate and filter boxes get no entry below; a new box needs one here to be loaded and
  // stored.
  if (form_) {
    TbaSidescanForm *f = form_;
    TSidePlot *plot = f->SidescanPlotter();
    TConSidescan *node = f->SidescanClient();
    TSidescanPrinter *printer = f->SidescanPrinter();
    // The lambdas stored in the table outlive this constructor, so they capture the plot pointer
    // and the kind by value, not by reference.
    auto plotFlag = [this, plot](QCheckBox *box, TSidePlotPopup k) {
      flags_.push_back(
          {box, [plot, k] { return plot->PopupEnabled(k); }, [plot, k](bool on) { plot->SetPopupEnabled(k, on); }});
    };
    auto nodeFlag = [this, node](QCheckBox *box, TSonarPopupKind k) {
      flags_.push_back({box, [node, k] { return node->PopupEnable[size_t(k)]; },
                        [node, k](bool on) { node->PopupEnable[size_t(k)] = on; }});
    };
    flags_.push_back({chkHints, [f] { return f->ShowHints(); }, [f](bool on) { f->SetShowHints(on); }});
    plotFlag(chkCursorFormEnable, TSidePlotPopup::Cursor);
    plotFlag(chkDisplayFormEnable, TSidePlotPopup::Display);
    plotFlag(chkInstallationFormEnable, TSidePlotPopup::Installation);
    flags_.push_back({chkPlotterFormEnable, [printer] { return printer->PrinterFormEnable(); },
                      [printer](bool on) { printer->SetPrinterFormEnable(on); }});
    nodeFlag(chkPositionFormEnable, TSonarPopupKind::Position);
    nodeFlag(chkSetupFormEnable, TSonarPopupKind::Setup);
    nodeFlag(chkSidescanFormEnable, TSonarPopupKind::SidescanSetup);
    nodeFlag(chkConfigFormEnable, TSonarPopupKind::Config);
  }
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

void TfrmPopupSidescanAppSetup::Loaded() {
  TfrmPopup::Loaded();
  // The table order doesn't matter, as each entry touches only its own box and flag.
  for (const TFlag &flag : flags_) flag.Box->setChecked(flag.Get());
  const TConGlobals *g = CurrentGlobals;
  // With no current globals the group is disabled, the same as with service mode off.
  gbMenu->setEnabled(g && g->ServiceMode());
}

void TfrmPopupSidescanAppSetup::OkButtonClick() {
  // form_ is a QPointer and turns null once the window is destroyed, so the setters, which hold
  // plain pointers, are then skipped. Boxes in a disabled group are written too, with the state
  // Loaded gave them.
  if (form_)
    for (const TFlag &flag : flags_) flag.Set(flag.Box->isChecked());
  Release();
}
