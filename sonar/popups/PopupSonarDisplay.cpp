/*
 * Links the display popup's controls to the settings of a polar plot in both directions. A user's
 * change runs through a signal handler straight into a plot setter; FormCreate and
 * ShowPlotSettings carry the plot's values back into the controls. Both directions use the same
 * signals, so the changes-enabled flag tells them apart: while it is off, handlers still refresh
 * the controls but write nothing to the plot. The two rotation bars show one value and are kept
 * equal by RotationChange.
 */
#include "sonar/popups/PopupSonarDisplay.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace popupctl;

namespace {

// Client size passed to FitClient, in pixels.
constexpr int kClientWidth = 236, kClientHeight = 150;

QScrollBar *RotationBar(QWidget *parent, const char *name, int smallStep) {
  auto *bar = new QScrollBar(Qt::Horizontal, parent);
  bar->setObjectName(QString::fromUtf8(name));
  // The bar counts tenths of a degree, 0 to 359.9, so the page step of 100 below is ten degrees.
  bar->setRange(0, 3599);
  bar->setSingleStep(smallStep);
  bar->setPageStep(100);
  return bar;
}

} // namespace

// One count is 0.9 / 16 = 0.05625 degrees. 1600 counts are 90 degrees, plus 180 gives 270; 3200
// counts give 360, which the remainder turns into 0. The remainder keeps the sign, so counts below
// -3200 would come out negative.
int TfrmPopupSonarDisplay::SectorCountsToDegrees(int counts) { return int(Round(counts * 0.9 / 16 + 180) % 360); }

// The half turn is added again, which together with the remainder undoes the one above: 270
// becomes 450, then 90, then 1600 counts. A degree is about 17.8 counts, so finer values do not
// survive the round trip: 100 counts show as 186 degrees, and 186 degrees give 107 counts.
int TfrmPopupSonarDisplay::SectorDegreesToCounts(int degrees) { return int(Round(((degrees + 180) % 360) * 16 / 0.9)); }

TfrmPopupSonarDisplay::TfrmPopupSonarDisplay(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSonPlot>(data)) {
  SetCaption(tr("Display"));
  QWidget *c = Client();
  chkRingsOn = Check(c, "chkRingsOn", "Rings On");
  seRings = Spin(c, "seRings", "Number of Rings", 0, 10);
  chkGridOn = Check(c, "chkGridOn", "Grid On");
  chkRangeLabels = Check(c, "chkRangeLabels", "Rng Lab");
  chkRangeCross = Check(c, "chkRangeCross", "Rng Cross");
  chkDispMax = Check(c, "chkDispMax", "DispMax", "Maximize Display");
  chkSectorOn = Check(c, "chkSectorOn", "Sector On");
  labSector = Label(c, "labSector", "Sector");
  seSectorLL = Spin(c, "seSectorLL", "Sector Left Limit (Degs)", 0, 359);
  seSectorRL = Spin(c, "seSectorRL", "Sector Right Limit (Degs)", 0, 359);
  labDegrees = Label(c, "labDegrees", "\u00B0");
  labRotation = Label(c, "labRotation", "Rotation");
  seRotation = RotationBar(c, "seRotation", 1);
  sbLargeRotation = RotationBar(c, "sbLargeRotation", 10);
  LabelRotation = Label(c, "LabelRotation", "0\u00B0");
  LabelRotation->setMinimumWidth(LabelRotation->fontMetrics().horizontalAdvance(QStringLiteral("359.9\u00B0")));
  btnOK = Button(c, "btnOK", "Close");

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  grid->addWidget(chkRingsOn, 0, 0);
  grid->addWidget(seRings, 0, 1);
  grid->addWidget(chkGridOn, 0, 2, 1, 2);
  grid->addWidget(chkRangeLabels, 1, 0);
  grid->addWidget(chkRangeCross, 1, 1);
  grid->addWidget(chkDispMax, 1, 2, 1, 2);
  auto *sector = new QHBoxLayout;
  sector->setSpacing(4);
  sector->addWidget(labSector);
  sector->addWidget(seSectorLL);
  sector->addWidget(seSectorRL);
  sector->addWidget(labDegrees);
  sector->addStretch(1);
  grid->addWidget(chkSectorOn, 2, 0);
  grid->addLayout(sector, 2, 1, 1, 3);
  grid->addWidget(labRotation, 3, 0);
  grid->addWidget(seRotation, 3, 1, 1, 2);
  grid->addWidget(LabelRotation, 3, 3);
  grid->addWidget(sbLargeRotation, 4, 1, 1, 2);
  grid->setRowStretch(5, 1);
  grid->addWidget(btnOK, 6, 2, 1, 2, Qt::AlignRight);
  FitClient(this, grid, kClientWidth, kClientHeight);

  // Connects a box to a plot setter given as a member pointer. With refresh set, the controls are
  // read from the plot again after the click, even while changes are disabled, so ShowPlotSettings
  // can be entered from within itself.
  auto clickSetter = [this](QCheckBox *box, void (TBasicSonPlot::*set)(bool), bool refresh) {
    connect(box, &QCheckBox::toggled, this, [this, set, refresh](bool on) {
      if (ChangesEnabled() && plot_) (plot_.data()->*set)(on);
      if (refresh) ShowPlotSettings();
    });
  };
  clickSetter(chkDispMax, &TBasicSonPlot::SetDisplayMax, false);
  clickSetter(chkRangeLabels, &TBasicSonPlot::SetRangeLabelsOn, false);
  clickSetter(chkRangeCross, &TBasicSonPlot::SetRangeCrossOn, false);
  clickSetter(chkRingsOn, &TBasicSonPlot::SetRangeRingsOn, true);
  clickSetter(chkSectorOn, &TBasicSonPlot::SetSectorOn, true);
  clickSetter(chkGridOn, &TBasicSonPlot::SetRangeGridOn, true);
  connect(seRings, &QSpinBox::valueChanged, this, [this](int n) {
    // Values outside the edit's limits are dropped here and do not reach the plot.
    if (ChangesEnabled() && plot_ && InLimits(seRings, n)) plot_->SetNRangeRings(uint(n));
  });
  connect(seSectorLL, &QSpinBox::valueChanged, this, [this](int deg) {
    if (ChangesEnabled() && plot_ && InLimits(seSectorLL, deg)) plot_->SetSectorLL(SectorDegreesToCounts(deg));
  });
  connect(seSectorRL, &QSpinBox::valueChanged, this, [this](int deg) {
    if (ChangesEnabled() && plot_ && InLimits(seSectorRL, deg)) plot_->SetSectorRL(SectorDegreesToCounts(deg));
  });
  connect(seRotation, &QScrollBar::valueChanged, this, [this](int p) { RotationChange(seRotation, p); });
  connect(sbLargeRotation, &QScrollBar::valueChanged, this, [this](int p) { RotationChange(sbLargeRotation, p); });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSonarDisplay::Loaded() {
  TfrmPopup::Loaded();
  FormCreate();
}

void TfrmPopupSonarDisplay::FormCreate() {
  if (!plot_) return;
  // Filling the edits emits the same signals as typing. With changes enabled, each sector limit
  // would be written back rounded to a whole degree.
  SetChangesEnabled(false);
  ShowPlotSettings();
  // Emits valueChanged, through which RotationChange sets the coarse bar and the label as well;
  // 12.3 degrees become 123. At 0 the bar does not move and no signal comes, but the label already
  // reads 0 from the constructor.
  seRotation->setValue(int(Round(plot_->Rotation() * 10.0)));
  seSectorLL->setValue(SectorCountsToDegrees(plot_->SectorLL()));
  seSectorRL->setValue(SectorCountsToDegrees(plot_->SectorRL()));
  if (plot_->Multibeam()) {
    // The head fixes sector and orientation of a multibeam picture.
    for (QWidget *w : std::initializer_list<QWidget *>{seSectorLL, seSectorRL, labSector, labDegrees, seRotation,
                                                       sbLargeRotation, LabelRotation, labRotation, chkDispMax})
      w->setEnabled(false);
    // The edits are disabled, and their field background takes the panel colour to show it.
    for (QSpinBox *edit : {seSectorLL, seSectorRL}) {
      QPalette pal = edit->palette();
      pal.setColor(QPalette::Base, TPanel::BtnFace());
      edit->setPalette(pal);
    }
  }
  SetChangesEnabled(true);
}

void TfrmPopupSonarDisplay::ShowPlotSettings() {
  if (!plot_) return;
  // A refresh is not an edit.
  const bool enabled = ChangesEnabled();
  // The previous state is restored at the end instead of plain true, because calls nest.
  // FormCreate calls this with changes off and still has edits to fill, and a box that flips below
  // calls it again through its handler. The nesting ends because a box that already matches the
  // plot emits nothing.
  SetChangesEnabled(false);
  chkRangeLabels->setChecked(plot_->RangeLabelsOn());
  chkRangeCross->setChecked(plot_->RangeCrossOn());
  chkDispMax->setChecked(plot_->DisplayMax());
  seRings->setValue(int(plot_->NRangeRings()));
  chkRingsOn->setChecked(plot_->RangeRingsOn());
  chkSectorOn->setChecked(plot_->SectorOn());
  chkGridOn->setChecked(plot_->RangeGridOn());
  SetChangesEnabled(enabled);
}

void TfrmPopupSonarDisplay::RotationChange(QScrollBar *moved, int position) {
  // The partner bar and the label follow at any time, so that after
  // creation both bars and the label show the plot's rotation.
  QScrollBar *partner = moved == seRotation ? sbLargeRotation : seRotation;
  {
    // Without the blocker the partner would call RotationChange in turn and the plot would get the
    // same rotation twice.
    const QSignalBlocker block(partner);
    partner->setValue(position);
  }
  // Both bars are equal by now, so the fine bar gives the value whichever one was moved. A coarse
  // step adds 10 and keeps the tenths: 123 becomes 133, that is 13.3 degrees.
  const int tenths = seRotation->value();
  if (ChangesEnabled() && plot_) plot_->SetRotation(float(tenths / 10.0));
  LabelRotation->setText(QString::fromStdString(FloatToStr(tenths / 10.0)) + QStringLiteral("\u00B0"));
}
