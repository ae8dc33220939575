/*
 * Edits the size and factor of a plot's zoom window. Loaded first narrows the ranges for a
 * multibeam plot, then reads the plot's values, then sends back what the edits show. Later edits
 * go to the plot through the same two change methods.
 */
#include "sonar/popups/PopupSonarZoom.h"

#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>

using namespace popupctl;

TfrmPopupSonarZoom::TfrmPopupSonarZoom(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSonPlot>(data)) {
  SetCaption(tr("Zoom Setup"));
  QWidget *c = Client();
  seZoomSize = Spin(c, "seZoomSize", "Size %", 5, 50);
  seZoomFactor = Spin(c, "seZoomFactor", "Zoom Factor", 1, 9);
  btnOK = Button(c, "btnOK", "Close");
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  grid->addWidget(new QLabel(QStringLiteral("Size"), c), 0, 0);
  grid->addWidget(seZoomSize, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("%"), c), 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Zoom"), c), 1, 0);
  grid->addWidget(seZoomFactor, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("x"), c), 1, 2);
  grid->setRowStretch(2, 1);
  grid->addWidget(btnOK, 3, 1, 1, 2, Qt::AlignRight);
  FitClient(this, grid, 130, 80);

  connect(seZoomSize, &QSpinBox::valueChanged, this, [this](int v) { seZoomSizeChange(v); });
  connect(seZoomFactor, &QSpinBox::valueChanged, this, [this](int v) { seZoomFactorChange(v); });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSonarZoom::Loaded() {
  // The multibeam limits are the edits' own from the start.
  if (plot_ && plot_->Multibeam()) {
    // Narrowing a range can move the current value and emit a change, which must not reach the
    // plot before its own values are read.
    SetChangesEnabled(false);
    seZoomSize->setRange(25, 40);
    seZoomFactor->setMaximum(4);
    SetChangesEnabled(true);
  }
  TfrmPopup::Loaded();
  if (!plot_) return;
  SetChangesEnabled(false);
  seZoomSize->setValue(plot_->ZoomSizePercent());
  seZoomFactor->setValue(plot_->ZoomFactor());
  // Must come before the two calls below, whose guard would otherwise drop them. They are made
  // directly because setValue emits nothing when the value stays the same.
  SetChangesEnabled(true);
  // Opening hands the plot what the edits show: a value the edits limited
  // (a multibeam plot's factor above 4) reaches the plot limited.
  seZoomSizeChange(seZoomSize->value());
  seZoomFactorChange(seZoomFactor->value());
}

void TfrmPopupSonarZoom::seZoomSizeChange(int percent) {
  if (ChangesEnabled() && plot_ && InLimits(seZoomSize, percent)) plot_->SetZoomSizePercent(percent);
}

// InLimits uses the edit's current range, so on a multibeam plot a factor above 4 is not passed
// on.
void TfrmPopupSonarZoom::seZoomFactorChange(int factor) {
  if (ChangesEnabled() && plot_ && InLimits(seZoomFactor, factor)) plot_->SetZoomFactor(factor);
}
