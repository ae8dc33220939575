// The shared boxes for whole numbers: every key of a number is taken while
// typing, a finished number is handed on once (never keystroke by
// keystroke), and one beyond the limits is refused whole.
#include "core/widgets/IntEdit.h"

#include "IntBoxTyping.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <string>

using testing_support::TypeOver;

TEST(IntSpinEdit, HandsOnOnlyAFinishedNumberWithinItsLimits) {
  QWidget window;
  TIntSpinEdit *spin = NewIntSpin(&window, "spin", 5, 50, QStringLiteral("hint"));
  spin->setValue(10);
  window.show();
  EXPECT_EQ(spin->objectName(), "spin");
  EXPECT_EQ(spin->toolTip(), "hint");
  QSignalSpy changes(spin, &QSpinBox::valueChanged);
  struct Case {
    const char *keys;
    int value; // after Enter
  };
  // A number with a point is no whole number: refused whole, not 125 or 12.
  const Case cases[] = {{"60", 10}, {"-", 10},  {"-12", 10}, {"4", 10},  {"12.5", 10}, {"12", 12},
                        {"+", 12},  {".5", 12}, {"12.", 12}, {"45", 45}, {"1.0", 45}};
  QList<int> handedOn;
  for (const Case &c : cases) {
    TypeOver(spin, QString::fromLatin1(c.keys));
    EXPECT_EQ(spin->text(), c.keys) << "every key shows";
    EXPECT_EQ(changes.count(), handedOn.size()) << c.keys << ": nothing while typing";
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(spin->value(), c.value) << c.keys;
    EXPECT_EQ(spin->text(), QString::number(c.value)) << c.keys;
    if (handedOn.isEmpty() ? c.value != 10 : c.value != handedOn.back()) handedOn << c.value;
    ASSERT_EQ(changes.count(), handedOn.size()) << c.keys;
  }
  EXPECT_EQ(changes.takeFirst().at(0).toInt(), 12);
  EXPECT_EQ(changes.takeFirst().at(0).toInt(), 45);
}

TEST(IntEdit, PutsBackItsNumberWhenLeftWithoutOneWithinItsLimits) {
  QWidget window;
  auto *edit = new TIntEdit(0, 99, &window);
  auto *other = new QLineEdit(&window);
  other->move(0, 40);
  edit->setText("7");
  window.show();
  int value = -1;
  EXPECT_TRUE(edit->Value(value));
  EXPECT_EQ(value, 7);
  struct Case {
    const char *keys;
    bool byEnter;
    const char *after;
  };
  const Case cases[] = {{"-5", true, "7"},  {"150", false, "7"}, {"-", false, "7"},
                        {"", true, "7"},    {"12.5", true, "7"}, {"4.", false, "7"},
                        {"42", true, "42"}, {"-1", false, "42"}, {"5", false, "5"}};
  for (const Case &c : cases) {
    TypeOver(edit, QString::fromLatin1(c.keys));
    if (!*c.keys) QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), c.keys) << "every key shows";
    if (std::string(c.keys) != c.after) {
      EXPECT_FALSE(edit->Value(value)) << c.keys << " is no number it takes";
    }
    if (c.byEnter)
      QTest::keyClick(edit, Qt::Key_Return);
    else
      other->setFocus();
    EXPECT_EQ(edit->text(), c.after) << c.keys;
  }
  EXPECT_TRUE(edit->Value(value));
  EXPECT_EQ(value, 5);
  // What the program puts there is what a refusal comes back to.
  edit->setText("33");
  TypeOver(edit, "-3");
  other->setFocus();
  EXPECT_EQ(edit->text(), "33");
}
