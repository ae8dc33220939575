/*
 * Edits either the transmit band of a digital sonar head or the frequency deviation of another
 * head, showing one of two panels that share a grid cell. The band works on a private copy of the
 * node's payload: ReadBand decodes it into the spin boxes, SendBand writes them back into the copy
 * and hands that to the node. The deviation has no copy: slider, double click and Reset go through
 * SetFreqDev to the property behind the spin panel, whose change callback moves the slider.
 * ReadNode switches panels or picks up a band that was not there at first.
 */
#include "sonar/popups/PopupSonarFrequency.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "heads/controls/HeadControls.h"
#include "sonar/node/ConSonar.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>
#include <QSignalBlocker>
#include <QSlider>

using namespace popupctl;

TfrmPopupSonarFrequency::TfrmPopupSonarFrequency(QWidget *owner, QObject *data)
    : TfrmPopupHead(owner, data, PopupData<TConSonar>(data)), node_(PopupData<TConSonar>(data)) {
  SetCaption(tr("Frequency"));
  if (node_) payload_ = node_->Payload;
  QWidget *c = Client();

  panUlSonar = new QWidget(c);
  panUlSonar->setObjectName(QStringLiteral("panUlSonar"));
  labUlSonar = Label(panUlSonar, "labUlSonar", "UlSonar:");
  labUlSonar->hide();
  seCh1Start = Spin(panUlSonar, "seCh1Start", "Start (kHz)", 10, 1000);
  seCh1End = Spin(panUlSonar, "seCh1End", "End (kHz)", 10, 1000);
  seCh1Start->setSingleStep(5);
  seCh1End->setSingleStep(5);
  seCh1Start->setValue(650);
  seCh1End->setValue(700);
  butCh1Send = Button(panUlSonar, "butCh1Send", "Send");
  auto *band = new QGridLayout(panUlSonar);
  band->setContentsMargins(0, 0, 0, 0);
  band->setHorizontalSpacing(6);
  band->setVerticalSpacing(2);
  band->addWidget(new QLabel(QStringLiteral("Start (kHz)"), panUlSonar), 0, 0);
  band->addWidget(seCh1Start, 0, 1);
  band->addWidget(new QLabel(QStringLiteral("End (kHz)"), panUlSonar), 1, 0);
  band->addWidget(seCh1End, 1, 1);
  band->addWidget(butCh1Send, 1, 2);

  panChirp = new QWidget(c);
  panChirp->setObjectName(QStringLiteral("panChirp"));
  tbFreqDev = new QSlider(Qt::Horizontal, panChirp);
  tbFreqDev->setObjectName(QStringLiteral("tbFreqDev"));
  tbFreqDev->setRange(-1000, 1000);
  tbFreqDev->setPageStep(10);
  tbFreqDev->setTickInterval(100);
  tbFreqDev->setTickPosition(QSlider::TicksBelow);
  spFreqDev = new THeadSpinPanel(panChirp);
  spFreqDev->setObjectName(QStringLiteral("spFreqDev"));
  spFreqDev->setToolTip(QStringLiteral("Frequency Deviation (Dbl Click to Zero)"));
  spFreqDev->SetIncrement(10);
  spFreqDev->DispProp->SetIntParam("FreqDev");
  spFreqDev->DispProp->SetFormat("%d kHz");
  spFreqDev->setMinimumSize(spFreqDev->fontMetrics().horizontalAdvance(QStringLiteral("-1000 kHz")) + 44,
                            spFreqDev->fontMetrics().height() + 8);
  btnReset = Button(panChirp, "btnReset", "Reset", "Reset Frequency");
  auto *chirp = new QGridLayout(panChirp);
  chirp->setContentsMargins(0, 0, 0, 0);
  chirp->setHorizontalSpacing(6);
  chirp->setVerticalSpacing(2);
  chirp->addWidget(tbFreqDev, 0, 0, 1, 2);
  chirp->addWidget(spFreqDev, 1, 0);
  chirp->addWidget(btnReset, 1, 1);

  btnOK = Button(c, "btnOK", "Close");
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 4);
  grid->setVerticalSpacing(4);
  // One of the two panels shows, in the same place.
  for (QWidget *panel : {panUlSonar, panChirp}) {
    QSizePolicy keep = panel->sizePolicy();
    // A hidden panel still claims its space, so the shared cell stays large enough for either one
    // and switching in ShowKind does not shift the layout.
    keep.setRetainSizeWhenHidden(true);
    panel->setSizePolicy(keep);
    grid->addWidget(panel, 0, 0, 1, 2);
  }
  grid->setRowStretch(1, 1);
  grid->addWidget(btnOK, 2, 1);
  FitClient(this, grid, 220, 90);

  ShowKind();

  connect(butCh1Send, &QPushButton::clicked, this, [this] { SendBand(); });
  connect(tbFreqDev, &QSlider::valueChanged, this, [this](int khz) {
    if (ChangesEnabled()) SetFreqDev(khz);
  });
  // The bar shows the deviation the node keeps.
  spFreqDev->OnChanged = [this](QObject *) {
    if (const TIntProp *p = spFreqDev->DispProp->Prop()) {
      // Keeps the slider from writing back what it was just given. A slider clamps to its range,
      // so a deviation of 1200 would otherwise return to the property as 1000.
      const QSignalBlocker block(tbFreqDev);
      tbFreqDev->setValue(p->GetValue());
    }
  };
  spFreqDev->OnDblClick = [this](QObject *) { SetFreqDev(0); };
  connect(btnReset, &QPushButton::clicked, this, [this] { SetFreqDev(0); });
  connect(btnOK, &QPushButton::clicked, this, [this] { Release(); });
}

void TfrmPopupSonarFrequency::Loaded() {
  TfrmPopupHead::Loaded();
  ReadBand();
}

void TfrmPopupSonarFrequency::ReadBand() {
  if (!node_ || !node_->IsDigitalSonar) return;
  const uint32_t start = GetLE<uint32_t>(ByteSpan(payload_), kTxStart);
  const uint32_t end = GetLE<uint32_t>(ByteSpan(payload_), kTxEnd);
  SetChangesEnabled(false);
  // The payload holds hertz and the box whole kilohertz: 652400 shows as 652, and sending that
  // gives 652000.
  seCh1Start->setValue(int(Round(start / 1000.0)));
  seCh1End->setValue(int(Round(end / 1000.0)));
  SetChangesEnabled(true);
  // A zero at either end means that no configuration has arrived yet. Send then stays disabled and
  // ReadNode tries again on its next call.
  bandRead_ = start != 0 && end != 0;
  butCh1Send->setEnabled(bandRead_);
}

void TfrmPopupSonarFrequency::ShowKind() {
  // The kind on display is remembered so that ReadNode can tell when the node's kind has changed.
  digital_ = node_ && node_->IsDigitalSonar;
  panUlSonar->setVisible(digital_);
  panChirp->setVisible(!digital_);
}

void TfrmPopupSonarFrequency::ReadNode() {
  if (!node_) return;
  const bool digital = node_->IsDigitalSonar;
  // An operator's band not sent yet stays as typed.
  if (digital == digital_ && (!digital || bandRead_)) return;
  // The whole copy is replaced, because SendBand sends all of it and not just the band fields.
  payload_ = node_->Payload;
  ShowKind();
  ReadBand();
}

void TfrmPopupSonarFrequency::SetFreqDev(int32_t khz) {
  // Without a bound property the request is dropped.
  if (TIntProp *p = spFreqDev->DispProp->Prop()) p->SetValue(khz);
}

void TfrmPopupSonarFrequency::SendBand() {
  // bandRead_ is not tested here; the disabled button holds back a send before a band has been
  // read. Any other caller must see to that itself.
  if (!node_ || !node_->IsDigitalSonar) return;
  const uint32_t start = uint32_t(seCh1Start->value()) * 1000, end = uint32_t(seCh1End->value()) * 1000;
  const MutableByteSpan cfg(payload_);
  StoreLE<uint32_t>(cfg, kTxStart, start);
  StoreLE<uint32_t>(cfg, kTxEnd, end);
  // The receive band is set equal to the transmit band, so both pairs of offsets must be written
  // together.
  StoreLE<uint32_t>(cfg, kRxStart, start);
  StoreLE<uint32_t>(cfg, kRxEnd, end);
  // The node must take the new configuration before the send is requested, as the request itself
  // carries no data.
  node_->ProcessBBUser(ByteSpan(payload_));
  node_->RequestUserConfigSend();
}
