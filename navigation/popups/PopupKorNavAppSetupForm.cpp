/*
 * Builds and runs the dialog that sets units, coordinate style, the transponders and responder in
 * use, remote beacons and a few options. The constructor only creates and connects the controls;
 * Loaded then calls FormCreate, which takes working copies of the parameters and beacon mask and
 * records the values Cancel may need. Unit and beacon ticks change those copies and are published
 * to the form globals at once, while Ok hands the copies to the ConKorNav object. Two notification
 * lists redraw the dialog while it is open.
 */
#include "navigation/popups/PopupKorNavAppSetupForm.h"

#include "core/globals/ConGlobals.h"
#include "core/widgets/RadioGroup.h"
#include "navigation/window/KorNavForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmPopupKorNavAppSetup::TfrmPopupKorNavAppSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), window_(PopupData<TbaKorNavForm>(data)) {
  using namespace popupctl;
  SetCaption(QStringLiteral("Nav Setup"));
  QWidget *c = Client();
  ImperialMetricComboBox = Combo(c, "ImperialMetricComboBox", nullptr, {"Metric", "Imperial"});
  rgCoordinateSystem = new TRadioGroup(
      QStringLiteral("Coordinate System"),
      {"Decimal Degrees", "Degrees, Minutes, Seconds", "Degrees, Decimal minutes", "Universal Transverse Mercator"}, c);
  rgCoordinateSystem->setObjectName(QStringLiteral("rgCoordinateSystem"));
  ChkHints = Check(c, "ChkHints", "Show Hints");
  gbResponder = new QGroupBox(QStringLiteral("Responder"), c);
  gbResponder->setObjectName(QStringLiteral("gbResponder"));
  ck_Resp = Check(gbResponder, "ck_Resp", "R0");
  (new QHBoxLayout(gbResponder))->addWidget(ck_Resp);
  gbCheckBoxArray = new QGroupBox(QStringLiteral("Transponders"), c);
  gbCheckBoxArray->setObjectName(QStringLiteral("gbCheckBoxArray"));
  auto *tg = new QGridLayout(gbCheckBoxArray);
  tg->setVerticalSpacing(1);
  for (int n = 0; n < 16; ++n) {
    // Object names are padded to two digits while captions are not: n = 5 gives
    // "CheckBoxTransponder06" with the caption "T6". The grid fills column by column, so that box
    // sits in row 1, column 1.
    const QByteArray name = QStringLiteral("CheckBoxTransponder%1").arg(n + 1, 2, 10, QChar('0')).toLatin1();
    CheckBoxTransponder[size_t(n)] = Check(gbCheckBoxArray, name.constData(), "T");
    CheckBoxTransponder[size_t(n)]->setText(QStringLiteral("T%1").arg(n + 1));
    tg->addWidget(CheckBoxTransponder[size_t(n)], n % 4, n / 4);
  }
  udTranspIdx = Spin(gbCheckBoxArray, "udTranspIdx", nullptr, 0, 16);
  tg->addWidget(udTranspIdx, 4, 0, 1, 2);
  gb_Remote = new QGroupBox(QStringLiteral("Remote Beacon Selection"), c);
  gb_Remote->setObjectName(QStringLiteral("gb_Remote"));
  auto *rl = new QGridLayout(gb_Remote);
  for (int b = 0; b < 3; ++b) {
    const QByteArray name = QStringLiteral("CheckBoxBeacon%1").arg(b + 1).toLatin1();
    CheckBoxBeacon[size_t(b)] = Check(gb_Remote, name.constData(), "B");
    // The captions run from B301 to B303, but the box index b is what selects the bit in beacons_.
    CheckBoxBeacon[size_t(b)]->setText(QStringLiteral("B%1").arg(301 + b));
    rl->addWidget(CheckBoxBeacon[size_t(b)], 0, b);
  }
  // The order of these items matters: the index is cast straight to TBeaconStringType, and
  // SetBeaconType compares it with 5.
  BeaconStringComboBox = Combo(gb_Remote, "BeaconStringComboBox", nullptr,
                               {"All Strings", "NMEA GGA", "NMEA GLL", "NMEA RMC", "$PSIMSSB", "HPR 300P ", "TP-2EC"});
  ck_Checksum = Check(gb_Remote, "ck_Checksum", "Checksum");
  rl->addWidget(BeaconStringComboBox, 1, 0, 1, 2);
  rl->addWidget(ck_Checksum, 1, 2);
  ck_BeepOnPingOk = Check(c, "ck_BeepOnPingOk", "BeepOnPingOk");
  ck_SonarSync = Check(c, "ck_SonarSync", "Txpdr/Sonar Sync");
  // The box stays hidden but still carries a value: RefreshUnitPage loads it from the first sync
  // byte and Ok writes it back, so that setting survives an Ok.
  ck_SonarSync->setVisible(false);
  ck_AutoRangeOn = Check(c, "ck_AutoRangeOn", "AutoRange On");
  OkButton = Button(c, "OkButton", "Ok");
  CancelButton = Button(c, "CancelButton", "Cancel");

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setVerticalSpacing(3);
  auto *units = new QHBoxLayout;
  units->addWidget(Label(c, "lblUnits", "Units:"));
  units->addWidget(ImperialMetricComboBox, 1);
  grid->addLayout(units, 0, 0);
  grid->addWidget(ChkHints, 0, 1);
  grid->addWidget(rgCoordinateSystem, 1, 0, 1, 2);
  grid->addWidget(gbResponder, 2, 0);
  grid->addWidget(ck_BeepOnPingOk, 2, 1);
  grid->addWidget(gbCheckBoxArray, 3, 0, 1, 2);
  grid->addWidget(gb_Remote, 4, 0, 1, 2);
  grid->addWidget(ck_AutoRangeOn, 5, 0);
  grid->addWidget(ck_SonarSync, 5, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  grid->addLayout(buttons, 6, 0, 1, 2);
  FitClient(this, grid, 300, 420);

  TConKorNav &nav = *window_->ConKorNav1();
  // The activated signal comes only from the operator's choice, so setting the index in FormCreate
  // does not switch the units.
  connect(ImperialMetricComboBox, &QComboBox::activated, this,
          [this](int index) { window_->SetUnitsImperial(index == 1); });
  rgCoordinateSystem->OnClick = [this, &nav](QObject *) {
    // A negative index, meaning no button is chosen, becomes 0, decimal degrees. The style is then
    // written to three places, the ConKorNav object, the settings and the chart, which must agree;
    // Cancel restores the same three.
    const int cs = std::max(0, rgCoordinateSystem->ItemIndex());
    nav.WindowCoordSystem = uint8_t(cs);
    window_->MutableSettings().CoordinateSystem = uint8_t(cs);
    window_->ChartTrackerDisplay()->SetCoordinateSystem(TCoordinateSystem(cs));
  };
  connect(ChkHints, &QCheckBox::clicked, this, [this](bool on) { window_->SetShowHint(on); });
  connect(ck_Resp, &QCheckBox::clicked, this, [this](bool on) {
    // The responder is unit 0 of the same set that holds the transponders. Units() is edited as a
    // local copy, so the change counts only once it is copied back into the parameter bytes.
    TKor100ID_Set set = params_.Units();
    SetUnitInSet(set, 0, on);
    std::copy(set.begin(), set.end(), params_.Bytes.begin() + kornavparams::UnitSet);
    PublishUnits();
  });
  // Unlike clicked, toggled also fires when code calls setChecked, so drawing a page reaches this
  // handler too. The paging_ flag lets CheckBoxTransponderClick tell the two apart.
  for (QCheckBox *box : CheckBoxTransponder)
    connect(box, &QCheckBox::toggled, this, [this, box] { CheckBoxTransponderClick(box); });
  connect(udTranspIdx, &QSpinBox::valueChanged, this, [this](int page) {
    paging_ = true;
    ShowUnitPage(page);
    paging_ = false;
  });
  for (int b = 0; b < 3; ++b)
    connect(CheckBoxBeacon[size_t(b)], &QCheckBox::clicked, this, [this, b](bool on) {
      // Sets or clears one bit and leaves the others: from mask 5 (B301 and B303), ticking B302
      // gives 7, and unticking B301 gives 4.
      beacons_ = on ? uint8_t(beacons_ | (1u << b)) : uint8_t(beacons_ & ~(1u << b));
      window_->FormGlobals().SetBeaconMask(beacons_);
    });
  connect(BeaconStringComboBox, &QComboBox::activated, this, [this, &nav](int index) {
    nav.SetBeaconStringType(TBeaconStringType(index));
    SetBeaconType(index);
  });
  connect(ck_Checksum, &QCheckBox::clicked, this, [this](bool on) { window_->FormGlobals().SetBeaconsCksumOn(on); });
  connect(ck_AutoRangeOn, &QCheckBox::clicked, this, [this](bool on) { window_->MutableSettings().AutoRangeOn = on; });
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });

  globals_ = &window_->FormGlobals();
  TConGlobals &g = *globals_;
  // The dialog itself is the key of both subscriptions. The destructor removes them by that key;
  // otherwise the lists would go on calling into a destroyed dialog.
  g.HeadAliveNotifyList.Add(this, [this](QObject *) { RefreshRemoteGroup(); });
  g.KorNavOptionNotifyList.Add(this, [this](QObject *) { ReloadParameters(); });
}

TfrmPopupKorNavAppSetup::~TfrmPopupKorNavAppSetup() {
  // The window may be gone already (its children go last): the global
  // state is the one subscribed to.
  globals_->HeadAliveNotifyList.RemoveComponent(this);
  globals_->KorNavOptionNotifyList.RemoveComponent(this);
}

void TfrmPopupKorNavAppSetup::Loaded() {
  TfrmPopup::Loaded();
  FormCreate();
}

void TfrmPopupKorNavAppSetup::FormCreate() {
  TConKorNav &nav = *window_->ConKorNav1();
  const TConGlobals &g = window_->FormGlobals();
  // The radio group has four styles, 0 to 3, so a larger stored value is shown as the last one.
  // The result is also kept as the value Cancel goes back to.
  openedCoordinates_ = std::min<int>(nav.WindowCoordSystem, 3);
  rgCoordinateSystem->SetItemIndex(openedCoordinates_);
  ChkHints->setChecked(window_->ShowHint());
  ck_AutoRangeOn->setVisible(window_->ServiceModeOn());
  ck_AutoRangeOn->setChecked(window_->Settings().AutoRangeOn);
  paging_ = false;
  // Both working copies must be loaded before RefreshUnitPage below, which draws the ticks from
  // them.
  params_ = nav.Params();
  beacons_ = nav.BeaconsSelected();
  {
    // The page selector starts at the first page, not blank.
    const QSignalBlocker block(udTranspIdx);
    udTranspIdx->setValue(0);
  }
  RefreshUnitPage();
  openedImperial_ = nav.ImperialUnits();
  ImperialMetricComboBox->setCurrentIndex(openedImperial_ ? 1 : 0);
  openedBeaconType_ = int(nav.BeaconStringType());
  BeaconStringComboBox->setCurrentIndex(openedBeaconType_);
  SetBeaconType(openedBeaconType_);
  gb_Remote->setEnabled(true);
  for (QCheckBox *b : CheckBoxBeacon) b->setEnabled(true);
  const uint8_t model = window_->HeadModel();
  // Index 15 is the last box of the page, T16 on the first one. It is offered only for head models
  // 1 and 2, or in service mode.
  CheckBoxTransponder[15]->setVisible(model == 1 || model == 2 || window_->ServiceModeOn());
  ck_Checksum->setChecked(g.BeaconsCksumOn());
}

// The checksum choice applies to the first five list entries: index 4, "$PSIMSSB", enables the
// box, while 5 and 6 grey it.
void TfrmPopupKorNavAppSetup::SetBeaconType(int index) { ck_Checksum->setEnabled(index < 5); }

// Sends the edited unit set to the form globals without waiting for Ok; the ConKorNav object gets
// the parameters only in OkButtonClick.
void TfrmPopupKorNavAppSetup::PublishUnits() { window_->FormGlobals().SetNavUnits(params_.Units()); }

void TfrmPopupKorNavAppSetup::RefreshUnitPage() {
  TConKorNav &nav = *window_->ConKorNav1();
  udTranspIdx->setVisible(IdBits8());
  // Without 8-bit ids the page selector is hidden and only units 1 to 16 can be chosen, so the
  // page goes back to 0. The signal is blocked because the page is drawn just below anyway.
  if (!IdBits8()) {
    const QSignalBlocker block(udTranspIdx);
    udTranspIdx->setValue(0);
  }
  paging_ = true;
  ShowUnitPage(udTranspIdx->value());
  paging_ = false;
  ck_BeepOnPingOk->setChecked(window_->Settings().BeepOnPingOk);
  ck_SonarSync->setChecked(window_->FormGlobals().TxpdrSync()[0] != 0);
  // With no responder fitted, unit 0 is taken out of the working copy, so Ok cannot apply it. This
  // must follow ShowUnitPage, which ticks the box from the set as it was before.
  if (!nav.ResponderFitted) {
    TKor100ID_Set set = params_.Units();
    SetUnitInSet(set, 0, false);
    std::copy(set.begin(), set.end(), params_.Bytes.begin() + kornavparams::UnitSet);
    ck_Resp->setChecked(false);
    ck_Resp->setEnabled(false);
  } else {
    ck_Resp->setEnabled(true);
  }
  const bool transmit = nav.GetTransmitEnabled();
  gbCheckBoxArray->setEnabled(transmit);
  for (QCheckBox *b : CheckBoxTransponder) b->setEnabled(transmit);
  gbCheckBoxArray->setTitle(transmit ? QStringLiteral("Transponders")
                                     : QStringLiteral("Transponders unavailable, no transmit"));
}

// Redraws the sixteen boxes for one page from params_, along with the responder and beacon ticks.
// Each box gets its unit number as the "Tag" property, which CheckBoxTransponderClick reads to
// know which unit was meant.
void TfrmPopupKorNavAppSetup::ShowUnitPage(int page) {
  const TKor100ID_Set set = params_.Units();
  // The earlier flag is put back rather than cleared, so a caller that raised paging_ itself keeps
  // its guard after this returns.
  const bool was = paging_;
  paging_ = true;
  ck_Resp->setChecked(UnitInSet(set, 0));
  for (int b = 0; b < 3; ++b) CheckBoxBeacon[size_t(b)]->setChecked((beacons_ >> b) & 1);
  for (int n = 1; n <= 16; ++n) {
    // Page 2 with n = 3 is unit 35, shown in the third box.
    const int unit = 16 * page + n;
    QCheckBox *box = CheckBoxTransponder[size_t(n - 1)];
    // Unit numbers end at 255. On page 15 the last box would be unit 256, so it is shown unticked
    // without looking in the set.
    box->setChecked(unit <= 255 && UnitInSet(set, unit));
    box->setText(QStringLiteral("T%1").arg(unit));
    box->setProperty("Tag", unit);
  }
  paging_ = was;
}

void TfrmPopupKorNavAppSetup::CheckBoxTransponderClick(QCheckBox *box) {
  // While a page is being drawn, the ticks come from the set itself; handling them as clicks would
  // write to the set and publish it for each box that changed.
  if (paging_) return;
  const int tag = box->property("Tag").toInt();
  if (tag < 0 || tag > 255) return;
  TKor100ID_Set set = params_.Units();
  SetUnitInSet(set, tag, box->isChecked());
  std::copy(set.begin(), set.end(), params_.Bytes.begin() + kornavparams::UnitSet);
  PublishUnits();
}

void TfrmPopupKorNavAppSetup::RefreshRemoteGroup() {
  // The remote group is usable once the head has been seen alive, or at any time in the vehicle
  // layout. The beacon boxes also need 8-bit ids to be off.
  const bool enabled = window_->FormGlobals().HeadAliveSeen() || window_->VehicleLayout();
  gb_Remote->setEnabled(enabled);
  for (QCheckBox *b : CheckBoxBeacon) b->setEnabled(enabled && !IdBits8());
  RefreshUnitPage();
}

void TfrmPopupKorNavAppSetup::ReloadParameters() {
  // The working copy is replaced by the current parameters, so the unit ticks follow them from
  // here on; beacons_ is not reloaded.
  params_ = window_->ConKorNav1()->Params();
  RefreshRemoteGroup();
}

void TfrmPopupKorNavAppSetup::OkButtonClick() {
  TConKorNav &nav = *window_->ConKorNav1();
  TConGlobals &g = window_->FormGlobals();
  nav.ApplyParams(params_);
  nav.SetBeaconsSelected(beacons_);
  window_->MutableSettings().BeepOnPingOk = ck_BeepOnPingOk->isChecked();
  // Only the first sync byte belongs to this dialog. The whole array is read, changed and written
  // back so that the other 26 bytes keep their values.
  std::array<uint8_t, 27> sync = g.TxpdrSync();
  sync[0] = ck_SonarSync->isChecked() ? 1 : 0;
  g.SetTxpdrSync(sync);
  window_->SetUnitsImperial(ImperialMetricComboBox->currentIndex() == 1);
  nav.SetBeaconStringType(TBeaconStringType(std::max(0, BeaconStringComboBox->currentIndex())));
  // The PPI marks are rebuilt and the tracks of unselected units cleared only after ApplyParams
  // above has handed over the new unit set.
  window_->BuildPPIMarks(window_->USBLPPIPlot()->SnailPoints());
  window_->ClearUnselectedUnitTracks();
  close();
}

void TfrmPopupKorNavAppSetup::CancelButtonClick() {
  TConKorNav &nav = *window_->ConKorNav1();
  // Each value is put back only if it now differs from the one recorded in FormCreate, so an
  // unchanged setting causes no call.
  if (nav.WindowCoordSystem != openedCoordinates_) {
    nav.WindowCoordSystem = uint8_t(openedCoordinates_);
    window_->MutableSettings().CoordinateSystem = uint8_t(openedCoordinates_);
    window_->ChartTrackerDisplay()->SetCoordinateSystem(TCoordinateSystem(openedCoordinates_));
  }
  if (nav.ImperialUnits() != openedImperial_) nav.SetImperialUnits(openedImperial_);
  if (int(nav.BeaconStringType()) != openedBeaconType_) nav.SetBeaconStringType(TBeaconStringType(openedBeaconType_));
  close();
}
