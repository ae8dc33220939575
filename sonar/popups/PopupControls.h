#pragma once
// Building blocks of the sonar popups: controls made with the name, caption,
// hint and limits their form gives them, and the finishing step that gives
// a popup its designed client size (or what its layout needs).
//
// Spin edits hand a value on only when it lies within their own limits;
// integer edits are the shared integer box (core/widgets/IntEdit.h), real
// ones TFloatSpinEdit: a number typed beyond the limits is refused whole
// when finished and the box shows the value in force again. Both report a
// typed value once the operator finishes it (Enter, or leaving the edit),
// never keystroke by keystroke: "60" must not pass through as "6", nor
// command a head with it.

#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <initializer_list>

class QLayout;
class TfrmPopup;

namespace popupctl {

QLabel *Label(QWidget *parent, const char *name, const char *text);
QCheckBox *Check(QWidget *parent, const char *name, const char *caption, const char *hint = nullptr);
QSpinBox *Spin(QWidget *parent, const char *name, const char *hint, int lo, int hi);
// Right-aligned, stepping by step.
TFloatSpinEdit *FloatSpin(QWidget *parent, const char *name, const char *hint, double lo, double hi, double step = 0.1);
QComboBox *Combo(QWidget *parent, const char *name, const char *hint, std::initializer_list<const char *> items);
QPushButton *Button(QWidget *parent, const char *name, const char *caption, const char *hint = nullptr);
// A sunken text panel of status values (one text line tall).
TPanel *TextPanel(QWidget *parent, const char *name, const char *hint, const char *text = "");

// The value lies within the edit's limits, both included.
inline bool InLimits(const QSpinBox *spin, int value) { return value >= spin->minimum() && value <= spin->maximum(); }

// Sets the popup's client size to the designed one, or larger where the
// layout's minimum needs more.
void FitClient(TfrmPopup *popup, QLayout *layout, int width, int height);

} // namespace popupctl

// An edit that shows a file name with a browse button beside it; the file
// dialog takes only a file that exists, and its full name. Changed fires
// on each name chosen (SetFileName fires nothing).
class TFileOpenEdit : public QWidget {
  Q_OBJECT

public:
  TFileOpenEdit(QWidget *parent, const char *name, const char *hint, const char *filter, const char *defaultExtension);

  QString FileName() const { return Edit->text(); }
  void SetFileName(const QString &name) { Edit->setText(name); }

  QLineEdit *Edit;
  QToolButton *Browse;

signals:
  void Changed();

private:
  void BrowseClick();

  QString filter_, defaultExtension_;
};
