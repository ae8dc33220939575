/*
 * Fills three read-only popups from bathy node data. The two coefficient popups keep their own
 * byte copy of the node's coefficient block: the constructor takes it, Loaded puts it on the
 * panels, and a later update call overwrites the copy and redraws from it. The diagnostics popup
 * stores no record; ShowRecord and ShowDigital write the values they are given straight to the
 * panels. Numbers in the raw blocks are read as little-endian fields at the offsets named in
 * bathy::cf and bathy::rec.
 */
#include "instruments/bathy/PopupBathyCoeffs.h"

#include "core/base/PrecisionText.h"
#include "core/base/Text.h"
#include "core/widgets/LED.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>
#include <cmath>

namespace {

// Makes one sunken, right-aligned value label. It is returned without being placed in a layout, so
// the caller must add it; the name becomes the Qt object name.
QLabel *CoeffPanel(QWidget *parent, const char *name, int width = 90) {
  auto *l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setMinimumWidth(width);
  return l;
}

// Rows of caption and value panel.
QLabel *CoeffRow(QGridLayout *grid, QWidget *parent, int row, int col, const char *caption, const char *name,
                 int width = 90) {
  // Each row takes two grid columns, the caption at col and the value at col + 1, so a second
  // block of rows has to start at col 2.
  grid->addWidget(new QLabel(QString::fromLatin1(caption), parent), row, col);
  QLabel *p = CoeffPanel(parent, name, width);
  grid->addWidget(p, row, col + 1);
  return p;
}

QString CoeffText(const std::string &s) { return QString::fromStdString(s); }

} // namespace

// ---------------------------------------------------------------------------
// Digiquartz coefficients

TfrmPopupBathyCoeffsDQ::TfrmPopupBathyCoeffsDQ(QWidget *owner, QObject *data) : TfrmPopup(owner, data) {
  SetCaption(tr("Digiquartz Coefficients"));
  // The block is copied, not referenced, so this popup needs no node afterwards. Without a node
  // the copy stays all zero.
  if (TConBathy *node = PopupData<TConBathy>(data)) coeffs_ = node->Coeffs;
  QWidget *c = Client();
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(6, 6, 6, 6);
  panDQSer = CoeffRow(grid, c, 0, 0, "Serial No.", "panDQSer", 110);
  // The panels and captions arrays run in parallel: the same index must mean the same coefficient
  // in both, or a value appears under the wrong caption. Adding a coefficient means extending
  // both, and also the offset table in UpdateCoeffsDQ.
  QLabel **panels[] = {&panDQY1, &panDQY2, &panDQY3, &panDQD1, &panDQD2, &panDQC1, &panDQC2,
                       &panDQC3, &panDQU0, &panDQT1, &panDQT2, &panDQT3, &panDQT4, &panDQT5};
  const char *captions[] = {"Y1", "Y2", "Y3", "D1", "D2", "C1", "C2", "C3", "U0", "T1", "T2", "T3", "T4", "T5"};
  // Seven rows to a block, starting below the serial number in row 0. Index 9 (T1) lands in row 1
  // + 9 % 7 = 3 and column 9 / 7 * 2 = 2, with its value in column 3.
  for (size_t i = 0; i < std::size(panels); ++i) {
    const std::string name = std::string("panDQ") + captions[i];
    *panels[i] = CoeffRow(grid, c, 1 + int(i % 7), int(i / 7) * 2, captions[i], name.c_str(), 110);
  }
  const QSize need = grid->minimumSize();
  SetClientSize(std::max(330, need.width()), std::max(200, need.height()));
}

// The constructor leaves the value panels empty; they get their first text here, after the base
// class has finished its own loading, from the copy made in the constructor.
void TfrmPopupBathyCoeffsDQ::Loaded() {
  TfrmPopup::Loaded();
  FormShow();
}

// Merges the given bytes into the stored copy, then redraws every panel from the copy rather than
// from the argument.
void TfrmPopupBathyCoeffsDQ::UpdateCoeffsDQ(ByteSpan coeffs) {
  // The smaller size limits the copy: a short block replaces only the leading bytes and keeps the
  // old tail, and a long one is cut at kCoeffsLen.
  std::copy_n(coeffs.begin(), std::min(coeffs.size(), coeffs_.size()), coeffs_.begin());
  panDQSer->setText(QString::number(GetLE<uint32_t>(coeffs_, bathy::cf::DQSerial)));
  const std::pair<QLabel *, size_t> values[] = {
      {panDQY1, bathy::cf::Y1}, {panDQY2, bathy::cf::Y2}, {panDQY3, bathy::cf::Y3}, {panDQD1, bathy::cf::D1},
      {panDQD2, bathy::cf::D2}, {panDQC1, bathy::cf::C1}, {panDQC2, bathy::cf::C2}, {panDQC3, bathy::cf::C3},
      {panDQU0, bathy::cf::U0}, {panDQT1, bathy::cf::T1}, {panDQT2, bathy::cf::T2}, {panDQT3, bathy::cf::T3},
      {panDQT4, bathy::cf::T4}, {panDQT5, bathy::cf::T5}};
  for (const auto &[panel, at] : values) panel->setText(CoeffText(FloatToStrFixed(GetLE<double>(coeffs_, at), 7, 6)));
}

// ---------------------------------------------------------------------------
// CT probe coefficients

TfrmPopupBathyCoeffsCT::TfrmPopupBathyCoeffsCT(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConBathy>(data)) {
  SetCaption(tr("CT Probe Coefficents"));
  // Besides the copy, this popup keeps the node itself, because UpdateCoeffsCT asks it for the
  // board type at each redraw.
  if (node_) coeffs_ = node_->Coeffs;
  QWidget *c = Client();
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(6, 6, 6, 6);
  panCTSer = CoeffRow(grid, c, 0, 0, "Serial No.", "panCTSer");
  panCTTl = CoeffRow(grid, c, 1, 0, "Tl", "panCTTl");
  panCTTh = CoeffRow(grid, c, 2, 0, "Th", "panCTTh");
  panCTK = CoeffRow(grid, c, 3, 0, "K", "panCTK");
  panCTCl = CoeffRow(grid, c, 1, 2, "Cl", "panCTCl");
  panCTCh = CoeffRow(grid, c, 2, 2, "Ch", "panCTCh");
  const QSize need = grid->minimumSize();
  SetClientSize(std::max(260, need.width()), std::max(110, need.height()));
}

void TfrmPopupBathyCoeffsCT::Loaded() {
  TfrmPopup::Loaded();
  FormShow();
}

// Stores the bytes as the Digiquartz popup does, then shows the serial number on every board but
// the five coefficients only where the board is not a V7.
void TfrmPopupBathyCoeffsCT::UpdateCoeffsCT(ByteSpan coeffs) {
  std::copy_n(coeffs.begin(), std::min(coeffs.size(), coeffs_.size()), coeffs_.begin());
  panCTSer->setText(QString::number(GetLE<uint32_t>(coeffs_, bathy::cf::CTSerial)));
  // Asked anew on each update, so the panels follow the node's current answer. A node that is gone
  // counts as not V7, and the stored numbers are shown.
  const bool v7 = node_ && node_->IsV7Board();
  const std::pair<QLabel *, size_t> values[] = {{panCTTl, bathy::cf::Tl},
                                                {panCTTh, bathy::cf::Th},
                                                {panCTCl, bathy::cf::Cl},
                                                {panCTCh, bathy::cf::Ch},
                                                {panCTK, bathy::cf::K}};
  for (const auto &[panel, at] : values)
    panel->setText(v7 ? QStringLiteral("N/A") : CoeffText(FloatToStr(GetLE<double>(coeffs_, at))));
}

// ---------------------------------------------------------------------------
// Diagnostics

TfrmPopupBathyDiag::TfrmPopupBathyDiag(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), node_(PopupData<TConBathy>(data)) {
  SetCaption(tr("Bathy Diagnostics"));
  QWidget *c = Client();
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setVerticalSpacing(2);
  ALed1 = new TLED(c);
  ALed1->setObjectName(QStringLiteral("ALed1"));
  ALed1->SetLEDState(LED_Data);
  ALed1->setFixedSize(20, 20);
  grid->addWidget(ALed1, 0, 0, Qt::AlignTop | Qt::AlignLeft);

  // The Digiquartz box pairs its values by column: temperature in column 1, pressure in column 2,
  // with the headings below them in row 4.
  auto *gbDQ = new QGroupBox(c);
  auto *dq = new QGridLayout(gbDQ);
  dq->setVerticalSpacing(2);
  panDQSN = CoeffRow(dq, gbDQ, 0, 0, "DQSN", "panDQSN", 80);
  dq->addWidget(new QLabel(tr("DQ F"), gbDQ), 1, 0);
  dq->addWidget(panDQ_FT = CoeffPanel(gbDQ, "panDQ_FT", 80), 1, 1);
  dq->addWidget(panDQ_FP = CoeffPanel(gbDQ, "panDQ_FP", 80), 1, 2);
  dq->addWidget(new QLabel(tr("DQ N"), gbDQ), 2, 0);
  dq->addWidget(panDQ_NT = CoeffPanel(gbDQ, "panDQ_NT", 80), 2, 1);
  dq->addWidget(panDQ_NP = CoeffPanel(gbDQ, "panDQ_NP", 80), 2, 2);
  dq->addWidget(new QLabel(tr("CALC"), gbDQ), 3, 0);
  dq->addWidget(panDQ_CalcT = CoeffPanel(gbDQ, "panDQ_CalcT", 80), 3, 1);
  dq->addWidget(panDQ_CalcP = CoeffPanel(gbDQ, "panDQ_CalcP", 80), 3, 2);
  dq->addWidget(new QLabel(tr("Temp"), gbDQ), 4, 1, Qt::AlignHCenter);
  dq->addWidget(new QLabel(tr("Pressure"), gbDQ), 4, 2, Qt::AlignHCenter);

  auto *gbCT = new QGroupBox(c);
  auto *ct = new QGridLayout(gbCT);
  ct->setVerticalSpacing(2);
  panCTSN = CoeffRow(ct, gbCT, 0, 0, "CTSN", "panCTSN", 70);
  panCT_Cond = CoeffRow(ct, gbCT, 1, 0, "Cond", "panCT_Cond", 70);
  panCT_Temp = CoeffRow(ct, gbCT, 2, 0, "Temp", "panCT_Temp", 70);
  panCT_Zero = CoeffRow(ct, gbCT, 3, 0, "Zero", "panCT_Zero", 70);
  panCT_Full = CoeffRow(ct, gbCT, 1, 2, "Full", "panCT_Full", 70);
  panCT_CalcC = CoeffRow(ct, gbCT, 2, 2, "CalcC", "panCT_CalcC", 70);
  panCT_CalcT = CoeffRow(ct, gbCT, 3, 2, "CalcT", "panCT_CalcT", 70);

  auto *gbOther = new QGroupBox(c);
  auto *ot = new QGridLayout(gbOther);
  ot->setVerticalSpacing(2);
  panTime = CoeffRow(ot, gbOther, 0, 0, "Time", "panTime", 80);
  panEcho = CoeffRow(ot, gbOther, 1, 0, "Echo", "panEcho", 80);
  panDensity = CoeffRow(ot, gbOther, 2, 0, "Density", "panDensity", 80);
  panAtmosPress = CoeffRow(ot, gbOther, 3, 0, "Atmos P.", "panAtmosPress", 80);
  panIntTemp = CoeffRow(ot, gbOther, 4, 0, "Int Temp", "panIntTemp", 80);
  panAltOffset = CoeffRow(ot, gbOther, 0, 2, "Alt Offset", "panAltOffset", 80);
  panDQOffset = CoeffRow(ot, gbOther, 1, 2, "DQ Offset", "panDQOffset", 80);
  panLocVOS = CoeffRow(ot, gbOther, 2, 2, "Loc.VOS", "panLocVOS", 80);
  panSalinity = CoeffRow(ot, gbOther, 3, 2, "Salinity", "panSalinity", 80);
  labDepth = new QLabel(tr("Depth"), gbOther);
  ot->addWidget(labDepth, 4, 2);
  ot->addWidget(panDepth = CoeffPanel(gbOther, "panDepth", 80), 4, 3);
  // Hidden until the first ShowDigital call. Hiding them before the minimum size is taken keeps
  // them out of the initial window size.
  labDepth->hide();
  panDepth->hide();

  grid->addWidget(gbDQ, 0, 1);
  grid->addWidget(gbCT, 1, 0, 1, 2);
  grid->addWidget(gbOther, 2, 0, 1, 2);
  const QSize need = grid->minimumSize();
  SetClientSize(std::max(300, need.width()), need.height());
}

// Mixes two sources: counts, serial numbers and settings come from the record bytes, while
// computed pressure, temperature and conductivity come from the node's fields. The node should
// therefore have worked through this record before the call, or the two halves describe different
// records.
void TfrmPopupBathyDiag::ShowRecord(ByteSpan r, const TConBathy &node) {
  // A digital head shows N/A for the frequency and count fields; serial numbers, echo and the
  // settings are still read from the record.
  const bool digital = GetLE<uint8_t>(r, bathy::rec::HeadType) == bathy::kDigitalHeadType;
  auto num = [](auto v) { return QString::number(v); };
  const QString na = QStringLiteral("N/A");
  panDQSN->setText(num(GetLE<uint32_t>(r, bathy::rec::DQSerial)));
  panDQ_FT->setText(digital ? na : num(GetLE<uint32_t>(r, bathy::rec::TempF)));
  panDQ_FP->setText(digital ? na : num(GetLE<uint32_t>(r, bathy::rec::PressF)));
  panDQ_NT->setText(digital ? na : num(GetLE<uint32_t>(r, bathy::rec::TempN)));
  panDQ_NP->setText(digital ? na : num(GetLE<uint32_t>(r, bathy::rec::PressN)));
  panCTSN->setText(num(GetLE<uint32_t>(r, bathy::rec::CTSerial)));
  panCT_Zero->setText(digital ? na : num(GetLE<uint16_t>(r, bathy::rec::Zero)));
  panCT_Full->setText(digital ? na : num(GetLE<uint16_t>(r, bathy::rec::Full)));
  panCT_Temp->setText(digital ? na : num(GetLE<uint16_t>(r, bathy::rec::CTTemp)));
  panCT_Cond->setText(digital ? na : num(GetLE<uint16_t>(r, bathy::rec::Cond)));
  // kNoEcho is a marker value inside the unsigned range, so it has to be tested before the number
  // is printed.
  const uint32_t echo = GetLE<uint32_t>(r, bathy::rec::Echo);
  panEcho->setText(echo == bathy::kNoEcho ? na : num(echo));
  // The field is a signed count of hundredths: 2150 shows as 21.50 and -125 as -1.25. Reading it
  // as unsigned would break negative temperatures.
  panIntTemp->setText(CoeffText(FormatFixed(GetLE<int16_t>(r, bathy::rec::IntTemp) / 100.0, 2)));
  panDensity->setText(CoeffText(FormatFixed(GetLE<float>(r, bathy::rec::Density), 3)));
  panAtmosPress->setText(num(GetLE<int32_t>(r, bathy::rec::Baro)));
  panAltOffset->setText(num(GetLE<int32_t>(r, bathy::rec::AltOffset)));
  panDQOffset->setText(num(GetLE<int16_t>(r, bathy::rec::DQOffset)));
  panTime->setText(num(GetLE<uint32_t>(r, bathy::rec::Time)));
  if (node.PressureValid) {
    panDQ_CalcP->setText(CoeffText(FormatFixed(node.AbsPressure, 5)));
    panDQ_CalcT->setText(CoeffText(FormatFixed(node.DQTemperature, 5)));
  } else {
    // Cleared so that figures from an earlier valid record do not stay beside the new raw counts.
    panDQ_CalcP->clear();
    panDQ_CalcT->clear();
  }
  // The order of the tests matters: a digital head without a CT probe shows N/A whatever CTValid
  // says. Blank panels mean instead that there is no valid reading at present.
  if (digital && node.NoCT) {
    panCT_CalcC->setText(na);
    panCT_CalcT->setText(na);
  } else if (node.CTValid) {
    panCT_CalcC->setText(CoeffText(FormatFixed(node.Conductivity, 2)));
    panCT_CalcT->setText(CoeffText(FormatFixed(node.Temperature, 2)));
  } else {
    panCT_CalcC->clear();
    panCT_CalcT->clear();
  }
  // The lamp changes state once per call, so a full on and off cycle takes two records.
  ALed1->SetLit(!ALed1->Lit());
}

// Fills the depth, local speed of sound and salinity panels, which ShowRecord does not touch. All
// three read N/A when no CT probe is present.
void TfrmPopupBathyDiag::ShowDigital(bool ctPresent, double vos, double depth, double salinity) {
  // Done once only: the first digital record reveals the depth row and raises the client height.
  // kDigitalHeight is an outer height, so borders and caption are subtracted, and the maximum
  // keeps a window that is already taller from shrinking.
  if (!digitalShown_) {
    digitalShown_ = true;
    labDepth->show();
    panDepth->show();
    SetClientHeight(std::max(ClientHeight(), kDigitalHeight - 2 * kBorder - kCaptionHeight));
  }
  const std::string depthText = FloatToStrFixed(depth, 6, 2);
  const QString na = QStringLiteral("N/A");
  // Depth has its own rule: this exact marker value, or a text of INF, also gives N/A. The value
  // is compared as a double, which holds this integer exactly.
  panDepth->setText(depth == 4294967295.0 || depthText == "INF" || !ctPresent ? na : CoeffText(depthText));
  // Separates a missing probe (N/A) from a probe whose result could not be computed (NaN, shown as
  // Invalid).
  auto value = [&](double v) {
    if (!ctPresent) return na;
    return std::isnan(v) ? QStringLiteral("Invalid") : CoeffText(FloatToStrFixed(v, 6, 2));
  };
  panLocVOS->setText(value(vos));
  panSalinity->setText(value(salinity));
}
