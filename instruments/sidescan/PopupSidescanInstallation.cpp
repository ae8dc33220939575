/*
 * Edits where a waterfall's positions and heading come from and how far each transducer lies from
 * the position's source. Changes stay disabled from the constructor until Loaded has copied the
 * plot's settings in, so half-filled controls cannot overwrite the plot. One pair of editors
 * serves both transducers: port_ tells which pair of the plot's four offsets they show, and each
 * write reads all four, replaces its own and hands them all back. While loaded, the popup is on
 * two notify lists of the globals that refill the unit list; the destructor hands the settings
 * over once more and leaves those lists.
 */
#include "instruments/sidescan/PopupSidescanInstallation.h"

#include "core/base/Arith.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/PopupCommon.h"
#include "core/widgets/RadioGroup.h"
#include "instruments/sidescan/SidePlot.h"
#include "sonar/popups/PopupControls.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <cmath>

namespace {

// Positions of the two entries in rgGeoreference, so they must follow the order of the captions
// given there.
enum { kGeoGPS = 0, kGeoUSBL = 1 };
constexpr int kNavUnitCount = 256;
// The opening list stops at T16, while NavUnitList covers the whole set.
constexpr int kOpeningTransponders = 16;

// The set packs eight units to a byte, lowest bit first: unit 10 is bit 2 of byte 1. n must be
// from 0 to 255 in the loops here, which end at kNavUnitCount.
bool InUnitSet(const TKor100ID_Set &set, int n) { return (set[size_t(n / 8)] >> (n % 8)) & 1; }

// Bits 0 to 2 stand for B301 to B303 and bit 3 for INS, whose unit number 304 continues the row. A
// mask of binary 1010 adds "B302" and "INS"; higher bits are ignored.
void AddBeacons(QStringList &list, uint8_t mask) {
  for (int k = 0; k < 4; ++k)
    if (mask & (1u << k)) list.append(k == 3 ? QStringLiteral("INS") : QStringLiteral("B%1").arg(301 + k));
}

// Centimetres from metres, halves to the even neighbour.
int32_t Centimetres(double metres) { return int32_t(Round(metres * 100)); }

} // namespace

TfrmPopupSidescanInstallation::TfrmPopupSidescanInstallation(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), plot_(PopupData<TSidePlot>(data)), globals_(CurrentGlobals.Get()) {
  SetCaption(tr("Installation"));
  // Nothing acts until the controls show the plot's settings.
  SetChangesEnabled(false);
  QWidget *c = Client();
  rgGeoreference =
      new TRadioGroup(QStringLiteral(" Georeferencing "),
                      {QStringLiteral("From GPS Position Updates"), QStringLiteral("From USBL Position Updates")}, c);
  rgGeoreference->setObjectName(QStringLiteral("rgGeoreference"));
  rgHeading = new TRadioGroup(QStringLiteral(" Heading "),
                              {QStringLiteral("Ship / USBL Compass"), QStringLiteral("Sub / ROV Compass")}, c);
  rgHeading->setObjectName(QStringLiteral("rgHeading"));
  gbGPSOffset = new QGroupBox(QStringLiteral(" Offset (GPS Rx to Transducers) "), c);
  gbGPSOffset->setObjectName(QStringLiteral("gbGPSOffset"));
  QWidget *g = gbGPSOffset;
  lbHead = new QListWidget(g);
  lbHead->setObjectName(QStringLiteral("lbHead"));
  lbHead->setToolTip(QStringLiteral("Transducer Head"));
  lbHead->addItems({QStringLiteral("Port"), QStringLiteral("Starboard")});
  // Room for exactly the two rows with their frame, as the scroll bars are switched off below.
  lbHead->setFixedHeight(lbHead->sizeHintForRow(0) * 2 + 2 * lbHead->frameWidth() + 2);
  lbHead->setMinimumWidth(lbHead->sizeHintForColumn(0) + 2 * lbHead->frameWidth() + 8);
  lbHead->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lbHead->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  labX = popupctl::Label(g, "labX", "X (For/Aft)");
  labY = popupctl::Label(g, "labY", "Y (Port/Stbrd)");
  seXOffset = popupctl::FloatSpin(g, "seXOffset", "+ = Forward / - = Aft", -kOffsetLimit, kOffsetLimit);
  seYOffset = popupctl::FloatSpin(g, "seYOffset", "+ = Starboard / - = Port", -kOffsetLimit, kOffsetLimit);
  for (TFloatSpinEdit *e : {seXOffset, seYOffset}) {
    e->setDecimals(5);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("-000.00000")) + 24);
    // The filter catches an editor that loses the focus while empty; see eventFilter.
    e->installEventFilter(this);
  }
  // Wide enough for either pair of captions.
  for (QLabel *l : {labX, labY}) {
    const QString first = l->text();
    int w = l->sizeHint().width();
    l->setText(l == labX ? QStringLiteral("X (N/S)") : QStringLiteral("Y (E/W)"));
    // The captions change with the georeferencing and heading choices. Taking the wider of each
    // pair as the minimum keeps the editors from shifting when they do.
    w = std::max(w, l->sizeHint().width());
    l->setText(first);
    l->setMinimumWidth(w);
  }
  labXUnit = popupctl::Label(g, "labXUnit", "m");
  labYUnit = popupctl::Label(g, "labYUnit", "m");
  panUnitID = new QWidget(c);
  panUnitID->setObjectName(QStringLiteral("panUnitID"));
  labUnitID = popupctl::Label(panUnitID, "labUnitID", "Unit ID:");
  ComboBoxUnitID = new QComboBox(panUnitID);
  ComboBoxUnitID->setObjectName(QStringLiteral("ComboBoxUnitID"));
  ComboBoxUnitID->setMinimumContentsLength(4);
  auto *unitRow = new QHBoxLayout(panUnitID);
  unitRow->setContentsMargins(0, 0, 0, 0);
  unitRow->addWidget(labUnitID);
  unitRow->addWidget(ComboBoxUnitID, 1);
  btnOK = popupedit::CloseButton(this, c);

  auto *offsets = new QGridLayout(gbGPSOffset);
  offsets->setContentsMargins(4, 2, 4, 4);
  offsets->setHorizontalSpacing(4);
  offsets->setVerticalSpacing(3);
  offsets->addWidget(lbHead, 0, 0, 2, 1, Qt::AlignTop);
  offsets->addWidget(labX, 0, 1);
  offsets->addWidget(seXOffset, 0, 2);
  offsets->addWidget(labXUnit, 0, 3);
  offsets->addWidget(labY, 1, 1);
  offsets->addWidget(seYOffset, 1, 2);
  offsets->addWidget(labYUnit, 1, 3);

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  grid->addWidget(rgGeoreference, 0, 0);
  grid->addWidget(rgHeading, 0, 1);
  grid->addWidget(gbGPSOffset, 1, 0, 1, 2);
  grid->addWidget(panUnitID, 2, 0);
  grid->addWidget(btnOK, 2, 1, Qt::AlignRight);
  grid->setRowStretch(3, 1);
  popupctl::FitClient(this, grid, 329, 179);

  rgGeoreference->OnClick = [this](QObject *) { rgGeoreferenceClick(); };
  rgHeading->OnClick = [this](QObject *) { rgHeadingClick(); };
  connect(lbHead, &QListWidget::itemClicked, this, [this] { lbHeadClick(); });
  // Moving through the list by keyboard gives no click, so both signals are needed. A click that
  // also changes the row runs the handler twice, and the second run ends early in SelectHead.
  connect(lbHead, &QListWidget::currentRowChanged, this, [this] { lbHeadClick(); });
  for (TFloatSpinEdit *e : {seXOffset, seYOffset})
    popupedit::OnEdit(
        this, e, [this, e](double v) { OffsetChange(e, v); },
        [this, e](double v) {
          // Beyond the limits the editor goes back to the limit, which then
          // counts.
          const double limit = std::copysign(kOffsetLimit, v);
          {
            // The inner braces end the fill before OffsetChange hands the limit over.
            TPopupFill fill(this);
            e->setValue(limit);
          }
          OffsetChange(e, limit);
        });
  // activated is emitted for the operator's choice but not for setCurrentIndex, so refilling the
  // list in SetUnitIDList does not come back here as a choice.
  connect(ComboBoxUnitID, &QComboBox::activated, this, [this] { ComboBoxUnitIDChange(); });
}

// The controls are still alive in this body, since Qt deletes the children later, in the base
// destructor; that is why their values can still be read.
TfrmPopupSidescanInstallation::~TfrmPopupSidescanInstallation() {
  if (ChangesEnabled() && plot_) {
    plot_->SetUseUSBLPosition(rgGeoreference->ItemIndex() == kGeoUSBL);
    HandOffsets();
  }
  if (globals_) {
    // The callbacks added in Loaded capture this, so they must be off the lists before the object
    // goes.
    globals_->NavUnitsNotifyList.RemoveComponent(this);
    globals_->BeaconMaskNotifyList.RemoveComponent(this);
  }
}

void TfrmPopupSidescanInstallation::Loaded() {
  TfrmPopup::Loaded();
  if (!plot_) return;
  SettingsToControls();
  // Must follow SettingsToControls: from here on OffsetChange and HandOffsets' callers write to
  // the plot.
  SetChangesEnabled(true);
  if (globals_) {
    // Each callback replaces the whole list: a change of positioning units leaves just those units
    // in it, a change of beacons just the beacons.
    globals_->NavUnitsNotifyList.Add(this, [this](QObject *) { SetUnitIDList(NavUnitList(*globals_)); });
    globals_->BeaconMaskNotifyList.Add(this, [this](QObject *) { SetUnitIDList(BeaconUnitList(*globals_)); });
  }
}

// The two radio groups are set first because the caption, the labels and the enabling below are
// worked out from them. Needs a live plot, which Loaded has tested.
void TfrmPopupSidescanInstallation::SettingsToControls() {
  const TSidePlot &p = *plot_;
  // A compass type beyond the two offered chooses neither.
  rgHeading->SetItemIndex(p.ExtCompassType() <= 1 ? int(p.ExtCompassType()) : -1);
  rgGeoreference->SetItemIndex(p.UseUSBLPosition() ? kGeoUSBL : kGeoGPS);
  UpdateOffsetCaption();
  UpdateOffsetLabels();
  EnableOffsetControls();
  EnableUnitControls();
  {
    // Without the blocker the row change would run lbHeadClick, which also moves the focus.
    const QSignalBlocker block(lbHead);
    lbHead->setCurrentRow(0);
  }
  // Set directly and followed by ShowHeadOffsets, because SelectHead does nothing when port_
  // already has the wanted value.
  port_ = true;
  ShowHeadOffsets();
}

void TfrmPopupSidescanInstallation::UpdateOffsetCaption() {
  gbGPSOffset->setTitle(rgGeoreference->ItemIndex() == kGeoUSBL ? QStringLiteral(" Offset (USBL Unit to Transducers) ")
                                                                : QStringLiteral(" Offset (GPS Rx to Transducers) "));
}

void TfrmPopupSidescanInstallation::UpdateOffsetLabels() {
  // Offsets from the ship's antenna on the ship's heading lie north and
  // east; from a vehicle or a USBL unit they lie along the vehicle.
  const bool grid = rgGeoreference->ItemIndex() == kGeoGPS && rgHeading->ItemIndex() == 0;
  labX->setText(grid ? QStringLiteral("X (N/S)") : QStringLiteral("X (For/Aft)"));
  labY->setText(grid ? QStringLiteral("Y (E/W)") : QStringLiteral("Y (Port/Stbrd)"));
}

// The offsets can be edited under either georeferencing choice, so nothing is tested here.
void TfrmPopupSidescanInstallation::EnableOffsetControls() {
  for (QWidget *w : std::initializer_list<QWidget *>{gbGPSOffset, labX, labY, seXOffset, seYOffset, labXUnit, labYUnit})
    w->setEnabled(true);
}

// The unit is used to pick a USBL position source, so it can be chosen only while USBL is.
void TfrmPopupSidescanInstallation::EnableUnitControls() {
  const bool usbl = rgGeoreference->ItemIndex() == kGeoUSBL;
  for (QWidget *w : std::initializer_list<QWidget *>{panUnitID, ComboBoxUnitID, labUnitID}) w->setEnabled(usbl);
}

void TfrmPopupSidescanInstallation::rgGeoreferenceClick() {
  if (!plot_) return;
  plot_->SetUseUSBLPosition(rgGeoreference->ItemIndex() == kGeoUSBL);
  UpdateOffsetCaption();
  UpdateOffsetLabels();
  EnableOffsetControls();
  EnableUnitControls();
  // Before loading is complete the editors may not yet show the plot's offsets, and handing them
  // over would replace the real ones.
  if (ChangesEnabled()) HandOffsets();
}

void TfrmPopupSidescanInstallation::rgHeadingClick() {
  // Index -1 means no entry is chosen; cast to uint8_t it would become 255.
  if (!plot_ || rgHeading->ItemIndex() < 0) return;
  plot_->SetExtCompassType(uint8_t(rgHeading->ItemIndex()));
  // The offsets' directions follow the compass as well.
  UpdateOffsetLabels();
}

void TfrmPopupSidescanInstallation::lbHeadClick() {
  // Comes before SelectHead so that an empty editor losing the focus here stores its zero while
  // port_ still names the transducer it was showing.
  gbGPSOffset->setFocus();
  // Any row but 1 counts as port, including -1 for no current row.
  SelectHead(lbHead->currentRow() != 1);
}

void TfrmPopupSidescanInstallation::SelectHead(bool port) {
  // Choosing the transducer already shown leaves the editors alone, so a number being typed is not
  // replaced.
  if (port == port_) return;
  port_ = port;
  ShowHeadOffsets();
}

void TfrmPopupSidescanInstallation::ShowHeadOffsets() {
  if (!plot_) return;
  const std::array<int32_t, 4> o = plot_->GPSOffsets();
  // The four offsets are port X, port Y, starboard X, starboard Y, in centimetres. For starboard k
  // is 2, and a stored 1234 is shown as 12.34.
  const size_t k = port_ ? 0 : 2;
  // Showing another transducer edits nothing.
  TPopupFill fill(this);
  seXOffset->setValue(o[k] / 100.0);
  seYOffset->setValue(o[k + 1] / 100.0);
}

// Writes one offset and keeps the other three as the plot has them. The starboard Y editor gives
// index 2 + 1 = 3, and 12.346 m is stored as 1235, so decimals past the centimetre are lost.
void TfrmPopupSidescanInstallation::OffsetChange(TFloatSpinEdit *edit, double value) {
  if (!ChangesEnabled() || !plot_) return;
  std::array<int32_t, 4> o = plot_->GPSOffsets();
  o[size_t((port_ ? 0 : 2) + (edit == seYOffset ? 1 : 0))] = Centimetres(value);
  plot_->SetGPSOffsets(o[0], o[1], o[2], o[3]);
}

bool TfrmPopupSidescanInstallation::eventFilter(QObject *watched, QEvent *event) {
  // An offset editor left empty means no offset.
  if (event->type() == QEvent::FocusOut && (watched == seXOffset || watched == seYOffset)) {
    auto *edit = static_cast<TFloatSpinEdit *>(watched);
    if (edit->text().trimmed().isEmpty()) {
      {
        // Blocked so that the zero reaches the plot once, through the direct call below, and not
        // through the editor's own signal as well.
        const QSignalBlocker block(edit);
        edit->setValue(0);
      }
      OffsetChange(edit, 0);
    }
  }
  // The base class still sees the event and decides whether it goes on to the editor.
  return TfrmPopup::eventFilter(watched, event);
}

// Does not test ChangesEnabled itself; both callers do so first. The clamp covers an editor still
// holding a number beyond the limits: 612.5 is stored as 50000.
void TfrmPopupSidescanInstallation::HandOffsets() {
  if (!plot_) return;
  std::array<int32_t, 4> o = plot_->GPSOffsets();
  const size_t k = port_ ? 0 : 2;
  o[k] = Centimetres(std::clamp(seXOffset->value(), -kOffsetLimit, kOffsetLimit));
  o[k + 1] = Centimetres(std::clamp(seYOffset->value(), -kOffsetLimit, kOffsetLimit));
  plot_->SetGPSOffsets(o[0], o[1], o[2], o[3]);
}

void TfrmPopupSidescanInstallation::ComboBoxUnitIDChange() {
  rgGeoreference->setFocus();
  const int unit = EntryUnitID(ComboBoxUnitID->currentText());
  // An entry that names no unit gives -1, which for the plot means having no unit, so it is not
  // passed on.
  if (plot_ && unit >= 0) plot_->SetUSBLUnitID(unit);
}

int TfrmPopupSidescanInstallation::EntryUnitID(const QString &entry) {
  if (entry.contains(QLatin1Char('I'), Qt::CaseInsensitive)) return kINSUnitID;
  QString digits = entry.trimmed();
  // "T7" leaves "7" and "B302" leaves "302". An empty rest or leftover letters fail in toInt and
  // give -1, as does a negative number.
  digits.remove(QRegularExpression(QStringLiteral("[TtBbRr]")));
  bool ok = false;
  const int n = digits.toInt(&ok);
  return ok && n >= 0 ? n : -1;
}

void TfrmPopupSidescanInstallation::SetUnitIDList(QStringList list) {
  if (list.isEmpty()) list.append(QStringLiteral("R0"));
  ComboBoxUnitID->clear();
  ComboBoxUnitID->addItems(list);
  ComboBoxUnitID->setCurrentIndex(0);
  if (!plot_) return;
  // Runs from the end so that the first of several matching entries is the one left chosen.
  for (int i = int(list.size()) - 1; i >= 0; --i)
    if (EntryUnitID(list[i]) == plot_->USBLUnitID()) ComboBoxUnitID->setCurrentIndex(i);
  // Comes last and writes to the plot, so merely filling the list gives a unit to a plot that had
  // none. The list cannot be empty here, thanks to the first line.
  if (plot_->USBLUnitID() == -1) plot_->SetUSBLUnitID(EntryUnitID(list[0]));
}

// With units 0 and 3 in use and a beacon mask of binary 0010 the list is "R0", "T3", "B302". It
// may be empty; SetUnitIDList deals with that.
QStringList TfrmPopupSidescanInstallation::OpeningUnitList(const TConGlobals &g) {
  QStringList list;
  if (InUnitSet(g.NavUnits(), 0)) list.append(QStringLiteral("R0"));
  for (int n = 1; n <= kOpeningTransponders; ++n)
    if (InUnitSet(g.NavUnits(), n)) list.append(QStringLiteral("T%1").arg(n));
  AddBeacons(list, g.BeaconMask());
  return list;
}

// Goes through the whole set, so a unit such as 20, which the opening list passes over, appears as
// "T20".
QStringList TfrmPopupSidescanInstallation::NavUnitList(const TConGlobals &g) {
  QStringList list;
  for (int n = 0; n < kNavUnitCount; ++n)
    if (InUnitSet(g.NavUnits(), n)) list.append(n == 0 ? QStringLiteral("R0") : QStringLiteral("T%1").arg(n));
  return list;
}

QStringList TfrmPopupSidescanInstallation::BeaconUnitList(const TConGlobals &g) {
  QStringList list;
  AddBeacons(list, g.BeaconMask());
  return list;
}
