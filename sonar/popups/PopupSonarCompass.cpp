/*
 * Feeds the compass popup's read-outs from the records and strings it is handed. Raw sensor
 * strings go through the compass processor, while finished records skip it; both end in
 * ShowValues, which fills the panels, the two displays and the lamp. ShowValues and the one-second
 * timer share fresh_: the first sets a count per value, the second runs it down and greys the
 * panel once it is spent. Calibration reaches the processor from a file or out of the head's
 * configuration block, so it bears only on raw strings.
 */
#include "sonar/popups/PopupSonarCompass.h"

#include "core/globals/GlobalRecords.h"
#include "core/widgets/LED.h"
#include "logging/CompassProcessor.h"
#include "sonar/controls/AttitudeDisplay.h"
#include "sonar/node/ConSonar.h"
#include "sonar/popups/PopupControls.h"

#include <QApplication>
#include <QGridLayout>
#include <QPainter>

using namespace popupctl;

void TFillPanel::SetFontColour(const QColor &c) {
  fontColour_ = c;
  update();
}

// The base class paints with an empty text, so it draws just the panel itself; the text then goes
// on top in fontColour_. The text has to be put back, or Text() would yield nothing at the next
// paint.
void TFillPanel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QString text = Text();
  SetText(QString());
  PaintPanel(p);
  SetText(text);
  p.setPen(fontColour_);
  p.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignCenter, text);
}

namespace {

TFillPanel *ReadOut(QWidget *parent, const char *name, const char *hint) {
  auto *p = new TFillPanel(parent);
  p->setObjectName(QString::fromUtf8(name));
  p->setToolTip(QString::fromUtf8(hint));
  p->SetText(QStringLiteral("N/A"));
  // Sized for a full reading with sign and degree sign, so that the grid does not shift when N/A
  // gives way to a number.
  p->setMinimumSize(p->fontMetrics().horizontalAdvance(QStringLiteral("-000.0\u00B0")) + 10,
                    p->fontMetrics().height() + 6);
  return p;
}

QString Degrees(double v) { return QString::number(v, 'f', 1) + QStringLiteral("\u00B0"); }

} // namespace

TfrmPopupSonarCompass::TfrmPopupSonarCompass(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), processor_(std::make_unique<TCompassProcessor>()) {
  PopupData<TConSonar>(data);
  SetCaption(tr("Sonar Compass"));
  QWidget *c = Client();
  Label4 = Label(c, "Label4", "Heading");
  Label5 = Label(c, "Label5", "Pitch");
  Label6 = Label(c, "Label6", "Roll");
  panHeading = ReadOut(c, "panHeading", "Heading");
  panPitch = ReadOut(c, "panPitch", "Pitch");
  panRoll = ReadOut(c, "panRoll", "Roll");
  rxLED = new TLED(c);
  rxLED->setObjectName(QStringLiteral("rxLED"));
  rxLED->SetLEDState(LED_Off);
  AttitudeDisplay1 = new TAttitudeDisplay(c);
  AttitudeDisplay1->setObjectName(QStringLiteral("AttitudeDisplay1"));
  TAttitudeLook look;
  look.Font = AttitudeDisplay1->font();
  look.Color = look.CompassBackColor = QColor(0, 0, 0); // the inactive caption text colour
  look.SkyColor = Qt::blue;
  look.GroundColor = QColor(128, 0, 0); // maroon
  look.TickColor = Qt::red;
  look.CompassOn = false;
  look.PitchRollOn = true;
  AttitudeDisplay1->SetLook(look);
  CompassDisplay1 = new TCompassDisplay(c);
  CompassDisplay1->setObjectName(QStringLiteral("CompassDisplay1"));
  TCompassLook card;
  card.Font = CompassDisplay1->font();
  card.View = cvHalf;
  CompassDisplay1->SetLook(card);
  for (QWidget *w : {static_cast<QWidget *>(AttitudeDisplay1), static_cast<QWidget *>(CompassDisplay1)})
    w->setMinimumSize(90, 70);

  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setSpacing(3);
  grid->addWidget(Label4, 0, 0);
  grid->addWidget(panHeading, 0, 1);
  grid->addWidget(Label5, 1, 0);
  grid->addWidget(panPitch, 1, 1);
  grid->addWidget(Label6, 2, 0);
  grid->addWidget(panRoll, 2, 1);
  grid->addWidget(rxLED, 0, 2, Qt::AlignTop);
  grid->addWidget(CompassDisplay1, 3, 0, 1, 2);
  grid->addWidget(AttitudeDisplay1, 3, 2, 1, 2);
  FitClient(this, grid, 210, 160);

  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { TimerClientTimer(); });
  timer_.start();
}

// Defined here because the header only forward declares TCompassProcessor, and unique_ptr needs
// the complete type to delete it.
TfrmPopupSonarCompass::~TfrmPopupSonarCompass() { timer_.stop(); }

void TfrmPopupSonarCompass::SetCalibrationFile(const std::string &file) {
  processor_->LoadZephAttSenCalibration(file);
}

void TfrmPopupSonarCompass::SetConfigPayload(ByteSpan payload) {
  // Clearing first means that a payload shorter than 250 bytes is followed by zeros and not by
  // leftovers of the previous one; a longer payload is cut at 250. One that ends before byte 161
  // therefore reads as a head without the sensor and returns below.
  config_.fill(0);
  std::copy_n(payload.begin(), std::min(payload.size(), config_.size()), config_.begin());
  const ByteSpan cfg(config_);
  // A head with an attitude sensor and its calibration (byte 161, the word
  // at 206) hands the calibration over.
  if (cfg[161] == 0 || GetLE<uint32_t>(cfg, 206) == 0) return;
  TZephAttSenProcessor &z = processor_->EnsureZephAttSenProcessor();
  auto word = [&cfg](size_t at) { return GetLE<int16_t>(cfg, at); };
  // The six channels lie in two groups of three signed 16-bit words: minima at 170 to 174 and 176
  // to 180, maxima at 186 to 190 and 192 to 196. For k = 1 the loop reads channel 1 from 172 and
  // 188, and channel 4 from 178 and 194.
  for (int k = 0; k < 3; ++k) {
    z.ChannelMin[size_t(k)] = word(170 + 2 * size_t(k));
    z.ChannelMax[size_t(k)] = word(186 + 2 * size_t(k));
    z.ChannelMin[size_t(3 + k)] = word(176 + 2 * size_t(k));
    z.ChannelMax[size_t(3 + k)] = word(192 + 2 * size_t(k));
  }
  z.MagXMin = word(162);
  z.MagXMax = word(164);
  z.MagYMin = word(166);
  z.MagYMax = word(168);
  z.CalibratedOutput = false;
  z.ApplyCalibration();
}

bool TfrmPopupSonarCompass::ShowValues(const TCompassRec &rec) {
  bool any = false;
  auto fresh = [&](TFillPanel *panel, int which, double v) {
    panel->SetText(Degrees(v));
    panel->SetFontColour(Qt::black);
    fresh_[size_t(which)] = kFresh;
    any = true;
  };
  if (rec.Flags & TCompassRec::cfHeading) {
    fresh(panHeading, 0, rec.Heading);
    CompassDisplay1->SetCompass(rec.Heading);
    AttitudeDisplay1->SetCompass(rec.Heading);
  }
  if (rec.Flags & TCompassRec::cfPitch) {
    fresh(panPitch, 1, rec.Pitch);
    AttitudeDisplay1->SetPitch(rec.Pitch);
  }
  if (rec.Flags & TCompassRec::cfRoll) {
    fresh(panRoll, 2, rec.Roll);
    AttitudeDisplay1->SetRoll(rec.Roll);
  }
  // One valid value is enough for green: a record with heading alone lights green, while pitch and
  // roll keep their old text and go on ageing.
  rxLED->SetLEDColour(any ? LED_Green : LED_Red);
  rxLED->SetLEDState(LED_On);
  return any;
}

void TfrmPopupSonarCompass::ShowRawAux(const std::string &text, bool inverted, TDateTime time) {
  // Set before the string is processed, so that the mounting already applies to this string.
  processor_->EnsureZephAttSenProcessor().MountedInverted = inverted;
  processor_->ProcessString(text, true, time);
  if (!ShowValues(processor_->Rec)) {
    ++beeps_;
    QApplication::beep();
  }
}

// A record without a valid value turns the lamp red here too, but there is no beep and beeps_ does
// not count it.
void TfrmPopupSonarCompass::ShowCompass(const TCompassRec &rec) { ShowValues(rec); }

void TfrmPopupSonarCompass::TimerClientTimer() {
  rxLED->SetLEDState(LED_Off);
  TFillPanel *panels[3] = {panHeading, panPitch, panRoll};
  // A value set at count 3 drops to 2, 1 and 0 over three ticks and turns grey on the fourth. A
  // panel that has had no value starts at 0, so its N/A greys on the first tick.
  for (size_t k = 0; k < 3; ++k) {
    if (fresh_[k] <= 0)
      panels[k]->SetFontColour(QColor(128, 128, 128));
    else
      --fresh_[k];
  }
}
