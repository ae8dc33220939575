// The shared boxes for decimal numbers: every key of a number shows while
// typing, a finished number is handed on once (never keystroke by
// keystroke), a negative one is taken as typed where the limits allow it,
// and one beyond the limits is refused whole by the boxes that refuse.
#include "core/widgets/FloatSpinEdit.h"

#include "DecimalBoxTyping.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <string>

using testing_support::TypeOver;

namespace {

// A window with the box and a second control that Tab moves to.
struct BoxWindow {
  QWidget window;
  QLineEdit *other = new QLineEdit(&window);
  explicit BoxWindow(QWidget *box) {
    box->setParent(&window);
    other->move(0, 40);
    window.show();
  }
};

} // namespace

TEST(FloatSpin, HandsOnOnlyAFinishedNumberWithinItsLimitsAndDecimals) {
  TFloatSpinEdit *spin = NewFloatSpin(nullptr, "spin", 0.15, 1.0, 0.01, 3, QStringLiteral("hint"));
  BoxWindow w(spin);
  spin->setValue(0.275);
  EXPECT_EQ(spin->objectName(), "spin");
  EXPECT_EQ(spin->toolTip(), "hint");
  QSignalSpy changes(spin, &QDoubleSpinBox::valueChanged);
  struct Case {
    const char *keys;
    double value; // after Enter
  };
  // "0.1234" has more decimals than the box holds: not the number typed.
  const Case cases[] = {{"-", 0.275},   {".", 0.275},      {"-0.5", 0.275}, {"-.", 0.275}, {"1.5", 0.275},
                        {"0.1", 0.275}, {"0.1234", 0.275}, {"0.25", 0.25},  {"1e", 0.25},  {"1", 1.0}};
  QList<double> handedOn;
  for (const Case &c : cases) {
    TypeOver(spin, QString::fromLatin1(c.keys));
    EXPECT_EQ(spin->text(), c.keys) << "every key shows";
    EXPECT_EQ(changes.count(), handedOn.size()) << c.keys << ": nothing while typing";
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(spin->value(), c.value) << c.keys;
    EXPECT_EQ(spin->text(), spin->textFromValue(c.value)) << c.keys << ": the box shows what it holds";
    if (c.value != (handedOn.isEmpty() ? 0.275 : handedOn.back())) handedOn << c.value;
    ASSERT_EQ(changes.count(), handedOn.size()) << c.keys;
  }
  EXPECT_DOUBLE_EQ(changes.takeFirst().at(0).toDouble(), 0.25);
  EXPECT_DOUBLE_EQ(changes.takeFirst().at(0).toDouble(), 1.0);
}

TEST(FloatSpin, TakesANegativeNumberAsTypedWhereItsLimitsAllowOne) {
  TFloatSpinEdit *spin = NewFloatSpin(nullptr, "spin", -50, 50, 0.1, 2);
  BoxWindow w(spin);
  double handed = 7;
  QObject::connect(spin, &QDoubleSpinBox::valueChanged, [&](double v) { handed = v; });
  testing_support::CheckDecimalBox({"-50..50",
                                    -50,
                                    50,
                                    12.25,
                                    7,
                                    {testing_support::TFinish::Enter, testing_support::TFinish::Tab},
                                    [&](const auto &type, testing_support::TFinish) {
                                      spin->setValue(7);
                                      handed = 7;
                                      type(spin);
                                      return handed;
                                    }});
}

TEST(FloatSpinEdit, AsMadeRefusesANumberBeyondItsLimitsWhole) {
  // A box made plainly, as most popups make theirs, holds the one rule:
  // the form never sees a number beyond the limits, and the box shows the
  // value in force again.
  auto *spin = new TFloatSpinEdit;
  spin->SetLimits(-10, 10);
  spin->setDecimals(2);
  BoxWindow w(spin);
  double handed = 1;
  QObject::connect(spin, &QDoubleSpinBox::valueChanged, [&](double v) { handed = v; });
  testing_support::CheckDecimalBox({"-10..10",
                                    -10,
                                    10,
                                    2.5,
                                    1,
                                    {testing_support::TFinish::Enter, testing_support::TFinish::Tab},
                                    [&](const auto &type, testing_support::TFinish) {
                                      spin->setValue(1);
                                      handed = 1;
                                      type(spin);
                                      EXPECT_EQ(spin->text(), spin->textFromValue(handed)) << "the value in force";
                                      return handed;
                                    }});
}

TEST(FloatSpinEdit, WithoutItsOwnCheckHandsOnEveryFinishedNumberForTheFormToJudge) {
  // A configuration dialog's edit: any number is handed on, once finished;
  // the dialog checks InLimits when OK is clicked and names the field.
  auto *spin = new TFloatSpinEdit;
  spin->SetLimits(0, 2);
  spin->SetRefusesBeyondLimits(false);
  BoxWindow w(spin);
  spin->setValue(1);
  QSignalSpy changes(spin, &QDoubleSpinBox::valueChanged);
  TypeOver(spin, "-0.5");
  EXPECT_EQ(changes.count(), 0) << "not -0 on the way";
  QTest::keyClick(spin, Qt::Key_Tab);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_DOUBLE_EQ(changes.takeFirst().at(0).toDouble(), -0.5);
  EXPECT_FALSE(spin->InLimits(spin->value()));
  TypeOver(spin, "15");
  EXPECT_EQ(changes.count(), 0) << "not 1 on the way";
  QTest::keyClick(spin, Qt::Key_Return);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_DOUBLE_EQ(changes.takeFirst().at(0).toDouble(), 15);
  // A sign alone is no number: the box shows what it held.
  TypeOver(spin, "-");
  QTest::keyClick(spin, Qt::Key_Return);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(spin->text(), "15");
  // A box of whole numbers takes no fraction, not even rounded.
  spin->setDecimals(0);
  TypeOver(spin, "12.5");
  EXPECT_EQ(spin->text(), "12.5");
  QTest::keyClick(spin, Qt::Key_Return);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(spin->text(), "15");
}

TEST(FloatEdit, PutsBackItsNumberWhenLeftWithoutOneWithinItsLimits) {
  auto *edit = new TFloatEdit(0, TFloatEdit::kNoLimit);
  BoxWindow w(edit);
  edit->setText("7.5");
  double value = -1;
  EXPECT_TRUE(edit->Value(value));
  EXPECT_DOUBLE_EQ(value, 7.5);
  struct Case {
    const char *keys;
    bool byEnter;
    const char *after;
  };
  const Case cases[] = {{"-5", true, "7.5"},   {"-0.5", false, "7.5"}, {"-", false, "7.5"},  {".", true, "7.5"},
                        {"-0", true, "7.5"},   {"", true, "7.5"},      {"1e", false, "7.5"}, {"0.25", true, "0.25"},
                        {"-1", false, "0.25"}, {"1e3", false, "1e3"},  {"12.", true, "12."}};
  for (const Case &c : cases) {
    TypeOver(edit, QString::fromLatin1(c.keys));
    if (!*c.keys) QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), c.keys) << "every key shows";
    EXPECT_EQ(edit->Typing(), std::string(c.keys) != c.after) << c.keys;
    if (std::string(c.keys) != c.after) {
      EXPECT_FALSE(edit->Value(value)) << c.keys << " is no number it takes";
    }
    if (c.byEnter)
      QTest::keyClick(edit, Qt::Key_Return);
    else
      w.other->setFocus();
    EXPECT_EQ(edit->text(), c.after) << c.keys;
  }
  EXPECT_TRUE(edit->Value(value));
  EXPECT_DOUBLE_EQ(value, 12);
  // Letters are no part of a number.
  TypeOver(edit, "x");
  EXPECT_EQ(edit->text(), "12.");
  // Limits that allow a negative number take it as typed.
  edit->SetLimits(-90, 90);
  TypeOver(edit, "-45.5");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(edit->Value(value));
  EXPECT_DOUBLE_EQ(value, -45.5);
  // What the program puts there is what a refusal comes back to.
  edit->setText("33");
  TypeOver(edit, "-93");
  edit->Finish();
  EXPECT_EQ(edit->text(), "33");
}
