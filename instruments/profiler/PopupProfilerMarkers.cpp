/*
 * Drops and clears the plot's markers A and B and shows their coordinates and the difference
 * between them. The plot's marker manager holds the state: a click changes it in sbMarkerClick,
 * and MarkersChanged reads it back into the six panels. A third marker, the line between the two,
 * has no button; MarkersChanged makes it visible exactly when both ends are.
 */
#include "instruments/profiler/PopupProfilerMarkers.h"

#include "core/base/Text.h"
#include "sonar/plot/MarkerManager.h"
#include "sonar/popups/PopupControls.h"
#include "sonar/popups/PopupSonarMarkers.h"

#include <QGridLayout>
#include <QToolButton>

using namespace popupctl;

namespace {

// Indices into the plot's marker manager. The line is a marker of its own: its centre goes with A
// and its size with B.
constexpr int kPrfMarkerA = 0, kPrfMarkerB = 1, kPrfMarkerLine = 2;
constexpr int kPrfMarkerButtonSide = 24;

QToolButton *PrfMarkerButton(QWidget *parent, const char *name, const char *hint) {
  auto *b = new QToolButton(parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setToolTip(QString::fromUtf8(hint));
  b->setCheckable(true);
  b->setFixedSize(kPrfMarkerButtonSide, kPrfMarkerButtonSide);
  const int side = kPrfMarkerButtonSide - 4;
  b->setIconSize(QSize(side, side));
  return b;
}

} // namespace

TfrmPopupProfilerMarkers::TfrmPopupProfilerMarkers(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TPrfPlot>(data)) {
  SetCaption(tr("Markers"));
  QWidget *c = Client();
  sbMarker1 = PrfMarkerButton(c, "sbMarker1", "Drop/Clear Marker A");
  sbMarker2 = PrfMarkerButton(c, "sbMarker2", "Drop/Clear Marker B");
  // The same 24 - 4 = 20 as the icon size in PrfMarkerButton, so the glyphs are drawn at the size
  // at which they are shown.
  const int side = kPrfMarkerButtonSide - 4;
  // The first pair's glyphs of the sonar plots: a cross, and a cross in a diamond.
  sbMarker1->setIcon(QPixmap::fromImage(MarkerGlyph(0, false, side, side)));
  sbMarker2->setIcon(QPixmap::fromImage(MarkerGlyph(0, true, side, side)));
  panMarker1Range = TextPanel(c, "panMarker1Range", "Range To A");
  panMarker1Bearing = TextPanel(c, "panMarker1Bearing", "BearingTo A");
  panMarker2Range = TextPanel(c, "panMarker2Range", "Range To B");
  panMarker2Bearing = TextPanel(c, "panMarker2Bearing", "Bearing To B");
  panDeltaRange = TextPanel(c, "panDeltaRange", "Range Form A To B");
  panDeltaBearing = TextPanel(c, "panDeltaBearing", "Bearing Form A To B");
  const int w = panMarker1Range->fontMetrics().horizontalAdvance(QStringLiteral("-00000.000")) + 10;
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(3, 3, 3, 3);
  grid->setSpacing(3);
  grid->addWidget(sbMarker1, 0, 0);
  grid->addWidget(panMarker1Range, 0, 1);
  grid->addWidget(panMarker1Bearing, 0, 2);
  grid->addWidget(sbMarker2, 1, 0);
  grid->addWidget(panMarker2Range, 1, 1);
  grid->addWidget(panMarker2Bearing, 1, 2);
  grid->addWidget(Label(c, "lblDelta", "Delta"), 2, 0);
  grid->addWidget(panDeltaRange, 2, 1);
  grid->addWidget(panDeltaBearing, 2, 2);
  for (TPanel *pan :
       {panMarker1Range, panMarker1Bearing, panMarker2Range, panMarker2Bearing, panDeltaRange, panDeltaBearing})
    pan->setMinimumWidth(w);
  FitClient(this, grid, 2 * w + 40, 80);
  // The clicked signal, unlike toggled, is not sent by setChecked, so Loaded can set the buttons
  // without dropping or clearing a marker.
  connect(sbMarker1, &QToolButton::clicked, this, [this](bool down) { sbMarkerClick(kPrfMarkerA, down); });
  connect(sbMarker2, &QToolButton::clicked, this, [this](bool down) { sbMarkerClick(kPrfMarkerB, down); });
}

void TfrmPopupProfilerMarkers::Loaded() {
  TfrmPopup::Loaded();
  if (plot_) {
    sbMarker1->setChecked(plot_->Markers().GetMarkerVisible(kPrfMarkerA));
    sbMarker2->setChecked(plot_->Markers().GetMarkerVisible(kPrfMarkerB));
  }
  MarkersChanged();
}

void TfrmPopupProfilerMarkers::sbMarkerClick(int marker, bool down) {
  if (!plot_) return;
  TMarkerManager &m = plot_->Markers();
  // Dropping only makes the marker visible at the centre it already has. Clearing also puts that
  // centre back to 0,0, so a marker dropped again starts from there unless it is moved in between.
  m.SetMarkerVisible(marker, down);
  if (!down) {
    m.SetMarkerCentre(marker, TDoublePoint{0, 0});
    // The line starts at A and ends at B.
    if (marker == kPrfMarkerA)
      m.SetMarkerCentre(kPrfMarkerLine, TDoublePoint{0, 0});
    else
      m.SetMarkerSize(kPrfMarkerLine, TDoublePoint{0, 0});
  }
  MarkersChanged();
  // Asked for here in any case, since MarkersChanged redraws only when the line appears or
  // disappears.
  m.RedrawMarkers();
  plot_->update();
}

void TfrmPopupProfilerMarkers::MarkersChanged() {
  if (!plot_) return;
  TMarkerManager &m = plot_->Markers();
  // Marker coordinates are divided by 1000 before the plot formats them: 12500 is passed on as
  // 12.5.
  auto text = [this](double v) { return FromCp1252(plot_->FormatPlotNumber(v / 1000.0)); };
  const bool a = m.GetMarkerVisible(kPrfMarkerA), b = m.GetMarkerVisible(kPrfMarkerB);
  const TDoublePoint pa = m.GetMarkerCentre(kPrfMarkerA), pb = m.GetMarkerCentre(kPrfMarkerB);
  const QString none = QStringLiteral("n/a");
  // The panels named for range take X and those named for bearing take Y, both through the same
  // conversion. A hidden marker shows n/a, although the manager still holds a centre for it.
  panMarker1Range->SetCaption(a ? text(pa.X) : none);
  panMarker1Bearing->SetCaption(a ? text(pa.Y) : none);
  panMarker2Range->SetCaption(b ? text(pb.X) : none);
  panMarker2Bearing->SetCaption(b ? text(pb.Y) : none);
  // Signed, B minus A: with A at X 2000 and B at X 500 the difference passed on is -1.5. It needs
  // both markers.
  panDeltaRange->SetCaption(a && b ? text(pb.X - pa.X) : none);
  panDeltaBearing->SetCaption(a && b ? text(pb.Y - pa.Y) : none);
  // Acts only when the line's visibility has to change, so a call that merely updates the numbers
  // causes no redraw.
  if (m.GetMarkerVisible(kPrfMarkerLine) != (a && b)) {
    m.SetMarkerVisible(kPrfMarkerLine, a && b);
    m.RedrawMarkers();
    plot_->update();
  }
}
