#pragma once
// Helpers of the configuration-dialog tests: records, answers to the file
// dialogs and to modal dialogs, the bytes a dialog changed, and the picture
// of a check box.

#include "TestSupport.h"
#include "heads/BasicUserCfgSetupForm.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <array>
#include <deque>
#include <map>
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

// Answers the file dialogs from a queue (an empty queue cancels) and keeps
// what was asked; the dialogs come back when it goes.
class FileAnswers {
public:
  FileAnswers()
      : old_(platform::SetFileHandler([this](const platform::FileRequest &r, QString &name) {
          requests.push_back(r);
          if (names.empty()) return false;
          name = names.front();
          names.pop_front();
          return true;
        })) {}
  ~FileAnswers() { platform::SetFileHandler(std::move(old_)); }
  FileAnswers(const FileAnswers &) = delete;
  FileAnswers &operator=(const FileAnswers &) = delete;

  std::deque<QString> names;
  std::vector<platform::FileRequest> requests;

private:
  platform::FileHandler old_;
};

// Acts on the modal dialog that the next call opens, once it runs; a
// dialog of another class, or none, is closed so that no test hangs.
template <class Dialog> void WhenModal(std::function<void(Dialog *)> act) {
  QTimer::singleShot(0, qApp, [act = std::move(act)] {
    QWidget *w = QApplication::activeModalWidget();
    if (auto *d = qobject_cast<Dialog *>(w))
      act(d);
    else if (auto *other = qobject_cast<QDialog *>(w))
      other->reject();
  });
}

// The centre of a check box's indicator in the picture of a widget that
// holds it: dark with a tick, the light box colour without.
inline QRgb IndicatorPixel(QWidget *top, QCheckBox *box) {
  QStyleOptionButton opt;
  opt.initFrom(box);
  const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
  const QPoint at = box->mapTo(top, r.center());
  return top->grab().toImage().pixel(at);
}
inline bool LooksTicked(QWidget *top, QCheckBox *box) { return qGray(IndicatorPixel(top, box)) < 128; }

} // namespace cfg_test
