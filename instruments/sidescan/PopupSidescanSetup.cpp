/*
 * Edits a sidescan head's dual-channel switch and the gain slope of its two channels. Loaded
 * subscribes to both slope properties and fills the controls. After that an edit goes to the node,
 * a change of a property comes back through ShowSlopes, and a new head configuration runs
 * UpdateSlopeControls again. The default slopes are read from the raw configuration record, at
 * offsets that depend on the head type. The node is held through a QPointer and tested before use,
 * because it may go away while the popup is open.
 */
#include "instruments/sidescan/PopupSidescanSetup.h"

#include "core/base/Bytes.h"
#include "core/binding/DispProp.h"
#include "core/widgets/PopupCommon.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <algorithm>

namespace {

// Offsets in the head's user configuration record.
constexpr size_t kSideCfgHeadType = 46;
// Each slope is a two-byte little-endian value, so the pair fills bytes 96 to 99.
constexpr size_t kSideCfgSlope0 = 96, kSideCfgSlope1 = 98;
// Head types that keep their defaults at these offsets instead.
constexpr size_t kSideCfgDigSlope0 = 65, kSideCfgDigSlope1 = 108;
// Type 0 must stay out of this list: DefaultSlopes uses it for a record too short to hold a type.
constexpr uint8_t kSideDigSlopeTypes[] = {1, 2, 3, 5, 6, 15, 25, 30, 32, 33, 35, 36, 39, 44};
// Either side of a default; the fixed limits when the head has none.
constexpr int kSlopeAround = 50;
// With a default of 120 the editor runs from 70 to 170; with none it runs from 50 to 200.
constexpr int kSlopeLow = 50, kSlopeHigh = 200;

// Gives 0 for a field that is not wholly inside the record, and callers take 0 as no default. In a
// 99-byte record the field at 98 would need byte 99, so it reads as 0.
int CfgU16(ByteSpan cfg, size_t at) { return at + 2 <= cfg.size() ? int(GetLE<uint16_t>(cfg, at)) : 0; }

} // namespace

TfrmPopupSidescanSetup::TfrmPopupSidescanSetup(QWidget *owner, QObject *data)
    : TfrmPopupHead(owner, data, PopupData<TConSidescan>(data)), node_(PopupData<TConSidescan>(data)) {
  SetCaption(tr("Sidescan Setup"));
  QWidget *c = Client();
  chkInterleavedScan = popupctl::Check(c, "chkInterleavedScan", "Interleaved Scan");
  cxGroupBox1 = new QGroupBox(QStringLiteral("Slope "), c);
  cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
  seSlope0 = popupctl::FloatSpin(cxGroupBox1, "seSlope0", "Gain Slope (0-255)", kSlopeLow, kSlopeHigh, 1);
  seSlope1 = popupctl::FloatSpin(cxGroupBox1, "seSlope1", "Gain Slope (0-255)", kSlopeLow, kSlopeHigh, 1);
  for (TFloatSpinEdit *e : {seSlope0, seSlope1}) {
    // The properties hold whole numbers. Without decimals the editor cannot show a fraction that
    // SlopeChange would cut off.
    e->setDecimals(0);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 24);
  }
  btnDefault = popupctl::Button(c, "btnDefault", "Default");
  btnOK = popupedit::CloseButton(this, c);

  auto *slopes = new QGridLayout(cxGroupBox1);
  slopes->setContentsMargins(4, 2, 4, 4);
  slopes->setHorizontalSpacing(6);
  slopes->addWidget(popupctl::Label(cxGroupBox1, "labSlope0", "Left Chan"), 0, 0);
  slopes->addWidget(seSlope0, 0, 1);
  slopes->addWidget(popupctl::Label(cxGroupBox1, "labSlope1", "Right Chan"), 1, 0);
  slopes->addWidget(seSlope1, 1, 1);
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setVerticalSpacing(3);
  grid->addWidget(chkInterleavedScan, 0, 0, 1, 2);
  grid->addWidget(cxGroupBox1, 1, 0, 1, 2);
  grid->setRowStretch(2, 1);
  grid->addWidget(btnDefault, 3, 0);
  grid->addWidget(btnOK, 3, 1);
  popupctl::FitClient(this, grid, 150, 120);

  popupedit::OnEdit(this, chkInterleavedScan, [this](bool) { chkInterleavedScanClick(); });
  popupedit::OnEdit(this, seSlope0, [this](double v) { SlopeChange(0, v); });
  popupedit::OnEdit(this, seSlope1, [this](double v) { SlopeChange(1, v); });
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
}

void TfrmPopupSidescanSetup::Loaded() {
  TfrmPopupHead::Loaded();
  if (!node_) return;
  // A slope changed anywhere (the knob, the head's record) shows here.
  slopeNotify_[0] = new TNotifyProp(
      node_->Slope0Prop(), [this](QObject *) { ShowSlopes(); }, this);
  slopeNotify_[1] = new TNotifyProp(
      node_->Slope1Prop(), [this](QObject *) { ShowSlopes(); }, this);
  // The first fill. Later ones come from ReadNode and, for the slopes alone, from the
  // notifications above.
  UpdateSlopeControls();
}

// Chooses the offsets by the type byte at 46. Type 15 is listed, so the slopes come from 65 and
// 108; type 4 is not, so they come from 96 and 98. An empty or short record gives 0 for both.
std::pair<int, int> TfrmPopupSidescanSetup::DefaultSlopes(ByteSpan cfg) {
  const uint8_t type = cfg.size() > kSideCfgHeadType ? cfg[kSideCfgHeadType] : 0;
  if (std::find(std::begin(kSideDigSlopeTypes), std::end(kSideDigSlopeTypes), type) != std::end(kSideDigSlopeTypes))
    return {CfgU16(cfg, kSideCfgDigSlope0), CfgU16(cfg, kSideCfgDigSlope1)};
  return {CfgU16(cfg, kSideCfgSlope0), CfgU16(cfg, kSideCfgSlope1)};
}

void TfrmPopupSidescanSetup::UpdateSlopeControls() {
  if (!node_) return;
  TPopupFill fill(this);
  const ByteSpan cfg = node_->UserCfg();
  const auto [d0, d1] = DefaultSlopes(cfg);
  // Around the default only where the head's own record has one.
  if (CfgU16(cfg, kSideCfgSlope0) != 0)
    seSlope0->SetLimits(d0 - kSlopeAround, d0 + kSlopeAround);
  else
    seSlope0->SetLimits(kSlopeLow, kSlopeHigh);
  if (CfgU16(cfg, kSideCfgSlope1) != 0)
    seSlope1->SetLimits(d1 - kSlopeAround, d1 + kSlopeAround);
  else
    seSlope1->SetLimits(kSlopeLow, kSlopeHigh);
  chkInterleavedScan->setChecked(node_->DualChannel());
  // What goes to the head is the master's to set.
  const bool master = node_->IsMaster();
  // Needs both a master node and a head that can interleave; the slope controls below need only
  // the master.
  chkInterleavedScan->setEnabled(master && node_->InterleaveCapable);
  for (QWidget *w : std::initializer_list<QWidget *>{cxGroupBox1, seSlope0, seSlope1, btnDefault})
    w->setEnabled(master);
  // Last, so that the values meet the limits just set.
  ShowSlopes();
}

void TfrmPopupSidescanSetup::ShowSlopes() {
  if (!node_) return;
  TPopupFill fill(this);
  popupedit::Show(seSlope0, node_->Slope0Prop()->GetValue());
  popupedit::Show(seSlope1, node_->Slope1Prop()->GetValue());
}

void TfrmPopupSidescanSetup::chkInterleavedScanClick() {
  // ChangesEnabled keeps a box set by code from being sent to the node as if the user had clicked
  // it.
  if (ChangesEnabled() && node_) node_->SetDualChannel(chkInterleavedScan->isChecked());
}

// Channel 0 is the left slope and any other value the right one. Setting the property notifies
// ShowSlopes, which shows the value the node holds.
void TfrmPopupSidescanSetup::SlopeChange(int channel, double value) {
  if (!node_) return;
  TIntProp *slope = channel ? node_->Slope1Prop() : node_->Slope0Prop();
  slope->SetValue(int32_t(value));
}

void TfrmPopupSidescanSetup::btnDefaultClick() {
  if (!node_) return;
  const auto [d0, d1] = DefaultSlopes(node_->UserCfg());
  // A head without a default keeps what the editor shows; the editors'
  // own handlers pass the defaults on.
  if (d0 != 0) seSlope0->setValue(d0);
  // Each channel is judged by itself: defaults of 120 and 0 set the left editor to 120 and leave
  // the right one alone.
  if (d1 != 0) seSlope1->setValue(d1);
  cxGroupBox1->setFocus();
}
