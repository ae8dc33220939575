/*
 * Fills eight line edits from the globals' text boxes when built and writes them back in Apply.
 * The OK button only accepts the dialog, so the caller has to call Apply afterwards; until then
 * edits and Clear All touch nothing but the widgets.
 */
#include "shell/TextBoxEditForm.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmTextBoxEdit::TfrmTextBoxEdit(TConGlobals &globals, QWidget *owner) : QDialog(owner), globals_(globals) {
  setWindowTitle(QStringLiteral("Edit Textboxes"));
  setObjectName(QStringLiteral("frmTextBoxEdit"));
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto *layout = new QVBoxLayout(this);
  for (int k = 1; k <= 8; ++k) {
    QLineEdit *e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("edTextbox%1").arg(k));
    // The limit is set before the text, so a longer stored text is cut to 25 characters here and
    // Apply would store it shortened.
    e->setMaxLength(kMaxLength);
    e->setText(FromCp1252(globals_.GetTextBox(k)));
    edTextbox[size_t(k - 1)] = e;
    layout->addWidget(e);
  }
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnClearAll = new QPushButton(QStringLiteral("Clear All"), this);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btnOk);
  buttons->addWidget(btnClearAll);
  layout->addLayout(buttons);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnClearAll, &QPushButton::clicked, this, [this] {
    for (QLineEdit *e : edTextbox) e->clear();
  });
}

void TfrmTextBoxEdit::Apply() {
  // Text boxes count from 1 and the array from 0, so box 8 comes from edTextbox[7].
  for (int k = 1; k <= 8; ++k) globals_.SetTextBox(k, ToCp1252(edTextbox[size_t(k - 1)]->text()));
}
