/*
 * Restarts a countdown with each written value and greys the text once it has run out.
 */
#include "shell/ValuePanel.h"

TValuePanel::TValuePanel(QWidget *parent, const QString &text) : TPanel(parent) {
  SetText(text);
  setMinimumSize(60, 20);
}

void TValuePanel::ShowValue(const QString &text) {
  SetTextColour(FreshColour());
  SetText(text);
  countdown_ = kFresh;
}

// After ShowValue, three ticks take the countdown from 3 to 0 and the fourth greys the text.
void TValuePanel::Age() {
  if (countdown_ <= 0)
    SetTextColour(StaleColour());
  else
    --countdown_;
}
