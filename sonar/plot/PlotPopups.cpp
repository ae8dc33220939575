/*
 * Keeps the pop-up forms of one plot in slots indexed by kind, and moves their places, menu offers
 * and visibility to and from the settings. Every opening goes through Show, which asks Factory for
 * a form and holds it in a QPointer, so a form destroyed elsewhere leaves its slot null.
 * ReadSettings must run before ReadVisibility, because Show hands each new form the stored place.
 * WriteSettings takes visibility from the forms themselves, so it has to run before FreeAll, or
 * all are saved as closed.
 */
#include "sonar/plot/PlotPopups.h"

#include "sonar/plot/SonPlot.h"

namespace {

// Indexed by the numeric value of TPlotPopupKind, so the rows must stay in the order of the enum,
// and a new kind needs its row at the same position and a higher kPlotPopupKinds.
constexpr std::array<TPlotPopupInfo, kPlotPopupKinds> kPopups{{
    {"Acoustic Zoom", "AcoZoomFormPosn", "AcoZoomFormEnable", "AcoZoomFormVisible", true},
    {"Zoom Setup", "ZoomFormPosn", "ZoomFormEnable", "ZoomFormVisible", true},
    {"Cursor", "CursorFormPosn", "CursorFormEnable", "CursorFormVisible", true},
    {"Markers A-B", "MarkerFormPosn", "MarkerFormEnable", "MarkerFormVisible", true},
    {"Markers C-D", "MarkerFormPosn2", "MarkerFormEnable2", "MarkerFormVisible2", true},
    {"Markers E-F", "MarkerFormPosn3", "MarkerFormEnable3", "MarkerFormVisible3", true},
    {"Markers G-H", "MarkerFormPosn4", "MarkerFormEnable4", "MarkerFormVisible4", true},
    {"Ship", "ShipFormPosn", "ShipFormEnable", "ShipFormVisible", true},
    {"Ship Setup", "ShipSetupFormPosn", "ShipSetupFormEnable", "ShipSetupFormVisible", true},
    {"Position", "PositionFormPosn", "PositionFormEnable", "PositionFormVisible", true},
    {"Display", "DisplayFormPosn", "DisplayFormEnable", "DisplayFormVisible", true},
    {"Overlay", "OverlayFormPosn", "OverlayFormEnable", "OverlayFormVisible", true},
    {"Display", "AcoZoomDisplayFormPosn", "AcoZoomDisplayFormEnable", "AcoZoomDisplayFormVisible", true},
    {"Velocity Of Sound", "SonarVelocityFormPosn", "SonarVelocityFormEnable", "SonarVelocityFormVisible", false},
    {"Installation", "SonarInstallationFormPosn", "SonarInstallationFormEnable", "SonarInstallationFormVisible",
     false},
    {"SonarBell", "SonarBellFormPosn", "SonarBellFormEnable", "SonarBellFormVisible", false},
    {"Target Sector", "TargetSectorFormPosn", "TargetSectorFormEnable", "TargetSectorFormVisible", false},
}};

} // namespace

const TPlotPopupInfo &PlotPopupInfo(TPlotPopupKind kind) { return kPopups[size_t(kind)]; }

TPlotPopups::~TPlotPopups() { FreeAll(); }

void TPlotPopups::FreeAll() {
  // Deleting a form nulls its QPointer, so when the destructor calls this again after the plot has
  // done so, it finds empty slots.
  for (auto &f : forms_)
    if (f) delete f.data();
}

TfrmPopup *TPlotPopups::Form(TPlotPopupKind kind) const { return forms_[size_t(SlotOf(kind))]; }

bool TPlotPopups::Visible(TPlotPopupKind kind) const {
  // Shown, whether or not the window holding the plot is on the screen.
  const TfrmPopup *f = Form(kind);
  // A form that was hidden and released but is still waiting to be deleted counts as closed,
  // though its slot is not yet null.
  return f && !f->isHidden();
}

void TPlotPopups::Show(TPlotPopupKind kind, bool show) {
  QPointer<TfrmPopup> &form = forms_[size_t(SlotOf(kind))];
  if (!show) {
    // Closed at once (what the plot saves and tells from now on sees it
    // closed), freed from the event loop.
    if (form) {
      form->hide();
      form->Release();
    }
    return;
  }
  if (form || !Factory) return; // the shared Display slot is taken, or no maker
  QWidget *owner = &plot_;
  if (kind == TPlotPopupKind::AcoZoomDisplay && AcoZoomParent) owner = AcoZoomParent;
  if (kind == TPlotPopupKind::AcoZoom) owner = plot_.ZoomOwner();
  // The form gets a pointer into Pos, so this object must outlive it. The index is the kind and
  // not the slot: the two Display pop-ups share a form slot, yet each keeps its own place.
  form = Factory(kind, plot_, owner, &Pos[size_t(kind)]);
  // The zoom window waits hidden until it is held here: what it tells the
  // plot's owner while it opens finds it open.
  if (kind == TPlotPopupKind::AcoZoom && form) form->show();
}

void TPlotPopups::ReadSettings(TRegistryCtrl &reg, const std::string &section) {
  for (int k = 0; k < kPlotPopupKinds; ++k) {
    const TPlotPopupInfo &info = kPopups[size_t(k)];
    if (TPlotPopupKind(k) == TPlotPopupKind::AcoZoom) {
      // The acoustic zoom window stores a whole rectangle under its place value, since its size is
      // kept too; its entry in Pos is not read.
      AcoZoomBounds = reg.ReadRect(section, info.PosValue, TRect{0, 0, 10, 10});
    } else {
      const TPoint p = reg.ReadPoint(section, info.PosValue, TPoint{0, 0});
      Pos[size_t(k)] = QPoint(p.X, p.Y);
    }
    Enable[size_t(k)] = reg.ReadBool(section, info.EnableValue, info.EnableDefault);
  }
  ZoomEnable = reg.ReadBool(section, "ZoomEnable", true);
}

void TPlotPopups::WriteSettings(TRegistryCtrl &reg, const std::string &section) {
  for (int k = 0; k < kPlotPopupKinds; ++k) {
    const TPlotPopupInfo &info = kPopups[size_t(k)];
    if (TPlotPopupKind(k) == TPlotPopupKind::AcoZoom) {
      reg.WriteRect(section, info.PosValue, AcoZoomBounds);
    } else {
      reg.WritePoint(section, info.PosValue, TPoint{Pos[size_t(k)].x(), Pos[size_t(k)].y()});
    }
    reg.WriteBool(section, info.EnableValue, Enable[size_t(k)]);
    reg.WriteBool(section, info.VisibleValue, Visible(TPlotPopupKind(k)));
  }
  reg.WriteBool(section, "ZoomEnable", ZoomEnable);
}

void TPlotPopups::ReadVisibility(TRegistryCtrl &reg, const std::string &section) {
  // With both Display values true, kind 10 (Display) comes first and takes the shared slot; kind
  // 12 (AcoZoomDisplay) then finds it occupied and Show returns.
  for (int k = 0; k < kPlotPopupKinds; ++k)
    if (reg.ReadBool(section, kPopups[size_t(k)].VisibleValue, false)) Show(TPlotPopupKind(k), true);
}
