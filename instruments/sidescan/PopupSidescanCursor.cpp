/*
 * Shows the plot's cursor read-out in small framed panels. Loaded hooks a callback into the plot,
 * each read-out then passes through ShowReadout, which formats the range with RangeText and fills
 * the panels, and the destructor unhooks it. The position row starts hidden and appears with the
 * first read-out that has both texts.
 */
#include "instruments/sidescan/PopupSidescanCursor.h"

#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "instruments/sidescan/SidePlot.h"
#include "sonar/popups/PopupControls.h"

#include <QLabel>
#include <QPainter>
#include <cmath>

namespace {

// A read-only white panel in a black one-pixel frame, drawn in fixed
// colours whatever palette the plot hands its children.
class TSideCursorPanel : public QLabel {
public:
  explicit TSideCursorPanel(QWidget *parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setMargin(2);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and height, so
    // without the -1 the right and bottom edges would be clipped.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.drawText(rect(), int(alignment()), text());
  }
};

} // namespace

TfrmPopupSidescanCursor::TfrmPopupSidescanCursor(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSidePlot>(data)) {
  SetCaption(tr("Cursor"));
  QWidget *c = Client();
  auto panel = [c](const char *name) {
    auto *l = new TSideCursorPanel(c);
    l->setObjectName(QString::fromUtf8(name));
    return l;
  };
  panRange = panel("panRange");
  panTime = panel("panTime");
  panPosX = panel("panPosX");
  panPosY = panel("panPosY");
  // Two rows of two panels: range and time, then the position once a line
  // has one (the popup then grows to hold it). The widths are what the
  // longest texts need in this font.
  const QFontMetrics fm = panRange->fontMetrics();
  const int wPos = fm.horizontalAdvance(QStringLiteral("000 00.0000 W")) + 8;
  const int wRange = fm.horizontalAdvance(QStringLiteral("-0000.0ftm")) + 8;
  // The second term makes the range and time row at least 2 * wPos + 3 wide, so two position
  // panels and their gap fit beneath it.
  const int wTime =
      std::max(fm.horizontalAdvance(QStringLiteral("00-Mmm-0000 00:00:00")) + 8, 2 * wPos + 3 - wRange - 3);
  const int total = wRange + 3 + wTime;
  const int h = std::max(19, fm.height() + 4);
  panRange->setGeometry(2, 2, wRange, h);
  panTime->setGeometry(wRange + 5, 2, wTime, h);
  panPosX->setGeometry(2, h + 5, (total - 3) / 2, h);
  // Takes what the halving left over, so both rows end at the same right edge: a total of 204
  // gives 100 and 101.
  panPosY->setGeometry(2 + (total - 3) / 2 + 3, h + 5, total - 3 - (total - 3) / 2, h);
  panPosX->hide();
  panPosY->hide();
  // Counts the first row only; ShowReadout adds the height of the second.
  SetClientSize(std::max(169, total + 4), std::max(kOneRowHeight, h + 4));
}

TfrmPopupSidescanCursor::~TfrmPopupSidescanCursor() {
  // The callback captures this, so it must not outlive the popup. The plot may already be gone,
  // hence the test.
  if (plot_) plot_->OnCursorReadout = nullptr;
}

void TfrmPopupSidescanCursor::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  plot_->OnCursorReadout = [this](TSidePlot *, const TSideCursorReadout &r) {
    ShowReadout(r.Text1, r.Text2, r.RangeUnit, r.Range, r.Time);
  };
}

std::string TfrmPopupSidescanCursor::RangeText(double range, uint8_t rangeUnit, bool asMsecs, double vos) {
  double value;
  std::string unit;
  if (asMsecs) {
    // Without a speed of sound there is no time to show.
    if (!(vos > 0)) return "N/A";
    // The factor 2 covers the way out and back: 75 m at 1500 m/s gives 100 ms, shown as "100.0ms".
    value = range * 1000 * 2 / vos;
    unit = "ms";
  } else {
    value = MetresToUnits(rangeUnit, range);
    unit = UnitName(rangeUnit);
  }
  const double a = std::fabs(value);
  // The magnitude picks the decimals, so -5 gets three just as 5 does.
  return FormatFixed(value, a < 10 ? 3 : a < 100 ? 2 : 1) + unit;
}

void TfrmPopupSidescanCursor::ShowReadout(const std::string &text1, const std::string &text2, uint8_t rangeUnit,
                                          double range, TDateTime time) {
  const TConGlobals *g = CurrentGlobals;
  const bool asMsecs = plot_ && plot_->DisplayScaleAsMsecs();
  panRange->setText(QString::fromStdString(RangeText(range, rangeUnit, asMsecs, g ? g->VOS() : 0)));
  panTime->setText(QString::fromStdString(FormatDateTime("dd-mmm-yyyy hh:nn:ss", time)));
  // A rolled-up popup keeps its height; the row then appears with a later read-out. Once shown,
  // the row stays, and a missing text reads "N/A".
  if (!text1.empty() && !text2.empty() && !RolledUp()) {
    // With 19-pixel panels the lower row's bottom is 42, and 42 + 3 equals kTwoRowHeight; a taller
    // font makes the popup grow further.
    SetClientHeight(std::max(kTwoRowHeight, panPosX->geometry().bottom() + 3));
    panPosX->show();
    panPosY->show();
  }
  panPosX->setText(text1.empty() ? QStringLiteral("N/A") : QString::fromStdString(text1));
  panPosY->setText(text2.empty() ? QStringLiteral("N/A") : QString::fromStdString(text2));
}
