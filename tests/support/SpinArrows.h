#pragma once
// A click on a spin box's up or down arrow, where the style draws it.

#include <QAbstractSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

namespace testing_support {

inline QRect SpinArrowRect(QAbstractSpinBox *spin, bool up) {
  QStyleOptionSpinBox opt;
  opt.initFrom(spin);
  opt.subControls = QStyle::SC_All;
  opt.buttonSymbols = spin->buttonSymbols();
  opt.frame = spin->hasFrame();
  opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
  return spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown,
                                       spin);
}

inline void ClickSpinArrow(QAbstractSpinBox *spin, bool up) {
  QTest::mouseClick(spin, Qt::LeftButton, {}, SpinArrowRect(spin, up).center());
}

} // namespace testing_support
