#pragma once
// TfrmPopupSonarZoom: the "Zoom Setup" popup of a sonar plot: the size of
// the plot's zoom in percent of the plot and its magnification. Both go
// straight to the plot, which keeps them within its own limits and lays the
// zoom out again. On opening it hands the plot the values it shows, so a
// multibeam plot's factor beyond what its edit offers comes back limited.

#include "core/widgets/Popup.h"

#include <QPointer>

class QPushButton;
class QSpinBox;
class TSonPlot;

class TfrmPopupSonarZoom : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupSonarZoom(QWidget *owner, QObject *data);

  QSpinBox *seZoomSize, *seZoomFactor;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  void seZoomSizeChange(int percent);
  void seZoomFactorChange(int factor);

  QPointer<TSonPlot> plot_;
};
