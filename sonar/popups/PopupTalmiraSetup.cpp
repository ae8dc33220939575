/*
 * Builds the popup's controls, fills them from the node's record and turns each user edit into a
 * write. Most edits change copy_ and pass through HandOver to the node, while range units go
 * directly to the node and the flipped, inverted and automatic-range boxes to the plot.
 * UpdateFromNode refreshes copy_ and the controls; UpdateStatus follows the replies and calls it
 * again when the sonar's identifier changes. ChangesEnabled is the switch they share: code that
 * fills controls turns it off so that its own changes are not taken for edits.
 */
#include "sonar/popups/PopupTalmiraSetup.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "heads/controls/HeadControls.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QSlider>

using namespace popupctl;
namespace tp = talmiraparam;

namespace {

// The head type byte of the head's configuration.
constexpr size_t kCfgHeadType = 46;
// Offsets in the multibeam sub-header (the tag-16 section of a reply).
constexpr int kSubHeaderTag = 16;
// The first two are 16-bit little-endian words, the chirp is a single byte, so a section must have
// at least 24 bytes to hold it.
constexpr size_t kSubId = 1, kSubVersion = 3, kSubChirp = 23;

// Other head types get neither the chirp nor the beam choice.
bool HasChirpType(uint8_t headType) { return headType == 38 || headType == 41 || headType == 43; }

QSlider *Bar(QWidget *parent, const char *name, int hi) {
  auto *bar = new QSlider(Qt::Horizontal, parent);
  bar->setObjectName(QString::fromUtf8(name));
  bar->setRange(0, hi);
  bar->setEnabled(false);
  return bar;
}

// UpdateStatus also compares the caption with this text to notice a new identifier, so both uses
// must build it the same way.
QString IdCaption(uint32_t id) {
  return QStringLiteral("%1 [ID = %2]").arg(QString::fromUtf8(TfrmPopupTalmiraSetup::kCaption)).arg(id);
}

} // namespace

// Each word packs two signed bytes whose product counts towards the rate, in steps of 0.0675 Mbps.
// With w1 = 0x0A14 and w2 = 0x0505 that is (10 * 20 + 5 * 5) * 0.0675 = 15.1875. A byte of 0xFF
// counts as -1, not 255.
double TfrmPopupTalmiraSetup::LinkRate(uint16_t w1, uint16_t w2) {
  auto hi = [](uint16_t w) { return int(int8_t(w >> 8)); };
  auto lo = [](uint16_t w) { return int(int8_t(w & 0xFF)); };
  return (hi(w1) * lo(w1) + lo(w2) * hi(w2)) * 67500.0 / 1000000.0;
}

// Either pointer may end up null: node_ when data is not a TConSonar, plot_ when owner is not a
// TSonPlot. The handlers test them, so such a popup still opens but its edits go nowhere.
TfrmPopupTalmiraSetup::TfrmPopupTalmiraSetup(QWidget *owner, QObject *data)
    : TfrmPopupHead(owner, data, PopupData<TConSonar>(data)), node_(PopupData<TConSonar>(data)),
      plot_(qobject_cast<TSonPlot *>(owner)), globals_(CurrentGlobals.Get()) {
  SetCaption(QString::fromUtf8(kCaption));
  notSidescan_ = !qobject_cast<TConSidescan *>(node_.data());
  if (node_) copy_ = node_->TalmiraParams();

  QWidget *c = Client();
  labInterPing = Label(c, "labInterPing", "InterPing Period");
  // For the lists handled by index the position is the value stored in the record, so "200msec" is
  // written as 2. Reordering or inserting entries would change what the head is told.
  cbInterPingPeriod = Combo(c, "cbInterPingPeriod", nullptr, {"Max Rate", "100msec", "200msec", "500msec", "1sec"});
  labUserPeriod = Label(c, "labUserPeriod", "msecs");
  seUserPeriod = Spin(c, "seUserPeriod", nullptr, 100, 10000);
  seUserPeriod->setSingleStep(10);
  seStartRange = Spin(c, "seStartRange", "Start Range (in Lines)", 1, 40);
  cbDataSize = Combo(c, "cbDataSize", nullptr, {"16-bit", "8-bit"});
  cbDataSize->setEnabled(false);
  labFocusMode = Label(c, "labFocusMode", "Focus Mode");
  cbFocusMode = Combo(c, "cbFocusMode", nullptr, {"2-way", "1-way", "Disable"});
  cbBFTimeDelay = Check(c, "cbBFTimeDelay", "B/F Time Delay");
  seTxAngle = Spin(c, "seTxAngle", "Transmit Beam Angle", 1, 40);
  auto *gbAutoGain = new QGroupBox(QStringLiteral("Auto Gain"), c);
  gbAutoGain->setObjectName(QStringLiteral("gbAutoGain"));
  cbAutoGainEn = Check(gbAutoGain, "cbAutoGainEn", "Enabled");
  labTargetGain = Label(gbAutoGain, "labTargetGain", "Target Gain");
  cbTargetGain = Combo(gbAutoGain, "cbTargetGain", nullptr, {"50%", "56%", "63%", "69%", "76%", "82%", "89%", "96%"});
  labBaseGain = Label(c, "labBaseGain", "Base Gain");
  cbBaseGain = Combo(c, "cbBaseGain", nullptr, {"0dB", "5.5dB", "11dB", "16.5dB"});
  labBeams = Label(c, "labBeams", "Beams");
  cbBeams = Combo(c, "cbBeams", nullptr, {"256", "512"});
  labChirp = Label(c, "labChirp", "Chirp");
  cbChirp = Combo(c, "cbChirp", nullptr, {"Off", "On", "Auto"});
  cbUnits = Combo(c, "cbUnits", nullptr, {"Metres", "Feet", "Fathoms", "Yards"});
  chkInvert = new THeadBitCheckbox(c);
  chkInvert->setObjectName(QStringLiteral("chkInvert"));
  chkInvert->setText(QStringLiteral("Flipped Head"));
  chkInvert->DispProp->SetBitParam("HeadControls");
  chkInvert->DispProp->SetBit("invert");
  CheckBoxFlipped = Check(c, "CheckBoxFlipped", "Inverted Head");
  AutoModeCheckBox = Check(c, "AutoModeCheckBox", "Auto Dynamic Range");
  panDataBins = TextPanel(c, "panDataBins", "Actual Bins", "0");
  panLinkType = TextPanel(c, "panLinkType", "Link Type (Ethernet or VDSL)");
  panLinkSpeed = TextPanel(c, "panLinkSpeed", "Speed of Ethernet/VDSL Link");
  panLinkCounts = TextPanel(c, "panLinkCounts", "Number of Packets Sent/Dropped/Resent");
  tb_GainBoost = Bar(c, "tb_GainBoost", 50);
  tb_GainClamp = Bar(c, "tb_GainClamp", 150);
  // The beam pair stays hidden until UpdateFromNode has checked head type and firmware.
  for (QWidget *hidden :
       std::initializer_list<QWidget *>{labUserPeriod, seUserPeriod, labBaseGain, cbBaseGain, labBeams, cbBeams})
    hidden->hide();

  auto *gain = new QGridLayout(gbAutoGain);
  gain->setContentsMargins(4, 2, 4, 2);
  gain->setHorizontalSpacing(6);
  gain->addWidget(cbAutoGainEn, 0, 0);
  gain->addWidget(labTargetGain, 0, 1);
  gain->addWidget(cbTargetGain, 0, 2);

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  int row = 0;
  // Puts a label and its control side by side in the current row without advancing it. A caller
  // that passes its own label may give nullptr as the text, which is then not read.
  auto pair = [&](int col, const char *label, QWidget *w, QLabel *named = nullptr) {
    grid->addWidget(named ? named : new QLabel(QString::fromUtf8(label), c), row, col);
    grid->addWidget(w, row, col + 1);
  };
  pair(0, nullptr, cbInterPingPeriod, labInterPing);
  pair(2, nullptr, seUserPeriod, labUserPeriod);
  ++row;
  pair(0, "Start Range", seStartRange);
  pair(2, "Tx Angle", seTxAngle);
  ++row;
  pair(0, nullptr, cbFocusMode, labFocusMode);
  pair(2, "Data Size", cbDataSize);
  ++row;
  pair(0, nullptr, cbChirp, labChirp);
  pair(2, nullptr, cbBeams, labBeams);
  ++row;
  pair(0, "Range Units", cbUnits);
  pair(2, nullptr, cbBaseGain, labBaseGain);
  ++row;
  grid->addWidget(gbAutoGain, row++, 0, 1, 4);
  grid->addWidget(cbBFTimeDelay, row, 0, 1, 2);
  grid->addWidget(AutoModeCheckBox, row++, 2, 1, 2);
  grid->addWidget(chkInvert, row, 0, 1, 2);
  grid->addWidget(CheckBoxFlipped, row++, 2, 1, 2);
  pair(0, "Gain Boost", tb_GainBoost);
  grid->addWidget(new QLabel(QStringLiteral("0dB"), c), row, 2);
  ++row;
  pair(0, "Clamp", tb_GainClamp);
  grid->addWidget(new QLabel(QStringLiteral("150dB"), c), row, 2);
  ++row;
  pair(0, "No. Sample Bins", panDataBins);
  grid->addWidget(panLinkType, row, 2);
  grid->addWidget(panLinkSpeed, row++, 3);
  pair(0, "Packet/Dropped/Resent", panLinkCounts);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  // The last pair did not advance row, so row + 1 is the first empty row; it takes up spare height
  // and keeps the controls together at the top.
  grid->setRowStretch(row + 1, 1);
  // A rate is a multiple of 0.0675 printed in full: up to four decimals.
  const int speedWidth = panLinkSpeed->fontMetrics().horizontalAdvance(QStringLiteral(" 99.9999 / 99.9999 Mbps")) + 8;
  panLinkSpeed->setMinimumWidth(speedWidth);
  panLinkCounts->setMinimumWidth(speedWidth);
  FitClient(this, grid, 360, 260);

  // The handlers are connected only now, so filling the lists above triggered none of them.
  connect(cbInterPingPeriod, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!ChangesEnabled() || index < 0) return;
    SetByte(tp::InterPing, uint8_t(index));
    // InterPingChanged copies the shared period back into the record, so the shared value must
    // follow the edit or the next notice would bring back the old one.
    if (globals_) globals_->SetTalmiraInterPingPeriod(uint8_t(index));
    seUserPeriod->hide();
    labUserPeriod->hide();
  });
  connect(seUserPeriod, &QSpinBox::valueChanged, this, [this](int ms) {
    if (!ChangesEnabled() || !InLimits(seUserPeriod, ms)) return;
    copy_.SetUserInterPing(uint32_t(ms));
    HandOver();
  });
  connect(seStartRange, &QSpinBox::valueChanged, this, [this](int lines) {
    // The record holds ten times the box's value: 12 lines are stored as 120, and UpdateFromNode
    // divides by 10 again.
    if (ChangesEnabled() && InLimits(seStartRange, lines)) SetWord(tp::StartRange, uint16_t(lines * 10));
  });
  connect(seTxAngle, &QSpinBox::valueChanged, this, [this](int degrees) {
    if (ChangesEnabled() && InLimits(seTxAngle, degrees)) SetWord(tp::TxBeamAngle, uint16_t(degrees));
  });
  auto listSetter = [this](QComboBox *box, size_t at) {
    connect(box, &QComboBox::currentIndexChanged, this, [this, at](int index) {
      // An index of -1 means no selection; cast to a byte it would be stored as 255.
      if (ChangesEnabled() && index >= 0) SetByte(at, uint8_t(index));
    });
  };
  listSetter(cbDataSize, tp::DataSize);
  listSetter(cbFocusMode, tp::FocusMode);
  listSetter(cbTargetGain, tp::TargetGain);
  listSetter(cbBaseGain, tp::BaseGain);
  connect(cbChirp, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!ChangesEnabled() || index < 0) return;
    cbChirp->clearFocus();
    SetByte(tp::Chirp, uint8_t(index));
  });
  connect(cbBeams, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!ChangesEnabled() || index < 0) return;
    // The record holds the beam count itself, not the list position, which is why this box does
    // not use listSetter.
    copy_.SetBeams(index == 0 ? 256 : 512);
    HandOver();
  });
  connect(cbBFTimeDelay, &QCheckBox::toggled, this, [this](bool on) {
    // The stored byte says that the delay is off, so a ticked box writes 0 and an unticked one 1.
    if (ChangesEnabled()) SetByte(tp::BfDelayOff, on ? 0 : 1);
  });
  connect(cbAutoGainEn, &QCheckBox::toggled, this, [this](bool on) {
    // Done before the ChangesEnabled test so that the gain list also follows when UpdateFromNode
    // ticks or unticks the box.
    cbTargetGain->setEnabled(on);
    if (ChangesEnabled()) SetByte(tp::AutoGain, on ? 1 : 0);
  });
  connect(cbUnits, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The units are not taken from the working copy, so this goes past HandOver.
    if (ChangesEnabled() && node_ && index >= 0) node_->SetRangeUnits(index);
  });
  // The three plot boxes use clicked, which setChecked does not emit, so showing the plot's state
  // never writes it back.
  connect(CheckBoxFlipped, &QCheckBox::clicked, this, [this](bool on) {
    if (ChangesEnabled() && plot_) plot_->SetTalmiraFlipped(on);
  });
  connect(chkInvert, &QCheckBox::clicked, this, [this] {
    if (ChangesEnabled() && plot_) plot_->SetTalmiraInverted(chkInvert->isChecked());
  });
  connect(AutoModeCheckBox, &QCheckBox::clicked, this, [this](bool on) {
    if (ChangesEnabled() && plot_) plot_->SetAutoMode(on);
  });
}

// The notify entry's callback holds this popup's pointer and must not outlive it.
TfrmPopupTalmiraSetup::~TfrmPopupTalmiraSetup() {
  if (globals_) globals_->TalmiraInterPingNotifyList.RemoveComponent(this);
}

// Registers for period changes before the first fill, so the controls then start from the node's
// current record and later changes arrive through InterPingChanged.
void TfrmPopupTalmiraSetup::Loaded() {
  TfrmPopupHead::Loaded();
  if (globals_) globals_->TalmiraInterPingNotifyList.Add(this, [this](QObject *) { InterPingChanged(); });
  UpdateFromNode();
}

void TfrmPopupTalmiraSetup::SetByte(size_t at, uint8_t value) {
  copy_.SetByte(at, value);
  HandOver();
}

void TfrmPopupTalmiraSetup::SetWord(size_t at, uint16_t value) {
  // Words go into the record low byte first: 120 becomes 0x78, 0x00.
  StoreLE(copy_.Span(), at, value);
  HandOver();
}

// The copy replaces the node's whole record, so a stale field in it would undo a change made
// elsewhere; that is why UpdateFromNode and InterPingChanged refresh it. Once the node is
// destroyed node_ is null and an edit changes the copy alone.
void TfrmPopupTalmiraSetup::HandOver() {
  if (node_) node_->SetTalmiraParams(copy_);
}

// Takes over a period chosen elsewhere. It does not call HandOver: the new value reaches the node
// from here only with the next edit.
void TfrmPopupTalmiraSetup::InterPingChanged() {
  if (!globals_) return;
  // The selection made elsewhere is the record's too: an edit here must
  // not hand the old one back.
  copy_.SetByte(tp::InterPing, globals_->TalmiraInterPingPeriod());
  // The earlier state is restored rather than simply switched on, so a notice arriving while
  // changes are off leaves them off.
  const bool enabled = ChangesEnabled();
  SetChangesEnabled(false);
  cbInterPingPeriod->setCurrentIndex(globals_->TalmiraInterPingPeriod());
  SetChangesEnabled(enabled);
}

void TfrmPopupTalmiraSetup::ShowChirp(bool shown) {
  cbChirp->setVisible(shown);
  labChirp->setVisible(shown);
}

void TfrmPopupTalmiraSetup::ShowBeams(bool shown) {
  cbBeams->setVisible(shown);
  labBeams->setVisible(shown);
}

void TfrmPopupTalmiraSetup::UpdateFromNode() {
  if (!node_) return;
  // The node's record as it stands (also what changed since the popup
  // opened) is what the edits start from.
  copy_ = node_->TalmiraParams();
  const bool master = node_->IsMaster();
  // Service controls need both conditions: on a node that is not master they stay disabled even in
  // service mode.
  const bool service = master && CurrentGlobals->ServiceMode();
  const uint8_t headType = node_->Payload[kCfgHeadType];
  // From here to the matching call the setters below run the handlers, but none of them writes to
  // the record, the node or the shared period.
  SetChangesEnabled(false);

  bool beamsTo512 = false;
  if (!HasChirpType(headType)) {
    ShowChirp(false);
    // Only the box goes to "Off"; the record keeps its chirp byte, and later edits hand it over
    // unchanged.
    cbChirp->setCurrentIndex(0);
    ShowBeams(false);
  } else if (node_->TalmiraFirmwareVersion <= kChirpFirmware) {
    // Older firmware: the rule of the status refresh, no beam choice.
    ShowChirp(headType != 43);
    cbChirp->setCurrentIndex(copy_.Byte(tp::Chirp));
    ShowBeams(false);
  } else {
    ShowChirp(true);
    cbChirp->setCurrentIndex(copy_.Byte(tp::Chirp));
    const uint32_t beams = copy_.Beams();
    cbBeams->setCurrentIndex(beams == 256 ? 0 : 1);
    if (service || headType == 43) {
      ShowBeams(false);
      // With the beam choice hidden the user could not correct an unknown count. A record of 1024
      // sets the flag and is rewritten as 512 below, while 256 and 512 stay as they are.
      beamsTo512 = beams != 256 && beams != 512;
    } else {
      ShowBeams(true);
    }
  }

  cbUnits->setCurrentIndex(node_->RangeUnits());
  cbUnits->setEnabled(master);
  cbInterPingPeriod->setCurrentIndex(copy_.Byte(tp::InterPing));
  cbInterPingPeriod->setEnabled(master);
  labInterPing->setEnabled(true);
  // Limited while still unsigned: a stored 3000000000 would turn negative as an int, but shows as
  // 10000 this way.
  seUserPeriod->setValue(int(std::min<uint32_t>(copy_.UserInterPing(), 10000)));
  seUserPeriod->hide();
  labUserPeriod->hide();

  cbFocusMode->setEnabled(service);
  labFocusMode->setEnabled(service);
  cbFocusMode->setCurrentIndex(copy_.Byte(tp::FocusMode));
  cbDataSize->setCurrentIndex(copy_.Byte(tp::DataSize));

  cbAutoGainEn->setEnabled(service);
  labTargetGain->setEnabled(service);
  cbAutoGainEn->setChecked(copy_.Byte(tp::AutoGain) != 0);
  cbTargetGain->setCurrentIndex(copy_.Byte(tp::TargetGain));
  // Set explicitly because toggled is emitted only when the tick changes; a box that already had
  // the right state would leave the list as it was.
  cbTargetGain->setEnabled(cbAutoGainEn->isChecked());
  cbBaseGain->setCurrentIndex(copy_.Byte(tp::BaseGain));

  cbBFTimeDelay->setChecked(copy_.Byte(tp::BfDelayOff) == 0);
  cbBFTimeDelay->setEnabled(master);
  // A fresh record's 0 lies below both boxes' ranges: shown as it stands.
  ShowSpinValue(seStartRange, int(Round(GetLE<uint16_t>(copy_.Bytes, tp::StartRange) / 10.0)));
  ShowSpinValue(seTxAngle, GetLE<uint16_t>(copy_.Bytes, tp::TxBeamAngle));

  chkInvert->setEnabled(master && notSidescan_);
  CheckBoxFlipped->setEnabled(master && notSidescan_);
  if (plot_) {
    CheckBoxFlipped->setChecked(plot_->TalmiraFlipped());
    chkInvert->setChecked(plot_->TalmiraInverted());
    plot_->SetTalmiraFlipped(plot_->TalmiraFlipped());
    AutoModeCheckBox->setEnabled(service);
    // Relies on the line before: without service mode the box is disabled and shows unticked even
    // if the plot's automatic mode is on. The plot itself keeps its mode.
    AutoModeCheckBox->setChecked(plot_->AutoMode() && AutoModeCheckBox->isEnabled());
  }
  SetChangesEnabled(true);
  // A beam count the list does not know becomes 512, and the head is told.
  if (beamsTo512) {
    // Left until the controls are filled and changes are on again, so the correction is the last
    // step.
    copy_.SetBeams(512);
    HandOver();
  }
}

void TfrmPopupTalmiraSetup::ClearLink() {
  for (TPanel *p : {panDataBins, panLinkType, panLinkSpeed, panLinkCounts}) p->SetCaption(QString());
}

// Runs for each reply, so it touches the editable controls as little as possible: the full refill
// happens only when the identifier in the caption changes.
void TfrmPopupTalmiraSetup::UpdateStatus() {
  if (!node_) return;
  const TSonarProcessor &d = node_->Decoder;
  if (globals_)
    for (const TTalmiraSelectionRec &entry : globals_->TalmiraSelection()) {
      // Only the first entry for the reply's source node counts. If there is none, the caption
      // stays and may get its identifier from the sub-header below.
      if (entry.Node != d.SourceNode) continue;
      if (entry.Id == 0) {
        // The sonar is not selected: nothing of its link to show.
        ClearLink();
        SetCaption(QString::fromUtf8(kCaption));
        return;
      }
      if (Caption() != IdCaption(entry.Id)) {
        SetCaption(IdCaption(entry.Id));
        UpdateFromNode();
      }
      break;
    }

  // The multibeam sub-header; a final one may be cut short of the chirp.
  const uint8_t *sub = d.Valid ? d.Section(kSubHeaderTag) : nullptr;
  const ByteSpan subBytes = sub ? ByteSpan(sub, d.SectionAvail(kSubHeaderTag)) : ByteSpan();
  // The sample count has three sources: 0 without a valid reply, the decoder's count when the step
  // size is set, otherwise a word of the body. With step size 0 and no sub-header the panel keeps
  // its last text.
  if (!d.Valid || !d.Body) {
    panDataBins->SetCaption(QStringLiteral("0"));
  } else if (d.Body[sonarreply::StepSize] != 0) {
    panDataBins->SetCaption(QString::number(d.Bins));
  } else if (sub) {
    panDataBins->SetCaption(
        QString::number(GetLE<uint16_t>(ByteSpan(d.Body, sonarreply::Word18 + 2), sonarreply::Word18)));
    // Only a caption still without an identifier is filled in here, so one set from the selection
    // list is not replaced.
    if (Caption() == QString::fromUtf8(kCaption)) SetCaption(IdCaption(GetLE<uint16_t>(subBytes, kSubId)));
  }

  if (plot_ && plot_->objectName() == QStringLiteral("SonZoomPlot")) {
    // The acoustic zoom view shows the chirp the head reports.
    cbChirp->setEnabled(false);
    if (subBytes.size() > kSubChirp) {
      // Without this the reported chirp would pass for a user's edit and be written to the record.
      SetChangesEnabled(false);
      cbChirp->setCurrentIndex(subBytes[kSubChirp]);
      SetChangesEnabled(true);
    }
  } else {
    // Bit 0 of the status flags tells the two link types apart. Only VDSL has its rates worked out
    // from the status words; Ethernet shows a fixed text.
    const bool vdsl = node_->TalmiraStatusFlags & 1;
    panLinkType->SetCaption(vdsl ? QStringLiteral(" VDSL") : QStringLiteral(" Ethernet"));
    const auto &f = node_->TalmiraLinkFigures;
    // The first rate pairs words 106 and 108, the second 96 and 98. The enum names carry these
    // numbers because the array's order, 106, 96, 108, 98, does not keep the pairs together.
    panLinkSpeed->SetCaption(vdsl ? QStringLiteral(" %1 / %2 Mbps")
                                        .arg(QString::fromStdString(FloatToStr(LinkRate(f[lf106], f[lf108]))),
                                             QString::fromStdString(FloatToStr(LinkRate(f[lf96], f[lf98]))))
                                  : QStringLiteral(" 100Mbps"));
  }
  panLinkCounts->SetCaption(QStringLiteral(" %1 / %2 / %3")
                                .arg(node_->TalmiraPackets())
                                .arg(node_->TalmiraDropped())
                                .arg(node_->TalmiraResent()));

  const uint8_t headType = node_->Payload[kCfgHeadType];
  const uint16_t subVersion = GetLE<uint16_t>(subBytes, kSubVersion);
  // A type 43 head shows the chirp as soon as either version, the node's or the sub-header's, is
  // above 8194: 8195 in one of them is enough. This can bring back a control that UpdateFromNode
  // hid on the node's version alone.
  ShowChirp(headType == 38 || headType == 41 ||
            (headType == 43 && (node_->TalmiraFirmwareVersion > kChirpFirmware || subVersion > kChirpFirmware)));
}
