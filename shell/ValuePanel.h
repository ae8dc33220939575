#pragma once
// TValuePanel: a panel that shows one live value and ages it. A written
// value shows in the window-text colour and stays fresh for three ticks of
// the shared timer; after that its text turns grey and stays on show, so
// the operator sees the last value and that it is old.

#include "core/widgets/Panel.h"

class TValuePanel : public TPanel {
  Q_OBJECT

public:
  static constexpr int kFresh = 3; // ticks a written value stays fresh
  static QColor FreshColour() { return QColor(0, 0, 0); }
  static QColor StaleColour() { return QColor(128, 128, 128); }

  explicit TValuePanel(QWidget *parent = nullptr, const QString &text = QString());

  // The value's text, fresh.
  void ShowValue(const QString &text);
  // One tick: grey at 0 or below, else one tick less.
  void Age();
  int Countdown() const { return countdown_; }
  bool Stale() const { return TextColour() == StaleColour(); }

private:
  int countdown_ = 0;
};
