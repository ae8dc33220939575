#pragma once
// TfrmPopupHead: the base of the popups that edit a head node through its
// published values. Once the form is built, and whenever it is given
// another node, every head-bound display binding on it (the bindings of
// THeadBitCheckbox, THeadBooCheckbox, THeadSpinPanel and any other control
// holding a TSonIntDispProp, TSonBooDispProp or TSonBitDispProp) takes the
// node: from then on each control follows its value and writes through it.

#include "core/widgets/Popup.h"
#include "heads/node/ConHead.h"

#include <QPointer>

class TfrmPopupHead : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupHead(QWidget *owner, QObject *data, TConHead *head);

  TConHead *Head() const { return head_; }
  // Binds every head-bound control to node.
  void SetHead(TConHead *node);

protected:
  // Empties the spin edits, then binds the controls.
  void Loaded() override;

private:
  void BindControls();

  QPointer<TConHead> head_;
};
