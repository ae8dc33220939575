#pragma once
// TfrmPopupSidescanCursor: the "Cursor" popup of a sidescan waterfall. It
// shows the read-out under the mouse: the range across track in the plot's
// display unit (or as two-way time in milliseconds while the plot's scale
// shows time), the line's time, and, once the line has a position, the
// position's two texts on a second row.

#include "core/base/DateTime.h"
#include "core/widgets/Popup.h"

#include <QPointer>
#include <cstdint>
#include <string>

class QLabel;
class TSidePlot;
struct TSideCursorReadout;

class TfrmPopupSidescanCursor : public TfrmPopup {
  Q_OBJECT

public:
  static constexpr int kOneRowHeight = 23;
  static constexpr int kTwoRowHeight = 45;

  // data: the plot. While open the popup takes the plot's read-outs.
  TfrmPopupSidescanCursor(QWidget *owner, QObject *data);
  ~TfrmPopupSidescanCursor() override;

  void ShowReadout(const std::string &text1, const std::string &text2, uint8_t rangeUnit, double range, TDateTime time);
  // The range as panRange shows it: "%.3f" below 10, "%.2f" below 100,
  // else "%.1f", then the unit; in milliseconds of two-way time at vos
  // when asMsecs.
  static std::string RangeText(double range, uint8_t rangeUnit, bool asMsecs, double vos);

  QLabel *panRange, *panTime, *panPosX, *panPosY;

protected:
  void Loaded() override;

private:
  QPointer<TSidePlot> plot_;
};
