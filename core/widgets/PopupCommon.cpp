/*
 * Connects the operator's edits in a popup's controls to the callbacks the popup supplies, and
 * writes values back to number edits. Each OnEdit handler asks ChangesEnabled before it calls
 * back, so a value written under TPopupFill changes the control without being applied. The popup
 * is the context object of the connections, so Qt drops them when it is destroyed.
 */
#include "core/widgets/PopupCommon.h"

#include <QPointer>
#include <memory>
#include <utility>

namespace popupedit {

void OnEdit(TfrmPopup *popup, TFloatSpinEdit *edit, std::function<void(double)> apply) {
  // An empty refused leaves the refusal to the edit itself.
  OnEdit(popup, edit, std::move(apply), nullptr);
}

void OnEdit(TfrmPopup *popup, TFloatSpinEdit *edit, std::function<void(double)> apply,
            std::function<void(double)> refused) {
  edit->setKeyboardTracking(false);
  // Without a form's answer the edit refuses a value beyond its limits
  // itself; with one, the form sees it.
  edit->SetRefusesBeyondLimits(!refused);
  // Shared, because the handler cannot change what it captured by value.
  auto shown = std::make_shared<double>(edit->value());
  QObject::connect(edit, &QDoubleSpinBox::valueChanged, popup,
                   [popup, edit, shown, apply = std::move(apply), refused = std::move(refused)](double value) {
                     // Recorded before the guard is asked, so filled values count too: with limits
                     // 0 to 10, a fill of 5 and then a typed 12 give before = 5.
                     const double before = std::exchange(*shown, value);
                     if (!popup->ChangesEnabled()) return;
                     if (edit->InLimits(value)) {
                       apply(value);
                     } else if (refused) {
                       refused(value);
                       // The edit never shows a value the form did not take.
                       if (edit->value() == value) {
                         // setValue emits valueChanged again; under the guard that nested call
                         // only records the old value.
                         TPopupFill fill(popup);
                         edit->setValue(before);
                       }
                     }
                   });
}

void OnEdit(TfrmPopup *popup, QSpinBox *edit, std::function<void(int)> apply) {
  edit->setKeyboardTracking(false);
  QObject::connect(edit, &QSpinBox::valueChanged, popup, [popup, edit, apply = std::move(apply)](int value) {
    if (popup->ChangesEnabled() && value >= edit->minimum() && value <= edit->maximum()) apply(value);
  });
}

void OnEdit(TfrmPopup *popup, QCheckBox *box, std::function<void(bool)> apply) {
  QObject::connect(box, &QCheckBox::clicked, popup, [popup, apply = std::move(apply)](bool checked) {
    if (popup->ChangesEnabled()) apply(checked);
  });
}

void OnEdit(TfrmPopup *popup, QComboBox *box, std::function<void(int)> apply) {
  // activated also comes when the current item is picked again, so apply can get an unchanged
  // index.
  QObject::connect(box, &QComboBox::activated, popup, [popup, apply = std::move(apply)](int index) {
    if (popup->ChangesEnabled()) apply(index);
  });
}

void Show(QDoubleSpinBox *edit, double value) {
  // A value skipped because of focus is not kept for later.
  if (!edit->hasFocus()) edit->setValue(value);
}

void Show(QSpinBox *edit, int value) {
  if (!edit->hasFocus()) edit->setValue(value);
}

QPushButton *CloseButton(TfrmPopup *popup, QWidget *parent) {
  auto *button = new QPushButton(QObject::tr("Close"), parent);
  button->setObjectName(QStringLiteral("btnOK"));
  QObject::connect(button, &QPushButton::clicked, popup, [popup] { popup->close(); });
  return button;
}

} // namespace popupedit
