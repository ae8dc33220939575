/*
 * Shows a list of on/off flags as check boxes and writes them back on "Ok". BuildFlags pairs each
 * box with a getter and, where it can be written, a setter reaching into the sonar window, its
 * plot, node, filter or interpolator. Loaded runs the getters and then greys or hides boxes by
 * service mode and head kind; OkButtonClick runs the setters. A new flag therefore needs a box, a
 * place in the layout and an entry in BuildFlags, and nothing in the load or save loops.
 */
#include "sonar/popups/PopupSonarAppSetup.h"

#include "core/globals/ConGlobals.h"
#include "core/widgets/ButtonRow.h"
#include "sonar/detectors/SonarFilter.h"
#include "sonar/detectors/SonarInterpolator.h"
#include "sonar/node/ConSonar.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"
#include "sonar/window/SonarForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace popupctl;

// The controls must exist before BuildFlags stores their pointers, and the flags before Loaded
// reads them. Without a sonar window the popup still builds, but its flag list stays empty and its
// buttons write no flags.
TfrmPopupSonarAppSetup::TfrmPopupSonarAppSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), form_(PopupData<TbaSonarForm>(data)) {
  SetCaption(tr("App Setup"));
  QWidget *c = Client();
  chkUpdateManualVOS = Check(c, "chkUpdateManualVOS", "Update Manual VOS");
  chkHints = Check(c, "chkHints", "Hints");

  gbMenu = new QGroupBox(QStringLiteral("Menu"), c);
  gbMenu->setObjectName(QStringLiteral("gbMenu"));
  QGroupBox *m = gbMenu;
  chkCursorFormEnable = Check(m, "chkCursorFormEnable", "Cursor");
  chkAcoZoomFormEnable = Check(m, "chkAcoZoomFormEnable", "Acoustic Zoom");
  chkDisplayFormEnable = Check(m, "chkDisplayFormEnable", "Display");
  chkSetupFormEnable = Check(m, "chkSetupFormEnable", "Setup");
  chkFrequencyFormEnable = Check(m, "chkFrequencyFormEnable", "Frequency");
  chkConfigFormEnable = Check(m, "chkConfigFormEnable", "Configure");
  chkFilterFormEnable = Check(m, "chkFilterFormEnable", "Filter");
  chkOverlayFormEnable = Check(m, "chkOverlayFormEnable", "Overlay");
  chkPositionFormEnable = Check(m, "chkPositionFormEnable", "Position");
  chkfZoomFormEnable = Check(m, "chkfZoomFormEnable", "Zoom Setup");
  chkZoomEnable = Check(m, "chkZoomEnable", "Zoom");
  chkShipSetupFormEnable = Check(m, "chkShipSetupFormEnable", "Ship Setup");
  chkShipFormEnable = Check(m, "chkShipFormEnable", "Ship");
  chkCompassFormEnable = Check(m, "chkCompassFormEnable", "Compass");
  chkInterpolateFormEnable = Check(m, "chkInterpolateFormEnable", "Interpolate");
  chkInstallationFormEnable = Check(m, "chkInstallationFormEnable", "Installation");
  chkSonarBellFormEnable = Check(m, "chkSonarBellFormEnable", "SonarBell");
  chkTargetSectorEnable = Check(m, "chkTargetSectorEnable", "Target Sector");
  chkMarker1FormEnable = Check(m, "chkMarker1FormEnable", "Marker1");
  chkMarker2FormEnable = Check(m, "chkMarker2FormEnable", "Marker2");
  chkMarker3FormEnable = Check(m, "chkMarker3FormEnable", "Marker3");
  chkMarker4FormEnable = Check(m, "chkMarker4FormEnable", "Marker4");
  // The order here is the order on screen, filled down the columns and not that of creation. The
  // hidden SonarBell box comes last so that it leaves no gap between the others.
  QCheckBox *const menuBoxes[] = {chkCursorFormEnable,       chkAcoZoomFormEnable,   chkDisplayFormEnable,
                                  chkSetupFormEnable,        chkFrequencyFormEnable, chkConfigFormEnable,
                                  chkFilterFormEnable,       chkOverlayFormEnable,   chkPositionFormEnable,
                                  chkfZoomFormEnable,        chkZoomEnable,          chkShipSetupFormEnable,
                                  chkShipFormEnable,         chkCompassFormEnable,   chkInterpolateFormEnable,
                                  chkInstallationFormEnable, chkTargetSectorEnable,  chkMarker1FormEnable,
                                  chkMarker2FormEnable,      chkMarker3FormEnable,   chkMarker4FormEnable,
                                  chkSonarBellFormEnable};
  auto *menuGrid = new QGridLayout(m);
  constexpr int kRows = 11;
  int i = 0;
  for (QCheckBox *box : menuBoxes) {
    // With 11 rows, box 10 (Zoom) lands in row 10 of column 0 and box 11 (Ship Setup) in row 0 of
    // column 1; the 22 boxes fill two columns.
    menuGrid->addWidget(box, i % kRows, i / kRows);
    ++i;
  }
  // The bell detector's offer is kept but not shown.
  chkSonarBellFormEnable->hide();

  gbAuxData = new QGroupBox(QStringLiteral("Sonar Aux Data"), c);
  gbAuxData->setObjectName(QStringLiteral("gbAuxData"));
  QGroupBox *a = gbAuxData;
  chkIsGlobalCompass = Check(a, "chkIsGlobalCompass", "is Global Compass");
  chkIsGlobalCTD = Check(a, "chkIsGlobalCTD", "is Global CTD");
  chkIsGlobalAttitude = Check(a, "chkIsGlobalAttitude", "is Global Attitude");
  chkIsGlobalAltitude = Check(a, "chkIsGlobalAltitude", "is Global Altitude");
  auto *auxGrid = new QGridLayout(a);
  auxGrid->addWidget(chkIsGlobalCompass, 0, 0);
  auxGrid->addWidget(chkIsGlobalCTD, 0, 1);
  auxGrid->addWidget(chkIsGlobalAttitude, 1, 0);
  auxGrid->addWidget(chkIsGlobalAltitude, 1, 1);

  chkAttitudeDepthOffset = Check(c, "chkAttitudeDepthOffset", "AttSen Depth Offset");
  but_ZeroZephAttSenDepth = Button(c, "but_ZeroZephAttSenDepth", "Zero");
  OkButton = Button(c, "OkButton", "Ok");
  CancelButton = Button(c, "CancelButton", "Cancel");

  auto *layout = new QVBoxLayout(c);
  layout->setContentsMargins(6, 6, 6, 6);
  auto *top = new QHBoxLayout;
  top->addWidget(chkUpdateManualVOS);
  top->addWidget(chkHints);
  top->addStretch(1);
  layout->addLayout(top);
  layout->addWidget(gbMenu);
  layout->addWidget(gbAuxData);
  auto *offset = new QHBoxLayout;
  offset->addWidget(chkAttitudeDepthOffset);
  offset->addWidget(but_ZeroZephAttSenDepth);
  offset->addStretch(1);
  layout->addLayout(offset);
  QHBoxLayout *buttons = ButtonRow({OkButton, CancelButton});
  layout->addLayout(buttons);
  FitClient(this, layout, 300, 420);

  BuildFlags();
  // These three take effect at once.
  connect(chkAttitudeDepthOffset, &QCheckBox::clicked, this, [this](bool on) {
    if (form_) form_->SetZephAttSenApplyOfs(on);
  });
  // The signal is clicked, not toggled: setChecked does not raise it, so filling the boxes in
  // Loaded writes nothing. "Cancel" does not take back what these boxes have already written.
  connect(chkIsGlobalCTD, &QCheckBox::clicked, this, [this](bool on) {
    if (form_) form_->SetCTDIsGlobal(on);
  });
  connect(chkUpdateManualVOS, &QCheckBox::clicked, this, [this](bool on) {
    if (form_) form_->SetTalmiraUpdateManualVOS(on);
  });
  connect(but_ZeroZephAttSenDepth, &QPushButton::clicked, this, [this] { ZeroClick(); });
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { Release(); });
}

// Runs once, from the constructor. The entries keep plain pointers to the window and its parts, so
// those must remain the same objects while the popup is open; form_ is tested before an entry is
// run, since it turns null when the window goes.
void TfrmPopupSonarAppSetup::BuildFlags() {
  if (!form_) return;
  TbaSonarForm *w = form_;
  TSonPlot *plot = w->SonPlotter();
  TConSonar *node = w->SonClient();
  // The inner functions capture plot and kind by value because they outlive this call; a reference
  // to a local would dangle by the time Loaded runs them.
  const auto plotFlag = [&](QCheckBox *box, TPlotPopupKind kind) {
    flags_.push_back({box, [plot, kind] { return plot->Popups().Enable[size_t(kind)]; },
                      [plot, kind](bool on) { plot->Popups().Enable[size_t(kind)] = on; }});
  };
  // Node popups have an array and an enum of their own, so a TSonarPopupKind must not be used to
  // index the plot's array, or the other way round.
  const auto nodeFlag = [&](QCheckBox *box, TSonarPopupKind kind) {
    flags_.push_back({box, [node, kind] { return node->PopupEnable[size_t(kind)]; },
                      [node, kind](bool on) { node->PopupEnable[size_t(kind)] = on; }});
  };
  // The boxes that write at once are listed too: Loaded needs their getters, and "Ok" merely
  // repeats their present state.
  flags_.push_back({chkUpdateManualVOS, [w] { return w->TalmiraUpdateManualVOS(); },
                    [w](bool on) { w->SetTalmiraUpdateManualVOS(on); }});
  flags_.push_back({chkHints, [w] { return w->ShowHints(); }, nullptr});
  plotFlag(chkCursorFormEnable, TPlotPopupKind::Cursor);
  plotFlag(chkAcoZoomFormEnable, TPlotPopupKind::AcoZoom);
  plotFlag(chkDisplayFormEnable, TPlotPopupKind::Display);
  nodeFlag(chkSetupFormEnable, TSonarPopupKind::Setup);
  nodeFlag(chkFrequencyFormEnable, TSonarPopupKind::Frequency);
  nodeFlag(chkConfigFormEnable, TSonarPopupKind::Config);
  TSonarFilter *filter = w->SonFilter();
  flags_.push_back({chkFilterFormEnable, [filter] { return filter->PopupEnable(); },
                    [filter](bool on) { filter->SetPopupEnable(on); }});
  plotFlag(chkOverlayFormEnable, TPlotPopupKind::Overlay);
  plotFlag(chkPositionFormEnable, TPlotPopupKind::Position);
  plotFlag(chkfZoomFormEnable, TPlotPopupKind::Zoom);
  // ZoomEnable stands apart from the Enable array: this box and "Zoom Setup", which uses the Zoom
  // kind, are two independent flags.
  flags_.push_back({chkZoomEnable, [plot] { return plot->Popups().ZoomEnable; },
                    [plot](bool on) { plot->Popups().ZoomEnable = on; }});
  plotFlag(chkShipSetupFormEnable, TPlotPopupKind::ShipSetup);
  plotFlag(chkShipFormEnable, TPlotPopupKind::Ship);
  nodeFlag(chkCompassFormEnable, TSonarPopupKind::Compass);
  TSonarInterpolator *interpolator = w->SonInterpolate();
  flags_.push_back({chkInterpolateFormEnable, [interpolator] { return interpolator->PopupEnable(); },
                    [interpolator](bool on) { interpolator->SetPopupEnable(on); }});
  plotFlag(chkInstallationFormEnable, TPlotPopupKind::Installation);
  plotFlag(chkSonarBellFormEnable, TPlotPopupKind::SonarBell);
  plotFlag(chkTargetSectorEnable, TPlotPopupKind::TargetSector);
  // Each marker box covers a pair of markers: Marker1 is A and B, Marker4 is G and H.
  plotFlag(chkMarker1FormEnable, TPlotPopupKind::MarkersAB);
  plotFlag(chkMarker2FormEnable, TPlotPopupKind::MarkersCD);
  plotFlag(chkMarker3FormEnable, TPlotPopupKind::MarkersEF);
  plotFlag(chkMarker4FormEnable, TPlotPopupKind::MarkersGH);
  flags_.push_back(
      {chkIsGlobalCompass, [w] { return w->SubCompassIsGlobal(); }, [w](bool on) { w->SetSubCompassIsGlobal(on); }});
  flags_.push_back({chkIsGlobalCTD, [w] { return w->CTDIsGlobal(); }, [w](bool on) { w->SetCTDIsGlobal(on); }});
  flags_.push_back(
      {chkIsGlobalAttitude, [w] { return w->AttitudeIsGlobal(); }, [w](bool on) { w->SetAttitudeIsGlobal(on); }});
  flags_.push_back(
      {chkIsGlobalAltitude, [w] { return w->AltitudeIsGlobal(); }, [w](bool on) { w->SetAltitudeIsGlobal(on); }});
  flags_.push_back({chkAttitudeDepthOffset, [w] { return w->ZephAttSenApplyOfs(); },
                    [w](bool on) { w->SetZephAttSenApplyOfs(on); }});
}

// The boxes get their flags first and are enabled or disabled afterwards, so that even a disabled
// box holds the true flag when "Ok" writes it back.
void TfrmPopupSonarAppSetup::Loaded() {
  TfrmPopup::Loaded();
  if (!form_) return;
  for (const TFlag &f : flags_) f.Box->setChecked(f.Get());
  const TConGlobals *g = CurrentGlobals;
  // Without globals or service mode the whole menu group is disabled. Qt then keeps its boxes
  // disabled whatever ApplyHeadKind sets on them.
  gbMenu->setEnabled(g && g->ServiceMode());
  ApplyHeadKind();
}

// Needs form_, which Loaded has tested. A multibeam head disables the listed boxes but leaves
// others, such as Cursor, Display, Setup, Overlay and the markers, as the group has them: in
// service mode Filter is greyed while Marker1 can still be clicked.
void TfrmPopupSonarAppSetup::ApplyHeadKind() {
  const bool multibeam = form_->SonPlotter()->Multibeam();
  for (QCheckBox *box :
       {chkAcoZoomFormEnable, chkZoomEnable, chkfZoomFormEnable, chkShipFormEnable, chkShipSetupFormEnable,
        chkPositionFormEnable, chkFilterFormEnable, chkConfigFormEnable, chkFrequencyFormEnable,
        chkInterpolateFormEnable, chkSonarBellFormEnable, chkTargetSectorEnable, chkIsGlobalCompass, chkIsGlobalCTD,
        chkIsGlobalAttitude, chkIsGlobalAltitude})
    box->setEnabled(!multibeam);
  gbAuxData->setEnabled(!multibeam);
  chkInstallationFormEnable->setEnabled(true);
  chkCompassFormEnable->setEnabled(true);
  // The two kinds of head swap controls: the depth offset and its "Zero" button show for other
  // heads, the manual speed-of-sound box for multibeam ones. A hidden box keeps its flag and is
  // still written by "Ok".
  chkAttitudeDepthOffset->setVisible(!multibeam);
  but_ZeroZephAttSenDepth->setVisible(!multibeam);
  chkUpdateManualVOS->setVisible(multibeam);
}

void TfrmPopupSonarAppSetup::OkButtonClick() {
  // Every box is written back, disabled ones too (they still hold the
  // flag they were given).
  if (form_)
    for (const TFlag &f : flags_)
      if (f.Set) f.Set(f.Box->isChecked());
  // The popup closes even if the sonar window has gone and nothing could be written.
  Release();
}

// Zeroing also switches the offset on. setChecked raises no clicked signal, so the flag has to be
// written here as well as shown, and it goes to the window before the zeroing is asked for. Both
// happen at once, without waiting for "Ok".
void TfrmPopupSonarAppSetup::ZeroClick() {
  chkAttitudeDepthOffset->setChecked(true);
  if (!form_) return;
  form_->SetZephAttSenApplyOfs(true);
  form_->ZeroZephAttSenDepth(true);
}
