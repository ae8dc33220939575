// The main window's utility popups: GPS, sub and ship compass, auxiliary
// device and navigation centre, each opened inside the main window at the
// position it was last left at, and closed again by the same command.

#include "shell/DrosnaMainForm.h"

#include "shell/AuxDeviceForm.h"
#include "shell/CompassForm.h"
#include "shell/GPSForm.h"
#include "shell/NavCentreConfigForm.h"

#include <QEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <functional>

namespace {

template <class T> TfrmPopup *OpenPopup(QWidget *owner, QPoint *pos) {
  QPointer<T> form;
  return TfrmPopup::ShowPopup<T>(nullptr, owner, pos, form);
}

// Tells when a window is closed (its own close button), before it goes.
class TCloseWatch : public QObject {
public:
  TCloseWatch(QWidget *window, std::function<void()> closed) : QObject(window), closed_(std::move(closed)) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Close) closed_();
    return false;
  }

private:
  std::function<void()> closed_;
};

} // namespace

TfrmPopup *TDrosnaMainForm::UtilityWindow(TUtilityWindow w) const { return utilityWindows_[size_t(w)].data(); }

bool TDrosnaMainForm::UtilityWindowShowing(TUtilityWindow w) const {
  const TfrmPopup *form = UtilityWindow(w);
  return form && !form->isHidden();
}

void TDrosnaMainForm::ShowUtilityWindow(TUtilityWindow w, bool show) {
  QPointer<TfrmPopup> &form = utilityWindows_[size_t(w)];
  if (!show) {
    TfrmPopup::Dismiss(form);
    return;
  }
  if (UtilityWindowShowing(w)) return;
  QPoint *pos = &utilityPositions_[size_t(w)];
  switch (w) {
  case uwGPS: form = OpenPopup<TfrmGPS>(this, pos); break;
  case uwSubCompass:
  case uwCompass:
    if (auto *compass = static_cast<TfrmCompass *>(OpenPopup<TfrmCompass>(this, pos))) {
      compass->SetCompassKind(w == uwCompass);
      form = compass;
    }
    break;
  case uwAuxDevice: form = OpenPopup<TfrmAuxDevice>(this, pos); break;
  case uwNavCentre: form = OpenPopup<TfrmPopupNavCentreConfig>(this, pos); break;
  }
  if (!form) return;
  PlacePanel(form);
  // Closed by the operator: kept closed when the application opens again.
  new TCloseWatch(form, [this, w, panel = form.data()] {
    if (UtilityWindow(w) == panel) StoreUtilityWindowShown(w, false);
  });
}

void TDrosnaMainForm::PlacePanel(TfrmPopup *panel) {
  // A drag makes the panel's place the operator's own.
  panel->OnDragged = [this](TfrmPopup *p) {
    if (p->PosRef()) operatorPlaces_.insert(p->PosRef(), p->pos());
  };
  // Over the application's windows, never over the menus, the tool bar or
  // the status bar, and beside the other panels; clear of the windows' tool
  // bars, as their own popups are, unless the operator put it there. The
  // docking site is the one of the main window's present size: after an
  // enlargement the panel may go anywhere in the new one.
  const QRect site = DockingSite();
  QPoint *place = panel->PosRef();
  const auto kept = place ? operatorPlaces_.constFind(place) : operatorPlaces_.constEnd();
  if (kept == operatorPlaces_.constEnd()) {
    if (place) programPlaces_.insert(place);
    panel->KeepWithin(site, true);
  } else {
    // The operator's place: the panel goes back to it as far as the site
    // allows. A smaller main window (another application's) moves the
    // panel into it, but the place stays the operator's, to come back to
    // once there is room again and to be stored.
    const QPoint operators = *kept;
    panel->KeepWithin(site, false);
    panel->move(operators);
    panel->KeepWithin(site, false);
    *place = operators;
  }
  panel->raise();
}

bool TDrosnaMainForm::PlacedByOperator(const TfrmPopup *panel) const {
  return panel && panel->PosRef() && operatorPlaces_.contains(panel->PosRef());
}

QRect TDrosnaMainForm::DockingSite() const {
  const int top = menuBar()->isVisible() ? menuBar()->geometry().bottom() + 1 : 0;
  const bool toolLeft = toolBar_->isVisible() && toolBarArea(toolBar_) == Qt::LeftToolBarArea;
  const int left = toolLeft ? toolBar_->geometry().right() + 1 : 0;
  const int bottom = statusBar()->isVisible() ? statusBar()->geometry().top() - 1 : height() - 1;
  return QRect(QPoint(left, top), QPoint(width() - 1, bottom));
}

void TDrosnaMainForm::KeepPopupsOverApps() {
  auto keep = [](TDrosnaMainForm *main) {
    for (TfrmPopup *popup : main->findChildren<TfrmPopup *>(Qt::FindDirectChildrenOnly))
      if (!popup->isHidden()) main->PlacePanel(popup);
  };
  keep(this);
  QMetaObject::invokeMethod(this, [this, keep] { keep(this); }, Qt::QueuedConnection);
}

void TDrosnaMainForm::ToggleUtilityWindow(TUtilityWindow w) {
  ShowUtilityWindow(w, !UtilityWindowShowing(w));
  StoreUtilityWindowShown(w, UtilityWindowShowing(w));
}

void TDrosnaMainForm::SetCompassWindowHold(bool hold) {
  if (CompassWindowShowing()) static_cast<TfrmCompass *>(UtilityWindow(uwCompass))->SetHold(hold);
}
