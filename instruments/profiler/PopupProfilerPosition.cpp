/*
 * Keeps a form and a plot in step in both directions. Edits write the display centre or the
 * selected head's position to the plot, while redraws, a change of the selected row and mouse
 * picks lead to RefreshControls, which reads everything back. The row in the head list decides
 * which head is meant, and mouseMode_, set by the two mode buttons, decides what a drag moves.
 * TPopupFill marks the programmatic updates, so that filling the controls is not taken for an edit
 * by the user.
 */
#include "instruments/profiler/PopupProfilerPosition.h"

#include "core/base/Arith.h"
#include "core/base/SysDefs.h"
#include "core/widgets/PopupCommon.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QLoggingCategory>
#include <QToolButton>

using namespace popupctl;

namespace {

// With QtInfoMsg as the threshold, the debug line in MousePick stays silent unless the logging
// rules enable this category.
Q_LOGGING_CATEGORY(lcPrfHeadPick, "drosna.profiler.headpick", QtInfoMsg)

QToolButton *PrfPositionModeButton(QWidget *parent, const char *name, const char *text, const char *hint) {
  auto *b = new QToolButton(parent);
  b->setObjectName(QString::fromUtf8(name));
  b->setText(QString::fromUtf8(text));
  b->setToolTip(QString::fromUtf8(hint));
  b->setCheckable(true);
  return b;
}

} // namespace

TfrmPopupProfilerPosition::TfrmPopupProfilerPosition(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TPrfPlot>(data)) {
  SetCaption(tr("Position"));
  QWidget *c = Client();
  lbHead = new QListWidget(c);
  lbHead->setObjectName("lbHead");
  // The row number is cast straight to TPlotHeads in Head(), so the order must follow that type.
  lbHead->addItems({"Pri Master", "Pri Slave", "Sec Master", "Sec Slave"});
  if (plot_ && !plot_->SecondaryPair) {
    // Taken from the end, since removing row 2 first would move row 3 into its place. takeItem
    // hands the item over to the caller, hence the delete.
    delete lbHead->takeItem(3);
    delete lbHead->takeItem(2);
  }
  lbHead->setCurrentRow(0);
  // Measured after the removal, so the list is just as high as the two or four rows it holds.
  lbHead->setFixedHeight(lbHead->sizeHintForRow(0) * lbHead->count() + 2 * lbHead->frameWidth());
  lbHead->setMinimumWidth(lbHead->sizeHintForColumn(0) + 2 * lbHead->frameWidth() + 4);

  auto *gbDisplay = new QGroupBox(tr(" Display "), c);
  gbDisplay->setObjectName("gbDisplay");
  seDispCentreX = FloatSpin(gbDisplay, "seDispCentreX", "X", -200, 200, 1);
  seDispCentreY = FloatSpin(gbDisplay, "seDispCentreY", "Y", -200, 200, 1);
  sbDispCentre = PrfPositionModeButton(gbDisplay, "sbDispCentre", "Dc", "Press And Use Mouse To Set Display Centre");
  auto *gd = new QGridLayout(gbDisplay);
  gd->addWidget(seDispCentreX, 0, 0);
  gd->addWidget(seDispCentreY, 0, 1);
  gd->addWidget(sbDispCentre, 0, 2);

  auto *gbHead = new QGroupBox(tr(" Head "), c);
  gbHead->setObjectName("gbHead");
  seHeadCentreX = FloatSpin(gbHead, "seHeadCentreX", "X", -200, 200, 0.02);
  seHeadCentreY = FloatSpin(gbHead, "seHeadCentreY", "Y", -200, 200, 0.02);
  seHeadRotation = FloatSpin(gbHead, "seHeadRotation", "R", -180, 180, 0.1);
  sbHeadCentre = PrfPositionModeButton(gbHead, "sbHeadCentre", "Hc", "Press And Use Mouse To Set Head Centre");
  chkHeadVisible = Check(gbHead, "chkHeadVisible", "Vis", "Toggle Head Visibility");
  auto *gh = new QGridLayout(gbHead);
  gh->addWidget(seHeadCentreX, 0, 0);
  gh->addWidget(seHeadCentreY, 0, 1);
  gh->addWidget(sbHeadCentre, 0, 2);
  gh->addWidget(Label(gbHead, "lblR", "R"), 1, 0, Qt::AlignRight);
  gh->addWidget(seHeadRotation, 1, 1);
  gh->addWidget(chkHeadVisible, 1, 2);
  // Five digits and a sign.
  const int editWidth = seHeadCentreX->fontMetrics().horizontalAdvance(QStringLiteral("-000.00")) + 30;
  for (TFloatSpinEdit *e : {seDispCentreX, seDispCentreY, seHeadCentreX, seHeadCentreY, seHeadRotation})
    e->setMinimumWidth(editWidth);

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->addWidget(lbHead, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(gbDisplay, 0, 1);
  grid->addWidget(gbHead, 1, 1);
  FitClient(this, grid, 260, 150);

  using popupedit::OnEdit;
  OnEdit(this, seDispCentreX, [this](double) { seDispCentreChange(); });
  OnEdit(this, seDispCentreY, [this](double) { seDispCentreChange(); });
  // The head edits share one handler; a rotation beyond its limits is
  // refused there as well.
  for (TFloatSpinEdit *e : {seHeadCentreX, seHeadCentreY, seHeadRotation}) {
    // Without keyboard tracking a typed number is reported once, when the entry is finished.
    // Typing 180 would otherwise turn the head to 1 and 18 on the way.
    e->setKeyboardTracking(false);
    connect(e, &QDoubleSpinBox::valueChanged, this, [this, e] {
      if (ChangesEnabled()) seHeadChange(e == seHeadRotation);
    });
  }
  OnEdit(this, chkHeadVisible, [this](bool on) {
    if (plot_) plot_->SetHeadVisible(Head(), on);
  });
  // Connected after the first row has been selected, so that selection does not trigger a refresh;
  // Loaded does the first one.
  connect(lbHead, &QListWidget::currentRowChanged, this, [this] { RefreshControls(); });
  // The two mode buttons form one group in which both may be up.
  connect(sbDispCentre, &QToolButton::toggled, this, [this](bool down) {
    // Releasing the other button runs its handler at once. If Hc is down and Dc is pressed, the Hc
    // handler finds Dc checked and sets mode 1, and the next line sets 1 again, so the mode does
    // not pass through 0.
    if (down) sbHeadCentre->setChecked(false);
    SetMouseMode(down ? 1 : sbHeadCentre->isChecked() ? 2 : 0);
  });
  connect(sbHeadCentre, &QToolButton::toggled, this, [this](bool down) {
    if (down) sbDispCentre->setChecked(false);
    SetMouseMode(down ? 2 : sbDispCentre->isChecked() ? 1 : 0);
  });
}

// Gives the plot its arrow cursor back if the popup goes away while a mouse mode is on.
TfrmPopupProfilerPosition::~TfrmPopupProfilerPosition() { SetMouseMode(0); }

void TfrmPopupProfilerPosition::Loaded() {
  TfrmPopup::Loaded();
  RefreshControls();
}

// With no row selected currentRow() is -1, which counts as the first head.
TPlotHeads TfrmPopupProfilerPosition::Head() const { return TPlotHeads(std::max(lbHead->currentRow(), 0)); }

void TfrmPopupProfilerPosition::SetMouseMode(int mode) {
  mouseMode_ = mode;
  if (plot_) plot_->setCursor(mode == 0 ? Qt::ArrowCursor : Qt::SizeAllCursor);
}

// Reads the plot back into the edits for the selected head. Head positions are divided by 1000, so
// 1250 is shown as 1.25; the rotation and the display centre are shown unscaled.
void TfrmPopupProfilerPosition::RefreshControls() {
  if (!plot_) return;
  TPopupFill fill(this);
  const QPoint centre = plot_->PlotCentre();
  popupedit::Show(seDispCentreX, centre.x());
  popupedit::Show(seDispCentreY, centre.y());
  const TPrfHeadPos pos = plot_->GetHeadPosition(Head());
  popupedit::Show(seHeadCentreX, pos.X / 1000.0);
  popupedit::Show(seHeadCentreY, pos.Y / 1000.0);
  popupedit::Show(seHeadRotation, pos.Rotation);
  chkHeadVisible->setChecked(plot_->GetHeadVisible(Head()));
}

// The plot takes the centre as whole numbers, so fractions are rounded; if either edit is outside
// its limits, neither value is applied.
void TfrmPopupProfilerPosition::seDispCentreChange() {
  const double x = seDispCentreX->value(), y = seDispCentreY->value();
  if (plot_ && seDispCentreX->InLimits(x) && seDispCentreY->InLimits(y))
    plot_->SetPlotCentre(QPoint(int(Round(x)), int(Round(y))));
}

void TfrmPopupProfilerPosition::seHeadChange(bool rotated) {
  if (!plot_) return;
  // The rotation wraps: stepping onto one end continues from the other
  // (an edit of X or Y leaves an end as it is: both name one direction).
  double rotation = seHeadRotation->value();
  // Going up from 179.9 reaches 180 and is turned into -180, so the next step gives -179.9; going
  // down from -179.9 works the other way round.
  if (rotated && rotation == seHeadRotation->MaxValue())
    rotation = seHeadRotation->MinValue();
  else if (rotated && rotation == seHeadRotation->MinValue())
    rotation = seHeadRotation->MaxValue();
  if (rotation != seHeadRotation->value()) {
    // The fill stops the handler from running again on the new value. Otherwise it would see -180
    // as the other end and turn it back to 180.
    TPopupFill fill(this);
    seHeadRotation->setValue(rotation);
  }
  const double x = seHeadCentreX->value(), y = seHeadCentreY->value();
  if (!seHeadCentreX->InLimits(x) || !seHeadCentreY->InLimits(y) || !seHeadRotation->InLimits(rotation)) return;
  // Starts from the head's present record and replaces position and rotation together; an edit of
  // 1.25 is stored as 1250.
  TPrfHeadPos pos = plot_->GetHeadPosition(Head());
  pos.X = int32_t(Round(x * 1000));
  pos.Y = int32_t(Round(y * 1000));
  pos.Rotation = rotation;
  plot_->SetHeadPosition(Head(), pos);
}

// Movements without the left button are ignored, so only a press or a drag picks a position.
void TfrmPopupProfilerPosition::CursorChanged(bool leftDown) {
  if (leftDown) MousePick();
}

void TfrmPopupProfilerPosition::MousePick() {
  if (!plot_ || mouseMode_ == 0) return;
  {
    TPopupFill fill(this);
    if (mouseMode_ == 1) {
      // The display centre is picked in pixels, whereas a head below is placed by the cursor's
      // position in plot coordinates.
      plot_->SetOrigin(plot_->CursorPixel());
    } else if (mouseMode_ == 2) {
      const TDoublePoint at = plot_->CursorPosition();
      TPrfHeadPos pos = plot_->GetHeadPosition(Head());
      // The cursor position is already in the units of the head record, so it is rounded to whole
      // numbers without the factor of 1000 that the edits need. The rotation stays as it was.
      const QPoint rounded = RoundToPoint(at.X, at.Y);
      pos.X = rounded.x();
      pos.Y = rounded.y();
      qCDebug(lcPrfHeadPick, "X=%f,Y=%f", at.X, at.Y);
      plot_->SetHeadPosition(Head(), pos);
    }
  }
  // Runs after the fill above has ended and shows the picked position in the edits.
  RefreshControls();
}
