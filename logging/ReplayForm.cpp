/*
 * Builds the replay window, mirrors the logger's state in it and passes the user's actions back to
 * the logger. The check boxes hold the pause, loop and sync choices: a speed button toggles its
 * box, and the box's handler tells the logger and updates the button. When the code itself moves a
 * bar it raises a placing flag, so that the move is not taken for user input. A seek spans several
 * calls: the press sets mouseDown_, value changes replay the record under the handle and set
 * dragging_, and the release restarts the pace. logger_ turns null if the logger is destroyed
 * first, so handlers test it before use.
 */
#include "logging/ReplayForm.h"

#include "logging/Logger.h"
#include "platform/Trace.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>

namespace {

// Ends at whole seconds, which is why ShowRecord can skip the caption while the second stays the
// same.
constexpr const char *kTimeFormat = "dd/mm/yyyy hh:nn:ss";

// The three pictures of the pause button: 0 pause (shown while playing),
// 1 play (shown while paused), 2 stop.
QImage ButtonImage(int which) {
  QImage img(16, 16, QImage::Format_RGB32);
  // RGB32 has no transparency, so the picture carries the panel's face colour as its background.
  img.fill(TPanel::BtnFace());
  QPainter p(&img);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0));
  switch (which) {
  case 0:
    p.drawRect(3, 2, 4, 12);
    p.drawRect(9, 2, 4, 12);
    break;
  case 1: {
    const QPoint tri[] = {{4, 2}, {13, 8}, {4, 14}};
    p.drawPolygon(tri, 3);
    break;
  }
  default:
    p.drawRect(3, 3, 10, 10);
    break;
  }
  return img;
}

TPanel *AddPanel(QWidget *parent, const char *name, QRect at) {
  auto *panel = new TPanel(parent);
  panel->setObjectName(QString::fromUtf8(name));
  panel->setGeometry(at);
  return panel;
}

QLabel *AddLabel(QWidget *parent, const char *name, const char *text, int x, int y) {
  auto *label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromUtf8(name));
  // Two pixels lower than y, so that the text lines up with a 20 pixel high panel placed at the
  // same y.
  label->move(x, y + 2);
  return label;
}

QToolButton *AddSpeedButton(QWidget *parent, const char *name, const char *hint, QRect at) {
  auto *button = new QToolButton(parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setToolTip(QString::fromUtf8(hint));
  button->setGeometry(at);
  button->setAutoRaise(true);
  return button;
}

// The track bar: tells when the left button goes down (before the bar
// moves) and up (after it has moved).
class TTrackBar : public QSlider {
public:
  using QSlider::QSlider;
  std::function<void(bool down)> OnLeftButton;

protected:
  void mousePressEvent(QMouseEvent *e) override {
    // Called before the base class, which may move the handle and emit valueChanged at once; the
    // handler must already see the button as down to treat that change as a seek.
    if (e->button() == Qt::LeftButton && OnLeftButton) OnLeftButton(true);
    QSlider::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent *e) override {
    // The base class goes first here, so that the callback reads the handle's final value.
    QSlider::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && OnLeftButton) OnLeftButton(false);
  }
};

QString FileNameOnly(const std::string &name) {
  return QString::fromStdString(std::filesystem::path(name).filename().string());
}

} // namespace

// CustomizeWindowHint turns off the default title bar buttons, so the window gets just those
// listed and no maximize button. The child widgets belong to this window or its group boxes and
// are deleted with them.
TReplayForm::TReplayForm(QWidget *owner, TLogger *logger)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      logger_(logger) {
  setObjectName(QStringLiteral("ReplayForm"));
  setWindowTitle(QStringLiteral("Replay Form"));
  setFixedSize(336, 150);

  lblStart = AddLabel(this, "lblStart", "Start", 8, 6);
  lblEnd = AddLabel(this, "lblEnd", "End", 8, 28);
  lblCur = AddLabel(this, "lblCur", "Cur", 8, 50);
  pStartTime = AddPanel(this, "pStartTime", QRect(40, 6, 150, 20));
  pEndTime = AddPanel(this, "pEndTime", QRect(40, 28, 150, 20));
  pCurTime = AddPanel(this, "pCurTime", QRect(40, 50, 150, 20));
  lblRecs = AddLabel(this, "lblRecs", "Recs", 198, 6);
  lblSize = AddLabel(this, "lblSize", "Size", 198, 28);
  pRecords = AddPanel(this, "pRecords", QRect(232, 6, 72, 20));
  pCurSize = AddPanel(this, "pCurSize", QRect(232, 28, 52, 20));
  pCurSize->setFocusPolicy(Qt::ClickFocus);
  lblKB = AddLabel(this, "lblKB", "kB", 288, 28);

  sbSpeed = new QScrollBar(Qt::Vertical, this);
  sbSpeed->setObjectName(QStringLiteral("sbSpeed"));
  sbSpeed->setToolTip(QStringLiteral("Replay Speed"));
  sbSpeed->setRange(kSpeedMin, kSpeedMax);
  sbSpeed->setValue(5);
  // The speed bar stands under its caption, so that it reads as the speed
  // control it is rather than as a scroll bar of the window.
  lblSpeed = AddLabel(this, "lblSpeed", "Speed", 314, 4);
  lblSpeed->setToolTip(sbSpeed->toolTip());
  const int speedW = std::max(16, lblSpeed->sizeHint().width());
  // The bar is centred under its caption. With a caption 40 wide it starts at 314 + 12 = 326, and
  // the window becomes 314 + 40 + 6 = 360 wide.
  sbSpeed->setGeometry(314 + (speedW - 16) / 2, 26, 16, 118);
  setFixedSize(314 + speedW + 6, 150);

  cbPause = new QCheckBox(QStringLiteral("Pause"), this);
  cbPause->setObjectName(QStringLiteral("cbPause"));
  cbCont = new QCheckBox(QStringLiteral("Loop"), this);
  cbCont->setObjectName(QStringLiteral("cbCont"));
  cbCont->setToolTip(QStringLiteral("Continuous Loop"));
  // Side by side up to the speed bar, each as wide as its text needs in
  // this font (the designed widths cut "Pause").
  const int pauseW = std::max(60, cbPause->sizeHint().width());
  cbPause->setGeometry(198, 50, pauseW, 20);
  // Loop takes what is left up to x = 312, or more if its text needs it: with Pause at 60 wide,
  // that is 54 pixels.
  cbCont->setGeometry(198 + pauseW, 50, std::max(312 - 198 - pauseW, cbCont->sizeHint().width()), 20);
  cbSync = new QCheckBox(QStringLiteral("Sync"), this);
  cbSync->setObjectName(QStringLiteral("cbSync"));
  cbSync->setToolTip(QStringLiteral("Playback at Real-Time "));
  cbSync->setGeometry(198, 72, 60, 20);
  // The bar's value, the wait before each record, beside the bar.
  lblSpeedMs = new QLabel(this);
  lblSpeedMs->setObjectName(QStringLiteral("lblSpeedMs"));
  lblSpeedMs->setToolTip(QStringLiteral("Wait between records"));
  lblSpeedMs->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Sized once for a wide sample text, so that the label keeps its place as the number changes. It
  // ends 2 pixels left of the speed bar, whose geometry must therefore be set before this.
  const int speedMsW = lblSpeedMs->fontMetrics().horizontalAdvance(QStringLiteral("5000 ms")) + 2;
  lblSpeedMs->setGeometry(sbSpeed->x() - 2 - speedMsW, 72, speedMsW, 20);

  gpTrack = new QGroupBox(this);
  gpTrack->setObjectName(QStringLiteral("gpTrack"));
  gpTrack->setGeometry(4, 96, 220, 48);
  auto *track = new TTrackBar(Qt::Horizontal, gpTrack);
  // On release mouseDown_ is cleared first, so tbCurrentRec1Change takes its end-of-drag branch. A
  // click that moved nothing leaves dragging_ false and does no seek.
  track->OnLeftButton = [this](bool down) {
    mouseDown_ = down;
    if (!down && dragging_) tbCurrentRec1Change();
  };
  tbCurrentRec1 = track;
  tbCurrentRec1->setObjectName(QStringLiteral("tbCurrentRec1"));
  tbCurrentRec1->setTickPosition(QSlider::TicksBelow);
  tbCurrentRec1->setGeometry(6, 8, 208, 34);

  gbButtons = new QGroupBox(this);
  gbButtons->setObjectName(QStringLiteral("gbButtons"));
  gbButtons->setGeometry(228, 96, 82, 48);
  ButtonImages = new TImageList(this, 16, 16);
  ButtonImages->setObjectName(QStringLiteral("ButtonImages"));
  // The order of adding gives the indexes that ShowPauseImage uses: 0 while playing, 1 while
  // paused.
  for (int i = 0; i < 3; ++i) ButtonImages->Add(ButtonImage(i));
  sbPause = AddSpeedButton(gbButtons, "sbPause", "Play / Pause", QRect(4, 12, 24, 28));
  sbLoop = AddSpeedButton(gbButtons, "sbLoop", "Continuous Loop", QRect(29, 12, 24, 28));
  sbLoop->setText(QStringLiteral("L"));
  sbLoop->setCheckable(true);
  sbSync = AddSpeedButton(gbButtons, "sbSync", "Sync Replay to Real Time", QRect(54, 12, 24, 28));
  sbSync->setText(QStringLiteral("S"));
  sbSync->setCheckable(true);

  // The check boxes act on every change of their state: the logger sets
  // them when its flags change, the speed buttons toggle them.
  connect(cbCont, &QCheckBox::toggled, this, [this] { cbContClick(); });
  connect(cbPause, &QCheckBox::toggled, this, [this] { cbPauseClick(); });
  connect(cbSync, &QCheckBox::toggled, this, [this] { cbSyncClick(); });
  // ShowSpeed runs for the window's own moves too, but just a user's move reaches the logger.
  connect(sbSpeed, &QScrollBar::valueChanged, this, [this](int v) {
    if (!placingSpeed_) sbSpeedScroll(v);
    ShowSpeed();
  });
  connect(sbPause, &QToolButton::clicked, this, [this] { sbPauseClick(); });
  // The click has already flipped the checkable button; toggling the box then runs its handler,
  // which sets the button to match the box.
  connect(sbLoop, &QToolButton::clicked, this, [this] { cbCont->toggle(); });
  connect(sbSync, &QToolButton::clicked, this, [this] { cbSync->toggle(); });
  connect(tbCurrentRec1, &QSlider::valueChanged, this, [this] {
    if (!placingTrack_) tbCurrentRec1Change();
  });

  // Comes last because it uses the widgets and relies on the connections made above.
  FormCreate();
}

TReplayForm::~TReplayForm() {
  platform::Trace("TReplayForm.Destroy");
  StopReplay();
  // The logger holds pointers to the boxes, which are destroyed as children after this body ends,
  // so they are withdrawn first.
  if (logger_) {
    logger_->AttachLoopBox(nullptr);
    logger_->AttachPauseBox(nullptr);
    logger_->AttachSyncBox(nullptr);
  }
}

void TReplayForm::FormCreate() {
  platform::Trace("TReplayForm.FormCreate");
  if (!logger_) return;
  TLogger &log = *logger_;
  if (!log.ReplayFileName().empty()) setWindowTitle(FileNameOnly(log.ReplayFileName()));
  log.SetPause(false);
  log.AttachPauseBox(cbPause);
  log.AttachLoopBox(cbCont);
  sbLoop->setChecked(cbCont->isChecked());
  log.AttachSyncBox(cbSync);
  sbSync->setChecked(cbSync->isChecked());
  // Just a speed below the range is changed in the logger. A speed of 400 stays 400 there and in
  // the label, while the bar stands at 150.
  if (log.ReplaySpeed() < sbSpeed->minimum()) log.SetReplaySpeed(sbSpeed->minimum());
  // A speed above the bar's range (a paced interval) shows at the bar's end.
  SetSpeedPosition(log.ReplaySpeed());
  sbSpeed->setEnabled(!cbSync->isChecked());
  ShowSpeed();
  ShowPauseImage();
}

// Without sync, the wait the logger keeps (the bar's value, held to its
// least and most); with sync on, the log's own times pace the replay and
// the bar's value shows greyed, as the bar, for when sync goes off.
void TReplayForm::ShowSpeed() {
  const bool sync = cbSync->isChecked();
  const int ms = sync || !logger_ ? sbSpeed->value() : int(logger_->ReplaySpeed());
  const QString text = QStringLiteral("%1 ms").arg(ms);
  if (lblSpeedMs->text() != text) lblSpeedMs->setText(text);
  lblSpeedMs->setEnabled(!sync);
}

// Moves the bar without writing to the logger. setValue holds the position to the bar's range and
// emits valueChanged before it returns, so the flag needs to cover this one call.
void TReplayForm::SetSpeedPosition(int position) {
  placingSpeed_ = true;
  sbSpeed->setValue(position);
  placingSpeed_ = false;
}

void TReplayForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // A spontaneous show comes from the window system, such as a restore after minimizing, and must
  // not start the steps again. A window that has been closed does not restart them either.
  if (event->spontaneous() || closed_) return;
  RefreshInfo();
  if (logger_) logger_->StartReplaySteps();
}

void TReplayForm::closeEvent(QCloseEvent *event) {
  platform::Trace("TReplayForm.FormClose");
  closed_ = true;
  StopReplay();
  // The deletion follows after this handler, so logger_ can still be used for ReplayOff below.
  setAttribute(Qt::WA_DeleteOnClose, true);
  QWidget::closeEvent(event);
  if (logger_) logger_->ReplayOff();
}

// A normal close runs this twice, once from closeEvent and again from the destructor.
void TReplayForm::StopReplay() {
  platform::Trace("TReplayForm.StopReplay");
  if (!logger_) return;
  if (logger_->HasAudio()) logger_->StopAudio();
  logger_->StopReplaySteps();
}

void TReplayForm::RefreshInfo() {
  if (!logger_) return;
  TLogger &log = *logger_;
  const bool replaying = log.IsReplaying();
  // Matches no real second, so the next ShowRecord writes the time even if it equals the one shown
  // before.
  shownSecond_ = INT64_MIN;
  if (!replaying && !log.IsLogging()) {
    pStartTime->SetCaption(QString());
    pCurTime->SetCaption(QString());
  }
  // While logging without a replay, the start and current times keep their text and just the end
  // time is cleared.
  if (!replaying) pEndTime->SetCaption(QString());
  if (replaying) {
    const TLogHeader &h = log.Reader().Header();
    auto show = [&](TPanel *panel, TDateTime t) {
      // A time outside the logger's window leaves the panel's caption as it was.
      if (log.InTimeWindow(t)) panel->SetCaption(QString::fromStdString(FormatDateTime(kTimeFormat, t)));
    };
    show(pStartTime, h.startTime);
    show(pEndTime, h.endTime);
    if (log.CurrentRecord() >= 0) show(pCurTime, log.CurrentRecordHead().stamp);
  }
  const int count = int(log.ReplayRecordCount());
  tbCurrentRec1->setEnabled(replaying);
  // A smaller maximum can pull the handle back and emit valueChanged, which must not count as a
  // seek.
  placingTrack_ = true;
  tbCurrentRec1->setMaximum(replaying ? count : 0);
  placingTrack_ = false;
  // About ten ticks over the log: 250 records give a tick every 25. The floor of 1 keeps short
  // logs from getting an interval of 0.
  tbCurrentRec1->setTickInterval(std::max(count / 10, 1));
  tbCurrentRec1->setPageStep(std::max(count / 10, 1));
  pCurSize->SetCaption(QString::number(log.LogFileSize() / 1000));
  pRecords->SetCaption(QString::number(replaying ? count : 0));
}

void TReplayForm::ShowRecord(TDateTime time) {
  ShowSpeed();
  // The text changes once a second; unpaced replays step far faster. A
  // stamp the calendar cannot show (a damaged record) says so.
  const bool valid = IsValidDateTime(time);
  // Days become milliseconds, rounded before the cut to seconds so that floating-point error
  // cannot drop a time into the second before: 0.5 gives 43200000 ms, second 43200. Invalid times
  // share INT64_MAX, so a run of them writes the caption once.
  const int64_t second = valid ? std::llround(time * 86400000.0) / 1000 : INT64_MAX;
  if (second != shownSecond_) {
    shownSecond_ = second;
    pCurTime->SetCaption(valid ? QString::fromStdString(FormatDateTime(kTimeFormat, time))
                               : QStringLiteral("Invalid time"));
  }
  if (logger_ && !logger_->Paused()) {
    // The bar moves when the handle would move by a pixel or more.
    const int current = logger_->CurrentRecord();
    // With a maximum of 2080 and a bar 208 wide, a pixel stands for 10 records: from 100 the
    // handle stays at record 105 and moves at 110. Logs shorter than the width move at each
    // record. The second test below lets the handle reach the last records exactly, however small
    // the step.
    const int perPixel = std::max(1, tbCurrentRec1->maximum() / std::max(tbCurrentRec1->width(), 1));
    if (std::abs(current - tbCurrentRec1->value()) >= perPixel || current + 1 >= tbCurrentRec1->maximum()) {
      placingTrack_ = true;
      tbCurrentRec1->setValue(current);
      placingTrack_ = false;
    }
  }
}

void TReplayForm::FileChanged() {
  if (logger_) setWindowTitle(FileNameOnly(logger_->ReplayFileName()));
  RefreshInfo();
}

void TReplayForm::cbContClick() {
  sbLoop->setChecked(cbCont->isChecked());
  // The comparison stops an echo: when the logger itself set the box, the values already agree and
  // nothing is sent back.
  if (logger_ && logger_->Loop() != cbCont->isChecked()) logger_->SetLoop(cbCont->isChecked());
}

void TReplayForm::cbPauseClick() {
  if (logger_ && logger_->Paused() != cbPause->isChecked()) logger_->SetPause(cbPause->isChecked());
  ShowPauseImage();
}

void TReplayForm::ShowPauseImage() {
  // The picture follows the logger's state where there is one, so it is right even if the box and
  // the logger differ.
  const bool paused = logger_ ? logger_->Paused() : cbPause->isChecked();
  sbPause->setIcon(QIcon(QPixmap::fromImage(ButtonImages->Image(paused ? 1 : 0))));
}

void TReplayForm::cbSyncClick() {
  sbSync->setChecked(cbSync->isChecked());
  if (!logger_) return;
  if (logger_->Sync() != cbSync->isChecked()) logger_->SetSync(cbSync->isChecked());
  sbSpeed->setEnabled(!cbSync->isChecked());
  // Turning sync off hands the pace back to the bar: with the bar at 5, the logger gets an
  // interval of 5 ms.
  if (!cbSync->isChecked()) logger_->SetReplayInterval(sbSpeed->value());
  ShowSpeed();
}

void TReplayForm::sbSpeedScroll(int position) {
  if (logger_) logger_->SetReplayInterval(position);
  pCurSize->setFocus();
}

void TReplayForm::sbPauseClick() {
  // The box's handler runs inside toggle, so Paused() below already gives the new state.
  cbPause->toggle();
  if (!logger_ || !logger_->HasAudio()) return;
  logger_->StopAudio();
  const int32_t count = int32_t(logger_->ReplayRecordCount());
  const int32_t last = count > 0 ? count - 1 : 0;
  // Audio was stopped in either case and resumes just when playing, and not on the last record:
  // with 100 records, number 99 stays silent.
  if (!logger_->Paused() && logger_->CurrentRecord() != last) logger_->ResumeAudio();
}

// Runs for value changes not made by the window, and once more on release after a drag. While the
// button is down, it replays the record under the handle for each change.
void TReplayForm::tbCurrentRec1Change() {
  if (!logger_ || !logger_->IsReplaying()) return;
  TLogger &log = *logger_;
  const int position = tbCurrentRec1->value();
  if (mouseDown_) {
    dragging_ = true;
    log.ReplayRecord(position);
    return;
  }
  // A change made with the button up and no drag pending ends here and seeks nothing.
  if (!dragging_) return;
  // The drag has ended: the pace starts again from the record reached.
  log.SetSync(cbSync->isChecked());
  log.ReplayRecord(position);
  // Stopping and resuming makes the audio leave its old place and go on from the record just
  // reached; while paused it is left alone.
  if (log.HasAudio() && !log.Paused()) {
    log.StopAudio();
    log.ResumeAudio();
  }
  // Cleared last, so Dragging() still answers true during the final ReplayRecord.
  dragging_ = false;
}
