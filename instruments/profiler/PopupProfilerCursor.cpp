/*
 * Shows the plot's two cursor texts side by side, fetching them on opening and again at each
 * cursor notification. The popup keeps no position of its own.
 */
#include "instruments/profiler/PopupProfilerCursor.h"

#include "core/base/Text.h"
#include "sonar/popups/PopupControls.h"

#include <QHBoxLayout>

using namespace popupctl;

TfrmPopupProfilerCursor::TfrmPopupProfilerCursor(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TPrfPlot>(data)) {
  SetCaption(tr("Cursor"));
  QWidget *c = Client();
  panX = TextPanel(c, "panX", "X");
  panY = TextPanel(c, "panY", "Y");
  // Wide enough for the longest cursor text at three decimals.
  const int w = panX->fontMetrics().horizontalAdvance(QStringLiteral("-00000.000")) + 10;
  panX->setMinimumWidth(w);
  panY->setMinimumWidth(w);
  auto *row = new QHBoxLayout(c);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(3);
  row->addWidget(panX);
  row->addWidget(panY);
  // Two panels, the 2 pixel margins at either end and the spacing of 3 between them: 2 + 3 + 2 =
  // 7.
  FitClient(this, row, 2 * w + 7, 23);
}

void TfrmPopupProfilerCursor::Loaded() {
  TfrmPopup::Loaded();
  ShowCursor();
}

// The button state does not matter here; the texts are fetched afresh either way.
void TfrmPopupProfilerCursor::CursorChanged(bool) { ShowCursor(); }

void TfrmPopupProfilerCursor::ShowCursor() {
  if (!plot_) return;
  std::string x, y;
  plot_->GetCursorTexts(x, y);
  panX->SetCaption(FromCp1252(x));
  panY->SetCaption(FromCp1252(y));
}
