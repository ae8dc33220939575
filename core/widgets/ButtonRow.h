#pragma once
// The row of buttons a dialog ends with, pushed to the right.

#include <QHBoxLayout>
#include <QWidget>

#include <initializer_list>

inline QHBoxLayout *ButtonRow(std::initializer_list<QWidget *> buttons) {
  auto *row = new QHBoxLayout;
  row->addStretch(1);
  for (QWidget *b : buttons) row->addWidget(b);
  return row;
}
