#pragma once
// Helpers of the configuration-dialog tests: records, answers to the file
// dialogs and to modal dialogs, the bytes a dialog changed, and the picture
// of a check box.

#include "TestSupport.h"
#include "WhenModal.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>

namespace cfg_test {

using Record = std::array<uint8_t, 250>;

// A record of made-up bytes (the same for a seed) with its board and head
// type and a length word of 250.
inline Record MadeUpRecord(uint32_t seed, uint8_t boardType, uint8_t headType = 0) {
  Record r{};
  std::mt19937 gen(seed);
  for (uint8_t &b : r) b = uint8_t(gen());
  r[4] = 250;
  r[5] = 0;
  r[6] = boardType;
  r[46] = headType;
  return r;
}

// The bytes that differ, as byte -> new value.
inline std::map<int, int> Changed(const Record &before, const Record &after) {
  std::map<int, int> out;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) out[int(i)] = after[i];
  return out;
}

// Shows the record in a dialog, acts as the operator, presses OK: the bytes
// that changed.
template <class Dialog>
std::map<int, int> ChangedByOk(Dialog &d, const Record &r, const std::function<void(Dialog &)> &act) {
  d.UserCfg = r;
  d.show();
  act(d);
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_EQ(d.ModalResult(), mrOk);
  return Changed(r, d.UserCfg);
}

// Shows the record in a dialog, acts as the operator, presses OK: the
// dialog must stay open with the record as it was; the refusal's text.
template <class Dialog> std::string RefusedByOk(Dialog &d, const Record &r, const std::function<void(Dialog &)> &act) {
  testing_support::MessageRecorder boxes;
  d.UserCfg = r;
  d.show();
  act(d);
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_NE(d.ModalResult(), mrOk);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.UserCfg, r);
  return boxes.messages.empty() ? std::string() : boxes.messages.back().text.toStdString();
}

// One row of a dialog's table of bytes: what the operator does, and the
// bytes OK then writes (those the record already holds need not be listed).
template <class Dialog> struct ByteCase {
  const char *what;
  std::function<void(Dialog &)> act;
  std::map<int, int> bytes;
};

// A table row's bytes less those the record already holds with that value.
inline std::map<int, int> NewValues(const Record &r, std::map<int, int> bytes) {
  for (auto it = bytes.begin(); it != bytes.end();)
    it = r[size_t(it->first)] == it->second ? bytes.erase(it) : std::next(it);
  return bytes;
}

// Each row in a dialog of its own (of the head, if one is given) on the
// record: OK changes exactly the row's bytes.
template <class Dialog>
void EachWritesItsBytes(const Record &r, const std::vector<ByteCase<Dialog>> &cases, TConHead *head = nullptr) {
  for (const ByteCase<Dialog> &c : cases) {
    Dialog d(head);
    EXPECT_EQ(ChangedByOk(d, r, c.act), NewValues(r, c.bytes)) << c.what;
  }
}

using testing_support::FileAnswers;

using testing_support::WhenModal;

// Clicks a check box or radio button on its indicator (a click elsewhere on
// a wide button may miss its text and indicator).
inline void ClickBox(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

// Whether the picture of a widget shows a check box's or radio button's
// indicator ticked: dark pixels (the tick or the dot) inside its frame.
inline bool LooksTicked(QWidget *top, QAbstractButton *button) {
  QStyleOptionButton opt;
  opt.initFrom(button);
  const bool radio = qobject_cast<QRadioButton *>(button) != nullptr;
  QRect r = button->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                            &opt, button);
  r = QRect(button->mapTo(top, r.topLeft()), r.size()).adjusted(3, 3, -3, -3);
  const QImage picture = top->grab().toImage();
  int dark = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
  return dark >= 4;
}

// Pictures of a dialog before and after a change: some pixels inside the
// widget differ and none outside it.
inline void OnlyItsPixelsChange(QWidget *dialog, QWidget *widget, const std::function<void()> &change) {
  const QImage before = dialog->grab().toImage();
  change();
  const QImage after = dialog->grab().toImage();
  ASSERT_EQ(before.size(), after.size());
  const QRect area(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
  int inside = 0, outside = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x)
      if (before.pixel(x, y) != after.pixel(x, y)) ++(area.contains(x, y) ? inside : outside);
  EXPECT_GT(inside, 0) << widget->objectName().toStdString();
  EXPECT_EQ(outside, 0) << widget->objectName().toStdString();
}

// What every dialog must do with a record: Cancel after an edit hands
// nothing back; a saved file holds the stored record (250 bytes) and a
// second dialog takes it back byte for byte ("Load Cfg" where it has one),
// but for the length word its loading sets (none: kept).
template <class Dialog>
void CancelAndFiles(const Record &r, const std::function<void(Dialog &)> &edit, std::optional<uint16_t> length) {
  Dialog d(nullptr);
  d.UserCfg = r;
  d.show();
  edit(d);
  QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  EXPECT_EQ(d.UserCfg, r);

  const QString file = QString::fromStdString(testing_support::TempDir() + "/dialog.UserBBCfg");
  Dialog s(nullptr);
  s.UserCfg = r;
  s.show();
  edit(s);
  ASSERT_TRUE(s.SaveCfgFile(file));
  const std::vector<uint8_t> bytes = testing_support::ReadBytes(file.toStdString());
  ASSERT_EQ(bytes.size(), 250u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), s.UserCfg.begin()));
  EXPECT_NE(s.UserCfg, r); // the edit is in the file

  FileAnswers answers;
  answers.names.push_back(file);
  Dialog t(nullptr);
  Record other = r;
  other[4] = 3; // a length word the file must not bring
  t.UserCfg = other;
  t.show();
  if constexpr (requires { t.btnLoadCfg; })
    QTest::mouseClick(t.btnLoadCfg, Qt::LeftButton);
  else
    EXPECT_TRUE(t.LoadCfgFile(file)); // a dialog without "Load Cfg"
  Record expected = s.UserCfg;
  expected[4] = length ? uint8_t(*length) : 3;
  expected[5] = length ? uint8_t(*length >> 8) : other[5];
  EXPECT_EQ(t.UserCfg, expected);
}

} // namespace cfg_test
