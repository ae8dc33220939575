#pragma once
// TfrmPopupSidescanOffset: the "Offsets" popup of a sidescan head node: the
// altimeter's vertical offset, shown in metres (-10 to 50) and kept by the
// node in whole millimetres. A value beyond the limits is not taken.

#include "core/widgets/Popup.h"

#include <QPointer>
#include <cstdint>

class TConSidescan;
class TFloatSpinEdit;

class TfrmPopupSidescanOffset : public TfrmPopup {
  Q_OBJECT

public:
  static constexpr double kMinAltOffset = -10, kMaxAltOffset = 50; // metres

  // data: the sidescan node.
  TfrmPopupSidescanOffset(QWidget *owner, QObject *data);

  // Millimetres of an offset in metres, halves to the even neighbour.
  static int32_t Millimetres(double metres);

  TFloatSpinEdit *seAltOffset;

protected:
  void Loaded() override;

private:
  void seAltOffsetChange(double value);

  QPointer<TConSidescan> node_;
};
