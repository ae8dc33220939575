/*
 * Builds the popups' controls ready for use, so that a form gives name, hint, caption and limits
 * in one call. The popupctl builders make a child of the given parent and send it through Named;
 * TFileOpenEdit joins a read-only edit and a button into one control that reports a chosen file.
 */
#include "sonar/popups/PopupControls.h"

#include "core/widgets/IntEdit.h"
#include "core/widgets/Popup.h"
#include "platform/Prompt.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLayout>
#include <algorithm>

namespace popupctl {

namespace {

// Returns the control in its own type, so a builder can go on setting it up. A null hint leaves
// the tool tip untouched.
template <class W> W *Named(W *w, const char *name, const char *hint) {
  w->setObjectName(QString::fromUtf8(name));
  if (hint) w->setToolTip(QString::fromUtf8(hint));
  return w;
}

} // namespace

QLabel *Label(QWidget *parent, const char *name, const char *text) {
  return Named(new QLabel(QString::fromUtf8(text), parent), name, nullptr);
}

QCheckBox *Check(QWidget *parent, const char *name, const char *caption, const char *hint) {
  return Named(new QCheckBox(QString::fromUtf8(caption), parent), name, hint);
}

QSpinBox *Spin(QWidget *parent, const char *name, const char *hint, int lo, int hi) {
  // The type is spelled out so that the result is a plain QSpinBox, whatever type NewIntSpin
  // returns.
  return Named<QSpinBox>(NewIntSpin(parent, name, lo, hi), name, hint);
}

TFloatSpinEdit *FloatSpin(QWidget *parent, const char *name, const char *hint, double lo, double hi, double step) {
  auto *spin = Named(new TFloatSpinEdit(parent), name, hint);
  spin->SetLimits(lo, hi);
  spin->SetIncrement(step);
  spin->setAlignment(Qt::AlignRight);
  spin->setKeyboardTracking(false);
  return spin;
}

QComboBox *Combo(QWidget *parent, const char *name, const char *hint, std::initializer_list<const char *> items) {
  auto *combo = Named(new QComboBox(parent), name, hint);
  for (const char *item : items) combo->addItem(QString::fromUtf8(item));
  return combo;
}

QPushButton *Button(QWidget *parent, const char *name, const char *caption, const char *hint) {
  return Named(new QPushButton(QString::fromUtf8(caption), parent), name, hint);
}

TPanel *TextPanel(QWidget *parent, const char *name, const char *hint, const char *text) {
  auto *panel = Named(new TPanel(parent), name, hint);
  panel->SetCaption(QString::fromUtf8(text));
  // Measured from the font in force now: a font 16 pixels high gives at least 20.
  panel->setMinimumHeight(panel->fontMetrics().height() + 4);
  return panel;
}

// Call it once the layout holds its controls. Each direction is settled alone: a design of 300 by
// 200 with a layout minimum of 320 by 180 gives 320 by 200.
void FitClient(TfrmPopup *popup, QLayout *layout, int width, int height) {
  const QSize need = layout->minimumSize();
  popup->SetClientSize(std::max(width, need.width()), std::max(height, need.height()));
}

} // namespace popupctl

TFileOpenEdit::TFileOpenEdit(QWidget *parent, const char *name, const char *hint, const char *filter,
                             const char *defaultExtension)
    : QWidget(parent), filter_(QString::fromUtf8(filter)), defaultExtension_(QString::fromUtf8(defaultExtension)) {
  setObjectName(QString::fromUtf8(name));
  setToolTip(QString::fromUtf8(hint));
  Edit = new QLineEdit(this);
  // With typing shut out, a name gets in through the dialog or SetFileName.
  Edit->setReadOnly(true);
  Browse = new QToolButton(this);
  Browse->setText(QStringLiteral("..."));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  row->addWidget(Edit, 1);
  row->addWidget(Browse);
  connect(Browse, &QToolButton::clicked, this, [this] { BrowseClick(); });
}

void TFileOpenEdit::BrowseClick() {
  platform::FileRequest request;
  request.filter = filter_;
  request.defaultExtension = defaultExtension_;
  const QFileInfo current(FileName());
  if (!FileName().isEmpty()) {
    request.folder = current.absolutePath();
    request.fileName = current.fileName();
  }
  QString chosen;
  if (!platform::ChooseFile(request, chosen)) return;
  const QFileInfo file(chosen);
  // A cancelled dialog or a name that is no existing file leaves the shown name alone and fires
  // nothing. Choosing the same file again does fire Changed.
  if (!file.isFile()) return;
  SetFileName(file.absoluteFilePath());
  emit Changed();
}
