// The chart's zoom and pan buttons (a held button repeats: the first
// repeat a second after the press, then every 200 ms, a zoom speeding up as
// it goes), centring, the pan/measure toggle, and the overlay chart editor
// opened from the window for adding, editing or deleting a chart.

#include "navigation/window/KorNavForm.h"

#include "core/base/WindowPlacement.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "navigation/mapeditor/MapEditorForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/processing/KORNAVCalcProcessor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>

void TbaKorNavForm::BuildChartButtonHandlers() {
  const auto button = [this](const char *name) { return findChild<QToolButton *>(QString::fromLatin1(name)); };
  connect(button("ZoomInBitBtn"), &QToolButton::clicked, this, [this] { ZoomInBitBtnClick(); });
  connect(button("ZoomOutBitBtn"), &QToolButton::clicked, this, [this] { ZoomOutBitBtnClick(); });
  connect(button("BitBtnScrollLeft"), &QToolButton::clicked, this, [this] { PanClick(2); });
  connect(button("BitBtnScrollRight"), &QToolButton::clicked, this, [this] { PanClick(3); });
  connect(button("BitBtnScrollUp"), &QToolButton::clicked, this, [this] { PanClick(4); });
  connect(button("BitBtnScrollDown"), &QToolButton::clicked, this, [this] { PanClick(5); });
  connect(button("BitBtnCentreMap"), &QToolButton::clicked, this, [this] { CentreChart(true); });
  connect(button("BtnEnableDrag"), &QToolButton::toggled, this, [this](bool down) { EnableDragClick(down); });
  for (const char *name : {"ZoomOutBitBtn", "ZoomInBitBtn", "BitBtnScrollLeft", "BitBtnScrollRight", "BitBtnScrollUp",
                           "BitBtnScrollDown"}) {
    // Held, these six repeat their step (ZoomTimer).
    button(name)->setProperty("HoldRepeats", true);
    button(name)->installEventFilter(this);
  }
  zoomTimer_.callOnTimeout(this, [this] { ZoomTimerTimer(); });
  BuildPanPad();
  connect(findChild<QCheckBox *>(QStringLiteral("ck_ShowChart")), &QCheckBox::clicked, this,
          [this](bool on) { chart_->SetShowMap(on); });
  connect(findChild<QCheckBox *>(QStringLiteral("ck_ChartGrid")), &QCheckBox::clicked, this,
          [this](bool on) { chart_->SetGridOn(on); });
  connect(findChild<QCheckBox *>(QStringLiteral("ckScaleVisible")), &QCheckBox::clicked, this,
          [this](bool on) { chart_->SetScaleDisplayVisible(on); });
}

// --- Zoom and pan ---

void TbaKorNavForm::ZoomInBitBtnClick() {
  const bool fast = zoomShift_ & Qt::ShiftModifier;
  chart_->ZoomInStep(fast);
  chart_->ZoomInStep(fast);
}

void TbaKorNavForm::ZoomOutBitBtnClick() {
  const bool fast = zoomShift_ & Qt::ShiftModifier;
  chart_->ZoomOutStep(fast);
  chart_->ZoomOutStep(fast);
}

void TbaKorNavForm::PanStep(int code) {
  const bool inverse = settings_.InverseCursorNavigation;
  switch (code) {
  case 2:
    chart_->ScrollHorizontal(!inverse);
    break;
  case 3:
    chart_->ScrollHorizontal(inverse);
    break;
  case 4:
    chart_->ScrollVertical(!inverse);
    break;
  case 5:
    chart_->ScrollVertical(inverse);
    break;
  default:
    break;
  }
}

void TbaKorNavForm::PanClick(int code) {
  PanStep(code);
  // A view moved by hand follows nothing any more.
  {
    const QSignalBlocker quiet(cbAutoCentre_);
    cbAutoCentre_->setCurrentIndex(0);
  }
  RefreshViewCentre();
}

void TbaKorNavForm::ZoomButtonDown(int code, Qt::KeyboardModifiers modifiers) {
  zoomAmount_ = 0.075f;
  zoomShift_ = modifiers;
  zoomHeld_ = true;
  zoomCode_ = code;
  zoomTimer_.start(1000);
}

void TbaKorNavForm::ZoomButtonUp(Qt::KeyboardModifiers modifiers) {
  zoomShift_ = modifiers;
  zoomHeld_ = false;
  zoomTimer_.stop();
}

void TbaKorNavForm::ZoomTimerTimer() {
  if (!zoomHeld_) return;
  const bool fast = zoomShift_ & Qt::ShiftModifier;
  for (int i = 0; i < 2; ++i) {
    switch (zoomCode_) {
    case 0:
      chart_->ZoomOutBy(fast, zoomAmount_);
      zoomAmount_ += 0.01f;
      break;
    case 1:
      chart_->ZoomInBy(fast, zoomAmount_);
      zoomAmount_ += 0.01f;
      break;
    default:
      PanStep(zoomCode_);
      break;
    }
  }
  zoomTimer_.setInterval(200);
}

bool TbaKorNavForm::ChartButtonEvent(QWidget *button, QEvent *event) {
  if (event->type() == QEvent::MouseButtonPress)
    ZoomButtonDown(button->property("Tag").toInt(), static_cast<QMouseEvent *>(event)->modifiers());
  else if (event->type() == QEvent::MouseButtonRelease)
    ZoomButtonUp(static_cast<QMouseEvent *>(event)->modifiers());
  return false;
}

void TbaKorNavForm::EnableDragClick(bool down) {
  SetPanToggle(down);
  RefreshViewCentre();
}

void TbaKorNavForm::SetPanToggle(bool down) {
  chart_->SetPanMode(down);
  // The strip's button and the vehicle layout's pad say the same.
  for (const char *name : {"BtnEnableDrag", "butMapDrag"})
    if (auto *b = findChild<QToolButton *>(QString::fromLatin1(name)); b && b->isChecked() != down) {
      const QSignalBlocker quiet(b);
      b->setChecked(down);
    }
}

// --- The overlay chart editor ---

void TbaKorNavForm::mnuCreateMapOverlayClick(int tag) {
  auto *editor = new TMapEditorForm(this, this);
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->SetRegistry(WindowSettings());
  editor->SetNewMode(tag == 0);
  editor->SetUpdateMode(tag == 1);
  editor->SetDeleteMode(tag == 2);
  if (cbCharts_->count() > 0 && tag > 0) {
    std::vector<std::string> names;
    for (int i = 0; i < cbCharts_->count(); ++i) names.push_back(cbCharts_->itemText(i).toStdString());
    editor->SetChartList(names);
    editor->SelectChart(CurrentChartName());
  }
  editor->SetImperial(conKorNav1_->ImperialUnits());
  std::string folder = chartsFolder_;
  if (folder.empty()) folder = context_.ProgramFolder + "/Charts/";
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  editor->SetSaveFolder(folder);
  // A BSB chart goes where the ship is drawn: in the user's datum while the
  // GPS's positions are shifted into it, on the job's ellipsoid.
  const TConGlobals &g = WindowGlobals();
  editor->SetShipDatum(g.ApplyDatumChange() ? std::optional<TUserDatumChangeInfo>(g.UserDatum()) : std::nullopt,
                       conKorNav1_->KorNavCalcProc().Ellipsoid);
  // Modal to the window without a loop of its own: the answer comes back
  // through finished.
  editor->setWindowModality(Qt::WindowModal);
  connect(editor, &QDialog::finished, this, [this, editor](int result) { MapEditorClosed(*editor, result); });
  mapEditor_ = editor;
  PlaceDialogOver(editor, this);
  editor->open();
}

void TbaKorNavForm::MapEditorClosed(TMapEditorForm &editor, int result) {
  if (result == QDialog::Accepted) {
    RefreshViewCentre();
    TRegistryCtrl *reg = WindowSettings();
    reg->WriteFloat(RegPath(), "CentreE", editor.Origin().East + editor.ChartLength() / 2);
    reg->WriteFloat(RegPath(), "CentreN", editor.Origin().North - editor.ChartHeight() / 2);
    BuildChartList();
    ApplyChartMode();
    if (!newChartName_.empty()) {
      const int at = cbCharts_->findText(QString::fromStdString(newChartName_));
      cbCharts_->setCurrentIndex(at);
    }
    if (cbCharts_->count() > 0 && newChartName_ == "Delete") cbCharts_->setCurrentIndex(0);
    cbChartsChange();
    newChartName_ = CurrentChartName();
  }
  chartsFolder_ = editor.SaveFolder();
  settings_.ChartPath = chartsFolder_;
}

// --- The vehicle layout's pan pad ---

void TbaKorNavForm::BuildPanPad() {
  // A small pad over the chart's top left corner: the same steps as the
  // strip's buttons, without repeating.
  panScroll_ = new QWidget(chart_);
  panScroll_->setObjectName(QStringLiteral("panScroll"));
  panScroll_->setAutoFillBackground(true);
  auto *grid = new QGridLayout(panScroll_);
  grid->setContentsMargins(1, 1, 1, 1);
  grid->setSpacing(1);
  const auto pad = [&](const char *name, const char *text, const char *hint, int row, int col) {
    auto *b = new QToolButton(panScroll_);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(text));
    b->setToolTip(QString::fromLatin1(hint));
    grid->addWidget(b, row, col);
    return b;
  };
  connect(pad("butMapUp", "^", "Pan Up", 0, 1), &QToolButton::clicked, this, [this] { PanClick(4); });
  connect(pad("butMapLeft", "<", "Pan Left", 1, 0), &QToolButton::clicked, this, [this] { PanClick(2); });
  connect(pad("butMapCentre", "o", "Centre Chart", 1, 1), &QToolButton::clicked, this, [this] { CentreChart(true); });
  connect(pad("butMapRight", ">", "Pan Right", 1, 2), &QToolButton::clicked, this, [this] { PanClick(3); });
  connect(pad("butMapDown", "v", "Pan Down", 2, 1), &QToolButton::clicked, this, [this] { PanClick(5); });
  QToolButton *drag = pad("butMapDrag", "+", "Pan View / Measurement Tool toggle", 2, 2);
  drag->setCheckable(true);
  connect(drag, &QToolButton::toggled, this, [this](bool down) { EnableDragClick(down); });
  panScroll_->adjustSize();
  panScroll_->move(0, 0);
  panScroll_->setVisible(false);
}

void TbaKorNavForm::ShowPanPad(bool vehicle) {
  // In the vehicle layout the pad stands for the strip's view buttons.
  panScroll_->setVisible(vehicle);
  // The pad lies on the chart, which never gets lower than the pad.
  if (vehicle) chart_->setMinimumSize(chart_->minimumSize().expandedTo(panScroll_->size()));
  for (const char *name : {"BitBtnCentreMap", "BitBtnScrollLeft", "BitBtnScrollRight", "BitBtnScrollUp",
                           "BitBtnScrollDown", "BtnEnableDrag"})
    findChild<QToolButton *>(QString::fromLatin1(name))->setVisible(!vehicle);
}
