/*
 * Turns the plot's current cursor into up to four short texts. Cursor changes, the Polar box and
 * loading all lead to UpdateReadout, which asks the plot or its overlay for the texts, depending
 * on the kind of plot. The first row is rewritten on each update; the second appears with the
 * first geographic position and stays as it is when an update finds none.
 */
#include "sonar/popups/PopupSonarCursor.h"

#include "sonar/overlay/OverlayPopupLinks.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

using namespace popupctl;

namespace {

// Position sources of the overlay's geographic read-out.
constexpr int kSourceGiven = 100;
constexpr int kSourceGPS = 200;

// Decodes as Latin-1, where each byte is one character, so a lone byte above 127 still gives a
// character.
QString Text(const std::string &s) { return QString::fromLatin1(s.data(), int(s.size())); }

} // namespace

TfrmPopupSonarCursor::TfrmPopupSonarCursor(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSonPlot>(data)) {
  SetCaption(tr("Cursor"));
  QWidget *c = Client();
  chkPolar = Check(c, "chkPolar", "Polar");
  panRange = TextPanel(c, "panRange", nullptr);
  panBearing = TextPanel(c, "panBearing", nullptr);
  panPosX = TextPanel(c, "panPosX", nullptr);
  panPosY = TextPanel(c, "panPosY", nullptr);
  // Two rows of two panels; the second shows once a position is known
  // (the popup then grows to hold it).
  const int w = panRange->fontMetrics().horizontalAdvance(QStringLiteral("0000000.00 W")) + 8;
  const int boxWidth = chkPolar->sizeHint().width();
  chkPolar->setGeometry(2, 2, boxWidth, 19);
  const int x0 = boxWidth + 5;
  panRange->setGeometry(x0, 2, w, 19);
  panBearing->setGeometry(x0 + w + 3, 2, w, 19);
  panPosX->setGeometry(x0, 24, w, 19);
  panPosY->setGeometry(x0 + w + 3, 24, w, 19);
  panPosX->hide();
  panPosY->hide();
  // Panels are 19 high and start at 2 and 24, so one row takes 2 + 19 + 2 = 23 and two rows take
  // 24 + 19 + 2 = 45, the two height constants.
  SetClientSize(x0 + 2 * w + 5, kOneRowHeight);

  connect(chkPolar, &QCheckBox::toggled, this, [this] { UpdateReadout(); });
}

void TfrmPopupSonarCursor::Loaded() {
  TfrmPopup::Loaded();
  chkPolar->setChecked(true);
  // Needed for a box that was already checked, since setChecked then emits no toggled signal.
  UpdateReadout();
}

void TfrmPopupSonarCursor::CursorChanged(int x, int y) {
  (void)x;
  (void)y;
  UpdateReadout();
}

void TfrmPopupSonarCursor::UpdateReadout() {
  if (!plot_) return;
  TSonPlot &plot = *plot_;
  TPlotOverlayLink *link = plot.PlotterOverlay();
  // Null when the plot has no overlay or the overlay offers no cursor texts. A non-null result
  // also proves link non-null, which the visibility test below relies on.
  TOverlayCursorTexts *overlay = dynamic_cast<TOverlayCursorTexts *>(link);
  const bool polar = chkPolar->isChecked();
  std::string first, second;
  if (plot.Multibeam() && overlay && link->OverlayVisible()) {
    if (polar)
      overlay->CursorRangeBearingText(first, second);
    else
      overlay->CursorXYText(first, second);
  } else if (polar) {
    plot.FormatCursorPolar(first, second);
  } else {
    plot.FormatCursorXY(first, second);
  }
  panRange->SetCaption(Text(first));
  panBearing->SetCaption(Text(second));

  std::string text1, text2;
  TLLRec position;
  if (!plot.Multibeam()) {
    plot.FormatCursorGeo(text1, text2, position);
  } else if (plot.UseFixedGPS || plot.UseMarkerPosition) {
    position = plot.FixedPosition;
    if (overlay) overlay->CursorGeoPosition(kSourceGiven, text1, text2, position);
  } else if (overlay) {
    // The first argument is either a USBL unit number or one of the source constants above.
    overlay->CursorGeoPosition(plot.UseUSBLPosition ? plot.USBLUnit() : kSourceGPS, text1, text2, position);
  }
  // Without both texts the position is not handed to the plot either. A multibeam plot without an
  // overlay ends here.
  if (text1.empty() || text2.empty()) return;
  if (!RolledUp()) SetClientHeight(kTwoRowHeight);
  panPosX->show();
  panPosY->show();
  panPosX->SetCaption(Text(text1));
  panPosY->SetCaption(Text(text2));
  plot.SetCursorGeoPosition(position);
}
