/*
 * Builds a row of tool buttons from a list of key records; a click moves the focus, then hands the
 * key's code to the form.
 */
#include "appform/YerkKeyPanel.h"

#include "appform/BasicAppForm.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>

QWidget *MakeYerkKeyPanel(TBasicAppForm *form, QWidget *parent, const QString &name,
                          std::initializer_list<TYerkKey> keys, QWidget *focusTo) {
  auto *panel = new QWidget(parent);
  panel->setObjectName(name);
  auto *row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  for (const TYerkKey &key : keys) {
    auto *b = new QToolButton(panel);
    b->setObjectName(QString::fromLatin1(key.Name));
    b->setText(QString::fromUtf8(key.Caption));
    if (*key.Hint) b->setToolTip(QString::fromUtf8(key.Hint));
    // With the form as context, the connection ends when the form is destroyed; QPointer covers a
    // focus widget that goes earlier.
    QObject::connect(b, &QToolButton::clicked, form, [form, focus = QPointer<QWidget>(focusTo), code = key.Code] {
      if (focus && focus->isVisible()) focus->setFocus();
      form->HandleControlKey(code, 0);
    });
    row->addWidget(b);
  }
  return panel;
}
