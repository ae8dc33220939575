/*
 * Binds a popup's controls to one head node: Loaded and SetHead both end in BindControls, which
 * walks the bindings below the client.
 */
#include "sonar/popups/PopupHead.h"

#include "heads/controls/HeadControls.h"

TfrmPopupHead::TfrmPopupHead(QWidget *owner, QObject *data, TConHead *head) : TfrmPopup(owner, data), head_(head) {}

void TfrmPopupHead::SetHead(TConHead *node) {
  head_ = node;
  BindControls();
}

void TfrmPopupHead::Loaded() {
  TfrmPopup::Loaded();
  BindControls();
}

void TfrmPopupHead::BindControls() {
  // A binding shows the node's value when bound: that is no edit.
  const bool enabled = ChangesEnabled();
  SetChangesEnabled(false);
  for (TDispProp *disp : Client()->findChildren<TDispProp *>())
    if (qobject_cast<TSonIntDispProp *>(disp) || qobject_cast<TSonBooDispProp *>(disp) ||
        qobject_cast<TSonBitDispProp *>(disp))
      disp->SetControl(head_);
  // Puts back the earlier state instead of plain true, as changes may already have been off.
  SetChangesEnabled(enabled);
}
