/*
 * Drives a pop-up for one pair of plot markers: two buttons drop or clear them, and panels give
 * the range and bearing to each and from the first to the second. The constructor settles whether
 * the markers come from the overlay's records or the plot's marker manager, and MarkerShown,
 * MarkerCentre and DropOrClear choose by that. A click changes the marker first and then refreshes
 * the panels through UpdateReadouts, which in plot mode also shows or hides the pair's line. Four
 * small subclasses supply the pair number and letters.
 */
#include "sonar/popups/PopupSonarMarkers.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>

using namespace popupctl;

namespace {

constexpr int kButtonSize = 24;

// Range read-outs: finer for short ranges (range in plot units).
int RangeDecimals(double range) { return range < 100 ? 3 : range >= 1000 ? 1 : 2; }

QString Latin(const std::string &s) { return FromCp1252(s); }

void ShowPolar(TPanel *range, TPanel *bearing, bool shown, double x, double y, int decimals) {
  if (!shown) {
    range->SetCaption(QStringLiteral("n/a"));
    bearing->SetCaption(QStringLiteral("n/a"));
    return;
  }
  // The range is divided by ten for display: a distance of 1234 with two decimals reads 123.40.
  // The bearing keeps one decimal whatever the plot range.
  const TPolarRec p = CartesianToPolar(x, y);
  range->SetCaption(Latin(FormatFixed(p.Range / 10, decimals)));
  // The byte B0 is the degree sign in code page 1252. It has to go through Latin, as a lone B0 is
  // not valid UTF-8.
  bearing->SetCaption(Latin(FormatFixed(p.Bearing, 1) + "\xB0"));
}

} // namespace

QImage MarkerGlyph(int pair, bool second, int w, int h) {
  // A QImage with a zero side is null and cannot be painted on, hence at least one pixel each way.
  QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setPen(QPen(Qt::red, 1));
  p.setBrush(Qt::NoBrush);
  switch (pair) {
  case 0: // a cross; the second with a diamond
    p.drawLine(w / 2, 0, w / 2, h - 1);
    p.drawLine(0, h / 2, w - 1, h / 2);
    if (second)
      p.drawPolygon(QPolygon({QPoint(w / 2, 1), QPoint(w - 2, h / 2), QPoint(w / 2, h - 2), QPoint(1, h / 2)}));
    break;
  case 1: // a circle inset 1 pixel; the second with one inset 4
    // With a one-pixel pen Qt draws a rectangle or ellipse one pixel wider and higher than its
    // QRect, so each is shrunk by one. For a side of 20 the outer circle then covers pixels 1 to
    // 18 and the inner one 4 to 15.
    p.drawEllipse(QRect(1, 1, w - 2, h - 2).adjusted(0, 0, -1, -1));
    if (second) p.drawEllipse(QRect(4, 4, w - 8, h - 8).adjusted(0, 0, -1, -1));
    break;
  case 2: // a square inset 2 pixels; the second with one inset 5
    p.drawRect(QRect(2, 2, w - 4, h - 4).adjusted(0, 0, -1, -1));
    if (second) p.drawRect(QRect(5, 5, w - 10, h - 10).adjusted(0, 0, -1, -1));
    break;
  default: { // a downward triangle; the second with a small one inside
    // For a side of 20 the corners are (1,1), (19,1) and (10,19), and the inner triangle has
    // (8,7), (12,7) and (10,12).
    p.drawPolygon(QPolygon({QPoint(1, 1), QPoint(w - 1, 1), QPoint(int(Round(w / 2.0)), h - 1)}));
    if (second)
      p.drawPolygon(QPolygon({QPoint(int(Round(w / 2.0 - 2)), int(Round(h / 2.0 - 3))),
                              QPoint(int(Round(w / 2.0 + 2)), int(Round(h / 2.0 - 3))),
                              QPoint(int(Round(w / 2.0)), int(Round(h / 2.0 + 2)))}));
    break;
  }
  }
  return image;
}

// The pair number gives the marker indices: the first marker of a pair is even and the second odd,
// so pair 2 has markers 4 and 5. The pair's line is a further marker in the plot's manager,
// counted from kPairLines.
TfrmPopupSonarMarkers::TfrmPopupSonarMarkers(QWidget *owner, QObject *data, int pair, const char *caption, char first,
                                             char second)
    : TfrmPopup(owner, data), markerA_(2 * pair), markerB_(2 * pair + 1), pairLine_(pair + TSonPlot::kPairLines) {
  // The overlay's own pair popups are given the overlay; the plot's work on
  // the overlay's pairs while the overlay display is shown over the plot.
  if (auto *overlay = qobject_cast<TSonarPlotterOverlay *>(data)) {
    overlay_ = overlay;
    plot_ = overlay->Plot();
    overlayMode_ = true;
  } else {
    plot_ = PopupData<TSonPlot>(data);
    if (plot_) {
      overlay_ = dynamic_cast<TSonarPlotterOverlay *>(plot_->PlotterOverlay());
      // Without an overlay, or with it hidden, the pop-up works on the plot's own markers. The
      // mode is settled here, at construction, and not looked up again on a click.
      overlayMode_ = overlay_ && overlay_->OverlayVisible();
    }
  }
  SetCaption(QString::fromLatin1(caption));
  QWidget *c = Client();
  // Builds the tool tips: one letter gives "Range To A", two give "Range Form A To B". The default
  // 0 leaves the second letter out.
  const auto hint = [&](const char *text, char letter, char other = 0) {
    std::string s = text;
    s += letter;
    if (other) {
      s += " To ";
      s += other;
    }
    return s;
  };
  const std::string drop1 = hint("Drop/Clear Marker ", first), drop2 = hint("Drop/Clear Marker ", second);
  sbMarker1 = new QToolButton(c);
  sbMarker1->setObjectName(QStringLiteral("sbMarker1"));
  sbMarker1->setToolTip(QString::fromLatin1(drop1.c_str()));
  sbMarker2 = new QToolButton(c);
  sbMarker2->setObjectName(QStringLiteral("sbMarker2"));
  sbMarker2->setToolTip(QString::fromLatin1(drop2.c_str()));
  for (QToolButton *b : {sbMarker1, sbMarker2}) {
    b->setCheckable(true);
    b->setFixedSize(kButtonSize, kButtonSize);
    b->setIconSize(QSize(kButtonSize - 4, kButtonSize - 4));
  }
  const std::string r1 = hint("Range To ", first), b1 = hint("Bearing To ", first);
  const std::string r2 = hint("Range To ", second), b2 = hint("Bearing To ", second);
  const std::string rd = hint("Range Form ", first, second), bd = hint("Bearing Form ", first, second);
  panMarker1Range = TextPanel(c, "panMarker1Range", r1.c_str(), "n/a");
  panMarker1Bearing = TextPanel(c, "panMarker1Bearing", b1.c_str(), "n/a");
  panMarker2Range = TextPanel(c, "panMarker2Range", r2.c_str(), "n/a");
  panMarker2Bearing = TextPanel(c, "panMarker2Bearing", b2.c_str(), "n/a");
  panDeltaRange = TextPanel(c, "panDeltaRange", rd.c_str(), "n/a");
  panDeltaBearing = TextPanel(c, "panDeltaBearing", bd.c_str(), "n/a");
  btnOK = Button(c, "btnOK", "Close");
  // Room for five digits and three decimals, so that going from "n/a" to an ordinary reading does
  // not change the column width.
  const int w = panMarker1Range->fontMetrics().horizontalAdvance(QStringLiteral("00000.000")) + 10;
  for (TPanel *p :
       {panMarker1Range, panMarker1Bearing, panMarker2Range, panMarker2Bearing, panDeltaRange, panDeltaBearing})
    p->setMinimumWidth(w);

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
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
  grid->addWidget(btnOK, 3, 1, 1, 2);
  // The 16 pixels beyond the two read-out columns and the button column cover the side margins (4
  // + 4) and the two gaps between columns (3 + 3).
  FitClient(this, grid, 2 * w + kButtonSize + 16, 110);

  Glyphs();
  // The signal is clicked, not toggled, so that setChecked in Loaded does not move any marker. A
  // checkable button has already changed state when clicked arrives, so isChecked gives the state
  // the operator wants.
  connect(sbMarker1, &QToolButton::clicked, this, [this] { sbMarker1Click(); });
  connect(sbMarker2, &QToolButton::clicked, this, [this] { sbMarker2Click(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSonarMarkers::Glyphs() {
  const int pair = markerA_ / 2;
  const int side = kButtonSize - 4;
  sbMarker1->setIcon(QIcon(QPixmap::fromImage(MarkerGlyph(pair, false, side, side))));
  sbMarker2->setIcon(QIcon(QPixmap::fromImage(MarkerGlyph(pair, true, side, side))));
}

void TfrmPopupSonarMarkers::Loaded() {
  TfrmPopup::Loaded();
  // The buttons must start in step with the markers, because a click acts on the button's new
  // state: with a shown marker's button left up, the first click would move the marker to the
  // middle instead of clearing it.
  sbMarker1->setChecked(MarkerShown(markerA_));
  sbMarker2->setChecked(MarkerShown(markerB_));
  UpdateReadouts();
}

// The overlay keeps a pair as two linked records: marker 5 is found as pair 2 and then PairNext,
// as it is odd. The result may be null, which callers have to check.
TMarkerInfo *TfrmPopupSonarMarkers::OverlayRecord(int marker) const {
  if (!overlay_) return nullptr;
  TMarkerInfo *first = overlay_->OverlayMarkers().Pair(marker / 2);
  if (!first) return nullptr;
  return marker % 2 ? first->PairNext : first;
}

bool TfrmPopupSonarMarkers::MarkerShown(int marker) const {
  if (overlayMode_) {
    const TMarkerInfo *rec = OverlayRecord(marker);
    return rec && rec->Shown;
  }
  return plot_ && plot_->MarkerManager().GetMarkerVisible(marker);
}

// Leaves x and y untouched when it returns false, so the caller sets them beforehand.
bool TfrmPopupSonarMarkers::MarkerCentre(int marker, double &x, double &y) const {
  if (overlayMode_) {
    const TMarkerInfo *rec = OverlayRecord(marker);
    if (!rec || !rec->Shown) return false;
    x = rec->PlotPos.X;
    y = rec->PlotPos.Y;
    return true;
  }
  if (!plot_ || !plot_->MarkerManager().GetMarkerVisible(marker)) return false;
  const TDoublePoint c = plot_->MarkerManager().GetMarkerCentre(marker);
  x = c.X;
  y = c.Y;
  return true;
}

void TfrmPopupSonarMarkers::UpdateReadouts() {
  if (overlayMode_ ? !overlay_ : !plot_) return;
  // The decimals follow the range of the display, not the distance of the marker, so all three
  // range panels show the same precision.
  const int decimals = RangeDecimals(overlayMode_ ? overlay_->PlotRange() : double(plot_->Range()));
  double ax = 0, ay = 0, bx = 0, by = 0;
  const bool a = MarkerCentre(markerA_, ax, ay), b = MarkerCentre(markerB_, bx, by);
  ShowPolar(panMarker1Range, panMarker1Bearing, a, ax, ay, decimals);
  ShowPolar(panMarker2Range, panMarker2Bearing, b, bx, by, decimals);
  // The difference runs from the first marker to the second: with A at (300, 0) and B at (300,
  // 400) it is (0, 400), shown as a range of 40. It needs both markers.
  ShowPolar(panDeltaRange, panDeltaBearing, a && b, bx - ax, by - ay, decimals);
  if (!overlayMode_) plot_->MarkerManager().SetMarkerVisible(pairLine_, a && b);
}

void TfrmPopupSonarMarkers::sbMarker1Click() { DropOrClear(markerA_, sbMarker1->isChecked()); }

void TfrmPopupSonarMarkers::sbMarker2Click() { DropOrClear(markerB_, sbMarker2->isChecked()); }

// Puts the marker in the middle of the control and shows it, or hides it when the button is up.
// The read-outs are refreshed last because they depend on the new visibility.
void TfrmPopupSonarMarkers::DropOrClear(int marker, bool down) {
  const bool first = marker == markerA_;
  if (overlayMode_) {
    TMarkerInfo *rec = OverlayRecord(marker);
    if (!overlay_ || !rec) return;
    const TSinglePoint middle{float(Round(overlay_->width() / 2.0)), float(Round(overlay_->height() / 2.0))};
    overlay_->OverlayMarkers().SetPixelPos(*rec, middle);
    rec->Shown = down;
    overlay_->InvalidateMarkers();
    UpdateReadouts();
    return;
  }
  if (!plot_) return;
  TMarkerManager &m = plot_->MarkerManager();
  // The middle of the control: the plot centre only while it is centred.
  const QPoint middle(int(Round(plot_->width() / 2.0)), int(Round(plot_->height() / 2.0)));
  const TDoublePoint centre = PixelToMetres(middle, plot_->Centre(), m.FlipY, plot_->Scale());
  // The pair's line keeps its two ends as centre and size: the first marker's position goes into
  // the centre, the second's into the size, which here is a point and not an extent. Marker and
  // line end must be set together, or the line would no longer meet the marker.
  const auto place = [&](TDoublePoint at) {
    m.SetMarkerCentre(marker, at);
    if (first)
      m.SetMarkerCentre(pairLine_, at);
    else
      m.SetMarkerSize(pairLine_, at);
  };
  place(centre);
  m.SetMarkerVisible(marker, down);
  // A cleared marker and its end of the line go back to a default point, after the marker has been
  // hidden.
  if (!down) place(TDoublePoint{});
  UpdateReadouts();
  // Comes after UpdateReadouts, which may have changed the visibility of the pair's line.
  plot_->Rebuild(false);
}

// The four pairs differ only in number, caption and letters. The number also picks the glyph, so
// pair 0 has crosses and markers 0 and 1, and pair 3 has triangles and markers 6 and 7.
TfrmPopupSonarMarkersAB::TfrmPopupSonarMarkersAB(QWidget *owner, QObject *data)
    : TfrmPopupSonarMarkers(owner, data, 0, "Markers A-B", 'A', 'B') {}

TfrmPopupSonarMarkersCD::TfrmPopupSonarMarkersCD(QWidget *owner, QObject *data)
    : TfrmPopupSonarMarkers(owner, data, 1, "Markers C-D", 'C', 'D') {}

TfrmPopupSonarMarkersEF::TfrmPopupSonarMarkersEF(QWidget *owner, QObject *data)
    : TfrmPopupSonarMarkers(owner, data, 2, "Markers E-F", 'E', 'F') {}

TfrmPopupSonarMarkersGH::TfrmPopupSonarMarkersGH(QWidget *owner, QObject *data)
    : TfrmPopupSonarMarkers(owner, data, 3, "Markers G-H", 'G', 'H') {}
