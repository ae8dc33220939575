/*
 * Maps each popup kind to its form class and opens that form through the shared
 * TfrmPopup::ShowPopup; a new kind needs its own case here.
 */
#include "sonar/popups/SonarPopupFactory.h"

#include "sonar/node/ConSonar.h"
#include "sonar/popups/PopupSonarCompass.h"
#include "sonar/popups/PopupSonarConfig.h"
#include "sonar/popups/PopupSonarFrequency.h"
#include "sonar/popups/PopupSonarSetup.h"
#include "sonar/popups/PopupTalmiraSetup.h"

namespace {

// The form type reaches ShowPopup through the type of the pointer. That pointer is local and null
// at the start of each call, so no earlier popup is passed in.
template <class T> TfrmPopup *Open(TConSonar &node, QWidget *owner, QPoint *pos) {
  QPointer<T> form;
  return TfrmPopup::ShowPopup(&node, owner, pos, form);
}

} // namespace

TfrmPopup *MakeSonarPopup(TSonarPopupKind kind, TConSonar &node, QWidget *owner, QPoint *pos) {
  switch (kind) {
  case TSonarPopupKind::Setup:
    return Open<TfrmPopupSonarSetup>(node, owner, pos);
  case TSonarPopupKind::TalmiraSetup:
    return Open<TfrmPopupTalmiraSetup>(node, owner, pos);
  case TSonarPopupKind::SBPSetup:
    return Open<TfrmPopupSonarSBPSetup>(node, owner, pos);
  case TSonarPopupKind::Config:
    return Open<TfrmPopupSonarConfig>(node, owner, pos);
  case TSonarPopupKind::Frequency:
    return Open<TfrmPopupSonarFrequency>(node, owner, pos);
  case TSonarPopupKind::Compass:
    return Open<TfrmPopupSonarCompass>(node, owner, pos);
  default:
    return nullptr;
  }
}
