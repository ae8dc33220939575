/*
 * A form that can be found from another object in its object tree.
 */
#include "sonar/window/AcoZoomDockForm.h"

TbaAcoZoomDockForm::TbaAcoZoomDockForm(const TAppFormArgs &args) : TBasicAppForm(args) {
  setObjectName(QStringLiteral("baAcoZoomDockForm"));
  setAutoFillBackground(true);
}

TbaAcoZoomDockForm::~TbaAcoZoomDockForm() = default;

// Climbs to the topmost parent and searches all levels below it; the root itself is not
// considered.
TbaAcoZoomDockForm *TbaAcoZoomDockForm::LastOpen(const QObject *from) {
  if (!from) return nullptr;
  const QObject *root = from;
  while (root->parent()) root = root->parent();
  const auto found = root->findChildren<TbaAcoZoomDockForm *>();
  return found.isEmpty() ? nullptr : found.last();
}
