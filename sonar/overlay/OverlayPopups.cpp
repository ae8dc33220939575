// The overlay's pop-ups: "Compass Setup" for its insets and offsets, and
// the four marker-pair pop-ups over its own markers.
#include "core/widgets/FloatSpinEdit.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/popups/PopupSonarMarkers.h"
#include "sonar/popups/PopupSonarPlotterOverlaySetup.h"

namespace {

template <class T> TfrmPopup *OpenMarkers(TSonarPlotterOverlay *overlay, QWidget *parent, QPoint *pos) {
  // The local pointer carries the form's type to ShowPopup and goes away on return; the caller
  // keeps the returned form in its slot.
  QPointer<T> form;
  return TfrmPopup::ShowPopup(overlay, parent, pos, form);
}

} // namespace

void TSonarPlotterOverlay::ToggleSetupPopup() {
  // An open form is released and forgotten, so the call after that opens a new one.
  if (setupPopup_) {
    setupPopup_->Release();
    setupPopup_ = nullptr;
    return;
  }
  QPointer<TPopupSonarPlotterOverlaySetupForm> form;
  TfrmPopup::ShowPopup(this, parentWidget() ? parentWidget() : this, &SetupPopupPos, form);
  // Without a form there is nothing to connect, and setupPopup_ stays empty so that the next call
  // tries again.
  if (!form) return;
  form->OnOffsetChange = [this](TFloatSpinEdit *edit, int tag) { OffsetEditChanged(edit->value(), tag); };
  setupPopup_ = form.data();
}

void TSonarPlotterOverlay::OffsetEditChanged(double value, int tag) {
  // The tag says which offset the edit field holds. Unknown tags are ignored, and the setters
  // themselves drop a value that has not changed.
  switch (tag) {
  case 0:
    SetPitchOffset(value);
    break;
  case 1:
    SetRollOffset(value);
    break;
  case 2:
    SetHeadingOffset(value);
    break;
  case 3:
    SetTrueNorthOffset(value);
    break;
  default:
    break;
  }
}

void TSonarPlotterOverlay::SetMarkerPopupVisible(int pair, bool on) {
  if (pair < 0 || pair >= 4) return;
  heldMarkerPopups_[size_t(pair)] = false; // shown or closed now, held no longer
  QPointer<TfrmPopup> &slot = markerPopups_[size_t(pair)];
  if (!on) {
    if (slot) slot->Release();
    slot = nullptr;
    return;
  }
  // A pair that already has a form keeps it, so repeated calls open no second one. The slot is a
  // QPointer and reads null once its form is deleted, after which the pair can be opened again.
  if (slot) return;
  QWidget *parent = parentWidget() ? parentWidget() : this;
  QPoint *pos = &MarkerPopupPos[size_t(pair)];
  switch (pair) {
  case 0:
    slot = OpenMarkers<TfrmPopupSonarMarkersAB>(this, parent, pos);
    break;
  case 1:
    slot = OpenMarkers<TfrmPopupSonarMarkersCD>(this, parent, pos);
    break;
  case 2:
    slot = OpenMarkers<TfrmPopupSonarMarkersEF>(this, parent, pos);
    break;
  default:
    slot = OpenMarkers<TfrmPopupSonarMarkersGH>(this, parent, pos);
    break;
  }
}

bool TSonarPlotterOverlay::IsMarkerPopupVisible(int pair) const {
  const TfrmPopup *form = MarkerPopup(pair);
  // A form that exists but is hidden counts as not visible, which is what SaveOverlaySettings
  // stores.
  return form && form->isVisible();
}

TfrmPopup *TSonarPlotterOverlay::MarkerPopup(int pair) const {
  // A pair outside 0 to 3 gives null, the same answer as a pair without a form.
  return pair >= 0 && pair < 4 ? markerPopups_[size_t(pair)].data() : nullptr;
}

void TSonarPlotterOverlay::RefreshMarkerPopups() {
  // The cast gives null for an empty slot, which skips pairs that are not open.
  for (const QPointer<TfrmPopup> &form : markerPopups_)
    if (auto *markers = qobject_cast<TfrmPopupSonarMarkers *>(form.data())) markers->UpdateReadouts();
  if (!plot_) return;
  // The plot has marker pop-ups of its own, and those that report overlay mode are refreshed along
  // with the overlay's.
  for (TPlotPopupKind kind :
       {TPlotPopupKind::MarkersAB, TPlotPopupKind::MarkersCD, TPlotPopupKind::MarkersEF, TPlotPopupKind::MarkersGH})
    if (auto *markers = qobject_cast<TfrmPopupSonarMarkers *>(plot_->Popups().Form(kind)))
      if (markers->OverlayMode()) markers->UpdateReadouts();
}
