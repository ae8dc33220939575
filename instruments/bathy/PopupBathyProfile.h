#pragma once
// TfrmPopupBathyProfile ("Chart Profiles"): a resizable popup of the bathy
// node that charts one quantity of the water-column profile (depth,
// temperature, salinity, speed of sound, local or mean density) against
// pressure, follows the live profile, and shows the pressure and value
// under the mouse. Zero entries of the profile are no points.

#include "core/widgets/PopupResize.h"

#include <QPointer>
#include <array>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QValueAxis;
class TConBathy;

class TfrmPopupBathyProfile : public TfrmPopupResize {
  Q_OBJECT

public:
  static constexpr int kQuantities = 6;
  // The profile record each quantity shows.
  static constexpr int kQuantityRecord[kQuantities] = {7, 3, 4, 5, 0, 1};

  TfrmPopupBathyProfile(QWidget *owner, QObject *data);

  // Redraws the chart with a quantity from the whole store.
  void ShowQuantity(int quantity);
  // Appends a point unless its value is 0 or the point is there already.
  void AddPoint(double value, int index);
  // A live point of the window: redraws when it is of the quantity shown.
  void LivePoint(int quantity, double value, int index);
  void MarkNew();
  void MarkSaved();
  void MarkLoaded();
  void Reload();
  void ComboBoxChange();
  // The values under the mouse at a point of the chart view.
  void ShowCursorValues(const QPoint &at);

  int Quantity() const { return quantity_; }
  int PointCount() const;
  bool Highlighted() const { return highlighted_; }

  QLabel *Label1, *panDisplay1, *panDisplay2;
  QComboBox *ComboBox;
  QChartView *chartBathyProfiles;
  QChart *Chart;
  QLineSeries *LineSeries3;
  QValueAxis *AxisBottom, *AxisLeft;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Marked(const char *what);
  void FitAxes();

  QPointer<TConBathy> node_;
  int quantity_ = 0;
  bool highlighted_ = false;
  // The points of the series, by pressure index (NaN: none): a redraw
  // builds them in one pass and a duplicate is found at once.
  std::vector<double> shown_;
  QList<QPointF> points_;
};
