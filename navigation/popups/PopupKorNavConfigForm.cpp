/*
 * Builds the popup's controls, fills them from a chart and writes each edit straight back to the
 * chart, its track point manager or the window. LoadFromChart keeps the values it finds in
 * opened_, and btnCancelClick writes them back from there. The calls have an order: LoadFromChart
 * comes first, since it sets chart_ and resets opened_; then SetUnitList, which picks the unit in
 * slot_ and shows it, and ShowVehicleOptions, which records its own part of opened_. While the
 * controls are being filled, loading_ keeps the edit handlers from taking the new values for the
 * operator's.
 */
#include "navigation/popups/PopupKorNavConfigForm.h"

#include "navigation/window/KorNavForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPointManager.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/popups/PopupControls.h"

#include <QColorDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>

namespace {

// Slots whose colours and shapes the popup records: R0, T1..T16, the
// beacons and the INS.
std::vector<int> ConfigRecordedSlots() {
  // 0 to 16 and 301 to 304 make 21 slots. LoadFromChart records a colour pair and a shape for
  // each, and btnCancelClick can restore units from that record alone, so a new kind of slot has
  // to be added here too.
  std::vector<int> recorded;
  for (int s = 0; s <= 16; ++s) recorded.push_back(s);
  for (int s = 301; s <= 304; ++s) recorded.push_back(s);
  return recorded;
}

// The button serves as a colour swatch: it has no text, and ShowPanel later paints it and stores
// its colour.
QPushButton *ConfigColourPanel(QWidget *parent, const char *name) {
  auto *b = new QPushButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFixedSize(40, 18);
  b->setFlat(true);
  b->setAutoFillBackground(true);
  return b;
}

} // namespace

// Turns an entry of the unit list into the slot number that the chart's calls take. Callers treat
// a negative result as "no unit", so empty or unreadable text gives -1.
int TfrmPopupKorNavConfig::SlotOfUnitText(const std::string &text) {
  if (text.empty()) return -1;
  // INS carries no number, so its first letter decides before any digits are looked for.
  if (text[0] == 'I') return kINSSlot;
  QString digits = QString::fromStdString(text);
  // The letters go wherever they stand: "T3" becomes "3" and "B301" becomes "301". Text that is
  // still no whole number, such as "X5", fails toInt and ends as -1.
  digits.remove(QChar('T')).remove(QChar('B')).remove(QChar('R'));
  bool ok = false;
  const int slot = digits.toInt(&ok);
  return ok ? slot : -1;
}

// Makes and lays out the groups first and connects the signals after that. chart_ stays null until
// LoadFromChart, so chart edits made earlier are dropped. The cast leaves window_ null when the
// owner is of another class, which is why its uses test it.
TfrmPopupKorNavConfig::TfrmPopupKorNavConfig(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), window_(qobject_cast<TbaKorNavForm *>(owner)), node_(PopupData<TConKorNav>(data)) {
  using namespace popupctl;
  SetCaption(QStringLiteral("Chart Config"));
  QWidget *c = Client();
  auto *ship = new QGroupBox(QStringLiteral("Ship Marker "), c);
  auto *sg = new QGridLayout(ship);
  sg->setVerticalSpacing(2);
  pnlShipColor = ConfigColourPanel(ship, "pnlShipColor");
  pnlShipTrailColour = ConfigColourPanel(ship, "pnlShipTrailColour");
  pnlShipLinkColour = ConfigColourPanel(ship, "pnlShipLinkColour");
  // The order of the items matters: the handler below and LoadFromChart convert between an item's
  // index and the chart's shape byte. LoadFromChart may append a fifth item.
  cmbShipMarkerShape = Combo(ship, "cmbShipMarkerShape", nullptr, {"Circle", "Square", "Triangle", "Arrow"});
  // The range of 1 to 100 lets the handler narrow the value to uint8_t without loss.
  seShipPointSize = Spin(ship, "seShipPointSize", nullptr, 1, 100);
  cbShipMarkerLink = Check(ship, "cbShipMarkerLink", "Marker Linked");
  Edit2 = new QLineEdit(ship);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  CheckBoxShipOutline = Check(ship, "CheckBoxShipOutline", "Ship Outline ");
  // r is the next free grid row. The lambda holds it by reference, so it is set back to 0 before
  // each further group that uses the lambda.
  int r = 0;
  const auto row = [&](QGridLayout *g, QWidget *parent, const char *label, QWidget *w, QWidget *w2 = nullptr) {
    g->addWidget(Label(parent, "", label), r, 0);
    g->addWidget(w, r, 1);
    if (w2) g->addWidget(w2, r, 2);
    ++r;
  };
  row(sg, ship, "Marker Colour:", pnlShipColor);
  row(sg, ship, "Trail Colour:", pnlShipTrailColour);
  row(sg, ship, "Shape:", cmbShipMarkerShape);
  row(sg, ship, "Size:", seShipPointSize);
  row(sg, ship, "Link colour:", pnlShipLinkColour, cbShipMarkerLink);
  row(sg, ship, "Name:", Edit2);
  sg->addWidget(CheckBoxShipOutline, r++, 0, 1, 2);

  auto *sub = new QGroupBox(QStringLiteral("Sub Marker "), c);
  auto *ug = new QGridLayout(sub);
  ug->setVerticalSpacing(2);
  // Starts empty; SetUnitList fills it and selects the first unit.
  ComboBoxUnitID = Combo(sub, "ComboBoxUnitID", nullptr, {});
  pnlSubColour = ConfigColourPanel(sub, "pnlSubColour");
  pnlSubTrailColour = ConfigColourPanel(sub, "pnlSubTrailColour");
  pnlSubLinkColour = ConfigColourPanel(sub, "pnlSubLinkColour");
  cmbSubMarkerShape = Combo(sub, "cmbSubMarkerShape", nullptr, {"Circle", "Square", "Triangle", "Arrow"});
  seSubPointSize = Spin(sub, "seSubPointSize", nullptr, 1, 100);
  cbSubMarkerLink = Check(sub, "cbSubMarkerLink", "Marker Linked");
  Edit1 = new QLineEdit(sub);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  r = 0;
  row(ug, sub, "Unit ID:", ComboBoxUnitID);
  row(ug, sub, "Marker Colour:", pnlSubColour);
  row(ug, sub, "Trail Colour:", pnlSubTrailColour);
  row(ug, sub, "Shape:", cmbSubMarkerShape);
  row(ug, sub, "Size:", seSubPointSize);
  row(ug, sub, "Link colour:", pnlSubLinkColour, cbSubMarkerLink);
  row(ug, sub, "Name:", Edit1);

  auto *ppi = new QGroupBox(QStringLiteral("PPI "), c);
  auto *pg = new QGridLayout(ppi);
  pnlPPIColour = ConfigColourPanel(ppi, "pnlPPIColour");
  CheckBoxSonarPPIOn = Check(ppi, "CheckBoxSonarPPIOn", "",
                             "Show/Hide the area of coverage of the sonar linkled to a transponder/responder");
  r = 0;
  row(pg, ppi, "Nav PPI Rings:", pnlPPIColour);
  row(pg, ppi, "Sonar Range Ring:", CheckBoxSonarPPIOn);

  auto *chart = new QGroupBox(QStringLiteral("Chart "), c);
  auto *cg = new QGridLayout(chart);
  cg->setVerticalSpacing(2);
  pnlPPIBackgroundColour = ConfigColourPanel(chart, "pnlPPIBackgroundColour");
  pnlChartGridColour = ConfigColourPanel(chart, "pnlChartGridColour");
  // The index is cast straight to TScaleDisplayPosition and back, so the items must stay in the
  // order of that enumeration.
  cmbScalePosition = Combo(chart, "cmbScalePosition", nullptr, {"Top Left", "Bottom Left", "Bottom Right"});
  // The box accepts 0 and 1, but its handler ignores them and the limit in force stays.
  MaxNavPointsSpinEdit = Spin(chart, "MaxNavPointsSpinEdit", nullptr, 0, 100000);
  ckInverseCursorNavigation = Check(chart, "ckInverseCursorNavigation", "");
  r = 0;
  row(cg, chart, "Background:", pnlPPIBackgroundColour);
  row(cg, chart, "Grid:", pnlChartGridColour);
  row(cg, chart, "Scale Position:", cmbScalePosition);
  row(cg, chart, "Max Navigation Points:", MaxNavPointsSpinEdit);
  row(cg, chart, "Inverse Cursor Navigation:  ", ckInverseCursorNavigation);

  gbVDD = new QGroupBox(QStringLiteral("Vehicle Data Display "), c);
  gbVDD->setObjectName(QStringLiteral("gbVDD"));
  auto *vg = new QGridLayout(gbVDD);
  CheckBoxVehicleDisplay = Check(gbVDD, "CheckBoxVehicleDisplay", "Enabled", "Enable Vehicle Display Panel");
  CheckBoxVehicleHeading = Check(gbVDD, "CheckBoxVehicleHeading", "Heading");
  CheckBoxVehiclePitchRoll = Check(gbVDD, "CheckBoxVehiclePitchRoll", "Pitch/Roll");
  CheckBoxVehicleDepth = Check(gbVDD, "CheckBoxVehicleDepth", "Depth");
  vg->addWidget(CheckBoxVehicleDisplay, 0, 0);
  vg->addWidget(CheckBoxVehicleHeading, 0, 1);
  vg->addWidget(CheckBoxVehiclePitchRoll, 1, 0);
  vg->addWidget(CheckBoxVehicleDepth, 1, 1);

  btnOK = Button(c, "btnOK", "Ok");
  btnCancel = Button(c, "btnCancel", "Cancel");
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->addWidget(ship, 0, 0);
  grid->addWidget(sub, 0, 1);
  grid->addWidget(ppi, 1, 0);
  grid->addWidget(chart, 1, 1, 2, 1);
  grid->addWidget(gbVDD, 2, 0);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  grid->addLayout(buttons, 3, 0, 1, 2);
  FitClient(this, grid, 420, 400);

  // One handler serves the nine swatches; ColourClick compares the pointer to find out which
  // setting the colour belongs to.
  for (QPushButton *p : {pnlShipColor, pnlShipTrailColour, pnlShipLinkColour, pnlSubColour, pnlSubTrailColour,
                         pnlSubLinkColour, pnlPPIColour, pnlPPIBackgroundColour, pnlChartGridColour})
    connect(p, &QPushButton::clicked, this, [this, p] { ColourClick(p); });
  // Wraps a chart handler so that it takes whatever arguments the signal has and runs only when a
  // chart is loaded and the controls are not being filled by code. Handlers wrapped this way may
  // use chart_ without a test.
  const auto live = [this](auto f) {
    return [this, f](auto &&...) {
      if (!loading_ && chart_) f();
    };
  };
  // The shape bytes are not consecutive: items 0 to 2 are their own value, item 3 (Arrow) is 5 and
  // item 4 (Ship) is 7. LoadFromChart holds the reverse mapping, and the two must change together.
  connect(cmbShipMarkerShape, &QComboBox::activated, this, live([this] {
            const int i = cmbShipMarkerShape->currentIndex();
            const uint8_t shape = uint8_t(i == 3 ? 5 : i == 4 ? 7 : i);
            if (chart_->GetUnitMarkerShape(kShipSlot) != shape) chart_->SetShipMarkerShape(shape);
          }));
  // Same idea for the selected unit, but item 4 is the ROV here: Arrow gives 3 + 2 = 5 and ROV 4 +
  // 2 = 6. ShowUnitSlot does the reverse.
  connect(cmbSubMarkerShape, &QComboBox::activated, this, live([this] {
            if (slot_ < 0) return;
            const int i = cmbSubMarkerShape->currentIndex();
            const uint8_t shape = uint8_t(i <= 2 ? i : i + 2);
            if (chart_->GetUnitMarkerShape(slot_) != shape) chart_->SetUnitMarkerShape(shape, slot_);
          }));
  connect(seShipPointSize, &QSpinBox::valueChanged, this,
          live([this] { chart_->SetShipPointSize(uint8_t(seShipPointSize->value())); }));
  connect(seSubPointSize, &QSpinBox::valueChanged, this,
          live([this] { chart_->SetSubPointSize(uint8_t(seSubPointSize->value())); }));
  // The link colour means something only while the marker is linked, so its swatch is enabled and
  // disabled with the tick.
  connect(cbShipMarkerLink, &QCheckBox::clicked, this, live([this] {
            chart_->Manager().SetShipMarkerLinked(cbShipMarkerLink->isChecked());
            pnlShipLinkColour->setEnabled(cbShipMarkerLink->isChecked());
          }));
  connect(cbSubMarkerLink, &QCheckBox::clicked, this, live([this] {
            chart_->Manager().SetSubMarkerLinked(cbSubMarkerLink->isChecked());
            pnlSubLinkColour->setEnabled(cbSubMarkerLink->isChecked());
          }));
  // textEdited comes from typing and not from setText, so showing a name does not write it back.
  // The ship's name goes to the window's job as well as to the chart, at each edit.
  connect(Edit2, &QLineEdit::textEdited, this, live([this] {
            chart_->SetShipName(Edit2->text().toStdString());
            if (window_) window_->SetJobVesselName(Edit2->text().toStdString());
          }));
  connect(Edit1, &QLineEdit::textEdited, this, live([this] {
            if (slot_ >= 0) chart_->SetUnitName(Edit1->text().toStdString(), slot_);
          }));
  connect(CheckBoxShipOutline, &QCheckBox::clicked, this, live([this] {
            chart_->SetShipOutlineOn(CheckBoxShipOutline->isChecked());
            chart_->update();
          }));
  connect(CheckBoxSonarPPIOn, &QCheckBox::clicked, this, live([this] {
            chart_->SetSonarPPIOn(CheckBoxSonarPPIOn->isChecked());
            chart_->update();
          }));
  connect(cmbScalePosition, &QComboBox::activated, this,
          live([this] { chart_->SetScaleDisplayPosition(TScaleDisplayPosition(cmbScalePosition->currentIndex())); }));
  // One value limits both the units' and the ship's points. With 0 or 1 the handler returns and
  // both keep the last accepted limit.
  connect(MaxNavPointsSpinEdit, &QSpinBox::valueChanged, this, live([this] {
            const int v = MaxNavPointsSpinEdit->value();
            if (v <= 1) return;
            chart_->Manager().MaxUnitPoints = v;
            chart_->Manager().MaxShipPoints = v;
          }));
  // This option belongs to the window's settings and needs no chart, so it tests window_ itself
  // instead of going through live.
  connect(ckInverseCursorNavigation, &QCheckBox::clicked, this, [this](bool on) {
    if (!loading_ && window_) window_->MutableSettings().InverseCursorNavigation = on;
  });
  // activated is emitted for the operator's choice, not for setCurrentIndex, so SetUnitList has to
  // call ComboBoxUnitIDChange itself.
  connect(ComboBoxUnitID, &QComboBox::activated, this, [this] { ComboBoxUnitIDChange(); });
  for (QCheckBox *b : {CheckBoxVehicleDisplay, CheckBoxVehicleHeading, CheckBoxVehiclePitchRoll, CheckBoxVehicleDepth})
    connect(b, &QCheckBox::clicked, this, [this, b] { VehicleOptionClick(b); });
  connect(btnOK, &QPushButton::clicked, this, [this] { close(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  // While a name is typed the main window's letter keys are text, not
  // short-cuts; the popup's going ends that.
  if (window_) window_->SetTypingInConfig(false);
  // Both edits report their events to eventFilter below, which sets the typing state again as soon
  // as one of them is entered.
  Edit1->installEventFilter(this);
  Edit2->installEventFilter(this);
}

// window_ is null here if WindowClosing was called, and then there is nobody left to tell.
TfrmPopupKorNavConfig::~TfrmPopupKorNavConfig() {
  if (window_) window_->SetTypingInConfig(false);
}

// Sets the typing state when a name edit is entered by mouse or by Tab and Shift+Tab. Focus gained
// for another reason, such as the popup being activated, does not count, so the short-cuts stay
// usable until the operator really goes to a name. The event is passed on, so the edit still
// handles it.
bool TfrmPopupKorNavConfig::eventFilter(QObject *watched, QEvent *event) {
  if ((watched == Edit1 || watched == Edit2) && window_) {
    const bool click = event->type() == QEvent::MouseButtonPress;
    const bool tabbed =
        event->type() == QEvent::FocusIn && (static_cast<QFocusEvent *>(event)->reason() == Qt::TabFocusReason ||
                                             static_cast<QFocusEvent *>(event)->reason() == Qt::BacktabFocusReason);
    if (click || tabbed) window_->SetTypingInConfig(true);
  }
  return TfrmPopup::eventFilter(watched, event);
}

// Paints the swatch and stores the full colour in a property. The style sheet holds just red,
// green and blue, so the top byte would be lost if the colour were read back from there. For
// example 0xFFFF8000 splits into 255, 128 and 0 and is painted as #ff8000.
void TfrmPopupKorNavConfig::ShowPanel(QPushButton *panel, TColor32 colour) {
  panel->setProperty("Colour32", uint(colour));
  const QColor c(int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF));
  panel->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;").arg(c.name()));
}

// Reads back what ShowPanel stored; a swatch that was not painted yet gives 0.
TColor32 TfrmPopupKorNavConfig::PanelColour(const QPushButton *panel) const {
  return TColor32(panel->property("Colour32").toUInt());
}

// Asks for a colour, starting from the swatch's own, and applies it to the setting the swatch
// stands for. A cancelled choice returns before anything is changed.
void TfrmPopupKorNavConfig::ColourClick(QPushButton *panel) {
  if (!chart_) return;
  // A Windows colour has red in the low byte and blue in the third, the reverse of TColor32: red
  // 255, green 128, blue 0 is 0x0080FF. Both the hook and the dialog branch work on win in that
  // order.
  uint32_t win = Color32ToWinColor(PanelColour(panel));
  bool ok = false;
  if (ChooseColour) {
    ok = ChooseColour(win);
  } else {
    const QColor c =
        QColorDialog::getColor(QColor(int(win & 0xFF), int((win >> 8) & 0xFF), int((win >> 16) & 0xFF)), this);
    ok = c.isValid();
    if (ok) win = uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
  }
  if (!ok) return;
  const TColor32 colour = WinColorToColor32(win);
  ShowPanel(panel, colour);
  TTrackPointManager &m = chart_->Manager();
  // Setters are called only for a colour that differs from the chart's. The two link colours are
  // plain fields of the manager and are assigned directly. Unit colours also need a valid slot_.
  if (panel == pnlShipColor && chart_->GetShipMarkerColour() != colour) chart_->SetShipMarkerColour(colour);
  if (panel == pnlShipTrailColour && chart_->GetShipTrailColour() != colour) chart_->SetShipTrailColour(colour);
  if (panel == pnlShipLinkColour) m.ShipLinkColour = colour;
  if (panel == pnlSubLinkColour) m.SubLinkColour = colour;
  if (slot_ >= 0 && panel == pnlSubColour && chart_->GetUnitMarkerColour(slot_) != colour)
    chart_->SetUnitMarkerColour(colour, slot_);
  if (slot_ >= 0 && panel == pnlSubTrailColour && chart_->GetUnitTrailColour(slot_) != colour)
    chart_->SetUnitTrailColour(colour, slot_);
  if (panel == pnlPPIColour && chart_->PPIColour() != colour) chart_->SetPPIColour(colour);
  if (panel == pnlPPIBackgroundColour && chart_->PPIBackgroundColour() != colour)
    chart_->SetPPIBackgroundColour(colour);
  if (panel == pnlChartGridColour && chart_->GridColour() != colour) chart_->SetGridColour(colour);
  chart_->update();
}

// Fills the controls from the chart and records the values for "Cancel". The chart must not be
// null, and the popup keeps the pointer for its later edits. loading_ is needed chiefly for the
// spin boxes, whose setValue emits valueChanged and would write to the chart.
void TfrmPopupKorNavConfig::LoadFromChart(TChartDisplay *chart) {
  loading_ = true;
  chart_ = chart;
  // The fifth shape is offered only with the vehicle layout. rovAdded_ keeps a second load from
  // adding it again, which would shift nothing but show it twice.
  if (window_ && window_->VehicleLayout() && !rovAdded_) {
    cmbSubMarkerShape->addItem(QStringLiteral("ROV"));
    rovAdded_ = true;
  }
  // The Ship shape is offered when its bitmap exists in the markers folder, and is likewise added
  // once.
  if (window_ && !shipAdded_ && QFileInfo::exists(QString::fromStdString(window_->MarkersFolder() + "Boat.bmp"))) {
    cmbShipMarkerShape->addItem(QStringLiteral("Ship"));
    shipAdded_ = true;
  }
  TTrackPointManager &m = chart->Manager();
  // Clears the vehicle options' record as well, so ShowVehicleOptions has to be called after this;
  // otherwise "Cancel" would write the struct's defaults to the window.
  opened_ = TOpened{};
  opened_.ShipColour = chart->GetShipMarkerColour();
  opened_.ShipTrail = chart->GetShipTrailColour();
  ShowPanel(pnlShipColor, opened_.ShipColour);
  ShowPanel(pnlShipTrailColour, opened_.ShipTrail);
  // Each pass repaints the two unit swatches, so after the loop they show slot 304. They match the
  // selected unit once SetUnitList or ComboBoxUnitIDChange runs.
  for (int s : ConfigRecordedSlots()) {
    opened_.UnitColours[s] = {chart->GetUnitMarkerColour(s), chart->GetUnitTrailColour(s)};
    ShowPanel(pnlSubColour, opened_.UnitColours[s].first);
    ShowPanel(pnlSubTrailColour, opened_.UnitColours[s].second);
  }
  opened_.SubSize = m.UnitSymbolSize();
  opened_.ShipSize = m.ShipSymbolSize();
  // A size of 0 or less is not shown here, and btnCancelClick does not put it back either.
  if (opened_.SubSize > 0) seSubPointSize->setValue(opened_.SubSize);
  if (opened_.ShipSize > 0) seShipPointSize->setValue(opened_.ShipSize);
  opened_.MaxPoints = m.MaxUnitPoints;
  if (opened_.MaxPoints > 1) MaxNavPointsSpinEdit->setValue(opened_.MaxPoints);
  // The shape byte is recorded unmasked, so "Cancel" returns exactly the byte found, including the
  // top bit that ShowUnitSlot strips for display.
  for (int s : ConfigRecordedSlots()) opened_.UnitShapes[s] = chart->GetUnitMarkerShape(s);
  opened_.ShipShape = chart->GetUnitMarkerShape(kShipSlot);
  // Reverse of the ship shape handler: 5 becomes item 3, 7 becomes item 4, and other values above
  // 2 show as item 2.
  const auto shipItem = [](uint8_t shape) { return shape == 5 ? 3 : shape == 7 ? 4 : std::min<int>(shape, 2); };
  // Without the Ship item the list ends at index 3, so shape 7 shows as Arrow instead of leaving
  // the box blank. The chart keeps its 7, because setCurrentIndex does not emit activated.
  cmbShipMarkerShape->setCurrentIndex(std::min(shipItem(opened_.ShipShape), cmbShipMarkerShape->count() - 1));
  opened_.ShipLinked = m.ShipMarkerLinked();
  opened_.SubLinked = m.SubMarkerLinked();
  opened_.ShipLink = m.ShipLinkColour;
  opened_.SubLink = m.SubLinkColour;
  cbShipMarkerLink->setChecked(opened_.ShipLinked);
  cbSubMarkerLink->setChecked(opened_.SubLinked);
  pnlShipLinkColour->setEnabled(opened_.ShipLinked);
  pnlSubLinkColour->setEnabled(opened_.SubLinked);
  ShowPanel(pnlShipLinkColour, opened_.ShipLink);
  ShowPanel(pnlSubLinkColour, opened_.SubLink);
  opened_.PPI = chart->PPIColour();
  opened_.PPIBackground = chart->PPIBackgroundColour();
  opened_.Grid = chart->GridColour();
  ShowPanel(pnlPPIColour, opened_.PPI);
  ShowPanel(pnlPPIBackgroundColour, opened_.PPIBackground);
  ShowPanel(pnlChartGridColour, opened_.Grid);
  opened_.Scale = int(chart->ScaleDisplayPosition());
  cmbScalePosition->setCurrentIndex(opened_.Scale);
  opened_.SonarPPI = chart->SonarPPIOn();
  opened_.Outline = chart->ShipOutlineOn();
  CheckBoxSonarPPIOn->setChecked(opened_.SonarPPI);
  CheckBoxShipOutline->setChecked(opened_.Outline);
  // Without a window this reads as off, and "Cancel" then skips the setting.
  opened_.Inverse = window_ && window_->Settings().InverseCursorNavigation;
  ckInverseCursorNavigation->setChecked(opened_.Inverse);
  Edit2->setText(QString::fromStdString(chart->GetShipName()));
  loading_ = false;
}

// Replaces the list, selects its first unit and shows it. Call it after LoadFromChart: without a
// chart the slot is set but nothing is displayed.
void TfrmPopupKorNavConfig::SetUnitList(std::vector<std::string> units) {
  // An empty list would leave no slot to edit, so R0 stands in, giving slot 0. The vector is a
  // copy, and the caller's list is untouched.
  if (units.empty()) units.push_back("R0");
  ComboBoxUnitID->clear();
  for (const std::string &u : units) ComboBoxUnitID->addItem(QString::fromStdString(u));
  ComboBoxUnitID->setCurrentIndex(0);
  ComboBoxUnitIDChange();
}

// Shows the colours, shape and name of the unit in slot_. With no chart or a negative slot the
// controls stay as they are.
void TfrmPopupKorNavConfig::ShowUnitSlot() {
  if (!chart_ || slot_ < 0) return;
  loading_ = true;
  ShowPanel(pnlSubColour, chart_->GetUnitMarkerColour(slot_));
  ShowPanel(pnlSubTrailColour, chart_->GetUnitTrailColour(slot_));
  // The top bit is not part of the shape number: 0x85 is treated as 5.
  const int shape = chart_->GetUnitMarkerShape(slot_) & 0x7F;
  // Shape 5 becomes item 3 and shape 6 item 4. When the ROV item was not added, the limit brings 4
  // down to 3.
  cmbSubMarkerShape->setCurrentIndex(std::min(shape > 2 ? shape - 2 : shape, cmbSubMarkerShape->count() - 1));
  Edit1->setText(QString::fromStdString(chart_->GetUnitName(slot_)));
  Edit2->setText(QString::fromStdString(chart_->GetShipName()));
  loading_ = false;
}

void TfrmPopupKorNavConfig::ComboBoxUnitIDChange() {
  slot_ = SlotOfUnitText(ComboBoxUnitID->currentText().toStdString());
  ShowUnitSlot();
}

// Records the window's vehicle options for "Cancel" and shows them. setChecked does not emit
// clicked, so VehicleOptionClick does not run and nothing is sent back to the window.
void TfrmPopupKorNavConfig::ShowVehicleOptions(bool heading, bool pitchRoll, bool depth, bool enabled, bool available) {
  opened_.VHeading = heading;
  opened_.VPitchRoll = pitchRoll;
  opened_.VDepth = depth;
  opened_.VShow = enabled;
  opened_.VEnabled = available;
  CheckBoxVehicleHeading->setChecked(heading);
  CheckBoxVehiclePitchRoll->setChecked(pitchRoll);
  CheckBoxVehicleDepth->setChecked(depth);
  CheckBoxVehicleDisplay->setChecked(enabled);
  gbVDD->setEnabled(available);
  // The three options can be changed only while the display is on; disabling the group above them
  // blocks them in any case.
  for (QCheckBox *b : {CheckBoxVehicleHeading, CheckBoxVehiclePitchRoll, CheckBoxVehicleDepth}) b->setEnabled(enabled);
}

// The record is changed together with the group, since btnCancelClick hands opened_.VEnabled to
// the window.
void TfrmPopupKorNavConfig::SetVehicleAvailable(bool available) {
  opened_.VEnabled = available;
  gbVDD->setEnabled(available);
}

// Handles the four vehicle boxes. The display box switches the panel and enables the other three;
// a click on one of those sends the state of all three.
void TfrmPopupKorNavConfig::VehicleOptionClick(QCheckBox *box) {
  if (!window_) return;
  if (box == CheckBoxVehicleDisplay) {
    window_->SetShowVehicleDisplay(box->isChecked());
    // In the vehicle layout a scale at position 1 (Bottom Left) moves to 2 (Bottom Right). The box
    // is set as well because setting the chart does not change it here. opened_.Scale keeps the
    // old place for "Cancel".
    if (box->isEnabled() && window_->VehicleLayout() && chart_ &&
        chart_->ScaleDisplayPosition() == TScaleDisplayPosition(1)) {
      chart_->SetScaleDisplayPosition(TScaleDisplayPosition(2));
      cmbScalePosition->setCurrentIndex(2);
    }
    for (QCheckBox *b : {CheckBoxVehicleHeading, CheckBoxVehiclePitchRoll, CheckBoxVehicleDepth})
      b->setEnabled(box->isChecked());
    return;
  }
  // One of the three options always stays on.
  if (!CheckBoxVehicleHeading->isChecked() && !CheckBoxVehiclePitchRoll->isChecked() &&
      !CheckBoxVehicleDepth->isChecked())
    box->setChecked(true);
  // Sent after the correction above, so the window gets the final state. If Depth alone was on and
  // is clicked off, it is ticked again and the window receives off, off, on.
  window_->SetVehicleDisplayShowHeading(CheckBoxVehicleHeading->isChecked());
  window_->SetVehicleDisplayShowPitchRoll(CheckBoxVehiclePitchRoll->isChecked());
  window_->SetVehicleDisplayShowDepth(CheckBoxVehicleDepth->isChecked());
}

// Writes opened_ back to the chart and the window, then closes. Most chart values are compared
// first, so a setter does not run for something that was not changed.
void TfrmPopupKorNavConfig::btnCancelClick() {
  if (chart_) {
    TTrackPointManager &m = chart_->Manager();
    if (chart_->GetShipMarkerColour() != opened_.ShipColour) chart_->SetShipMarkerColour(opened_.ShipColour);
    if (chart_->GetShipTrailColour() != opened_.ShipTrail) chart_->SetShipTrailColour(opened_.ShipTrail);
    // Units listed now whose colours were recorded at opening.
    for (int i = 0; i < ComboBoxUnitID->count(); ++i) {
      // Text that gives no slot yields -1, which is not a key of the record, so such entries are
      // skipped below along with slots that were not recorded.
      const int s = SlotOfUnitText(ComboBoxUnitID->itemText(i).toStdString());
      const auto it = opened_.UnitColours.find(s);
      if (it == opened_.UnitColours.end()) continue;
      if (chart_->GetUnitMarkerColour(s) != it->second.first) chart_->SetUnitMarkerColour(it->second.first, s);
      if (chart_->GetUnitTrailColour(s) != it->second.second) chart_->SetUnitTrailColour(it->second.second, s);
    }
    if (m.UnitSymbolSize() != opened_.SubSize && opened_.SubSize > 0) chart_->SetSubPointSize(uint8_t(opened_.SubSize));
    if (m.ShipSymbolSize() != opened_.ShipSize && opened_.ShipSize > 0)
      chart_->SetShipPointSize(uint8_t(opened_.ShipSize));
    // Shapes are restored for all recorded slots, whether or not the unit is still listed.
    for (const auto &[s, shape] : opened_.UnitShapes)
      if (chart_->GetUnitMarkerShape(s) != shape) chart_->SetUnitMarkerShape(shape, s);
    if (chart_->GetUnitMarkerShape(kShipSlot) != opened_.ShipShape) chart_->SetShipMarkerShape(opened_.ShipShape);
    // The value found at opening, not the last one accepted.
    if (opened_.MaxPoints > 1) {
      m.MaxUnitPoints = opened_.MaxPoints;
      m.MaxShipPoints = opened_.MaxPoints;
    }
    if (m.ShipMarkerLinked() != opened_.ShipLinked) m.SetShipMarkerLinked(opened_.ShipLinked);
    if (m.SubMarkerLinked() != opened_.SubLinked) m.SetSubMarkerLinked(opened_.SubLinked);
    // Plain fields without a setter, so assigning an equal value costs nothing and needs no
    // comparison.
    m.ShipLinkColour = opened_.ShipLink;
    m.SubLinkColour = opened_.SubLink;
    if (chart_->PPIColour() != opened_.PPI) chart_->SetPPIColour(opened_.PPI);
    if (chart_->PPIBackgroundColour() != opened_.PPIBackground) chart_->SetPPIBackgroundColour(opened_.PPIBackground);
    if (chart_->GridColour() != opened_.Grid) chart_->SetGridColour(opened_.Grid);
    if (int(chart_->ScaleDisplayPosition()) != opened_.Scale)
      chart_->SetScaleDisplayPosition(TScaleDisplayPosition(opened_.Scale));
    if (chart_->SonarPPIOn() != opened_.SonarPPI) chart_->SetSonarPPIOn(opened_.SonarPPI);
    if (chart_->ShipOutlineOn() != opened_.Outline) chart_->SetShipOutlineOn(opened_.Outline);
    chart_->update();
  }
  // Kept apart from the chart's part, so the window's options are restored even when no chart was
  // loaded.
  if (window_) {
    window_->MutableSettings().InverseCursorNavigation = opened_.Inverse;
    window_->SetVehicleDisplayShowHeading(opened_.VHeading);
    window_->SetVehicleDisplayShowPitchRoll(opened_.VPitchRoll);
    window_->SetVehicleDisplayShowDepth(opened_.VDepth);
    window_->SetShowVehicleDisplay(opened_.VShow);
    window_->SetVehicleDisplayEnabled(opened_.VEnabled);
  }
  close();
}
