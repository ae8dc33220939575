/*
 * Builds the engineer's test controls into the window's raw-data group and ties them to the head,
 * the AHRS sensor and the test graph. The three send buttons go through SendModem to the head,
 * whose callbacks come back to update the mode and the received text. Raw data and fixes pass
 * through the window's own handlers first and then, while the graph is visible, through
 * FeedRawChannels and FeedFix. The window has to set those handlers before this object is made,
 * because they are captured once, during construction.
 */
#include "navigation/window/KorNavTest.h"

#include "core/base/Text.h"
#include "core/widgets/IntEdit.h"
#include "ins/ConZephAttSen.h"
#include "logging/Logger.h"
#include "navigation/popups/PopupKorNavTestGraph.h"
#include "navigation/window/KorNavAttitude.h"
#include "navigation/window/KorNavForm.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/KorNavMessages.h"
#include "positioning/processing/KORNAVCalcProcessor.h"
#include "positioning/processing/ModemRxProcessor.h"
#include "positioning/processing/USBLProcessor.h"

#include <QChartView>
#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <vector>

namespace {

// The post-trigger length in the head's parameters.
constexpr size_t kTestPostTrigAt = 91;

QPushButton *TestButton(QWidget *parent, const char *name, const char *text) {
  auto *b = new QPushButton(QString::fromLatin1(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// A, B and C carry roll, pitch and heading in that order. The Append case of Record undoes the
// same mapping for the GPS pose, so the two have to change together.
TNavPose TestPoseOf(const TNAVCoord &c) {
  TNavPose p;
  p.Position = CoordGrid(c);
  p.A = c.Roll;
  p.B = c.Pitch;
  p.C = c.Heading;
  return p;
}

// A view without a copy: it holds only as long as the vector lives and keeps its storage.
std::span<const double> TestSpan(const platform::TSignalVector &v) {
  return std::span<const double>(v.data(), v.size());
}

} // namespace

// The order matters: the mode event at the end writes to the label and the spin box that
// BuildControls makes. Calling it by hand shows the head's present mode at once instead of waiting
// for the first change. As a child of the window, this object is deleted with it.
TKorNavTest::TKorNavTest(TbaKorNavForm &window) : QObject(&window), w_(window) {
  setObjectName(QStringLiteral("KorNavTest"));
  BuildControls();
  WireEvents();
  ConKorNav1ModemModeEvent();
}

TKorNavTest::~TKorNavTest() { recording_.Close(); }

void TKorNavTest::BuildControls() {
  QWidget *group = w_.gbRawData_;
  auto *row = new QHBoxLayout;
  edModem_ = new QLineEdit(group);
  edModem_->setObjectName(QStringLiteral("ed_Modem"));
  edModem_->setMaximumWidth(80);
  row->addWidget(edModem_);
  btTestTxRx_ = TestButton(group, "bt_TestTxRx", "png");
  btModemRng_ = TestButton(group, "bt_ModemRng", "rng");
  btModemSTM_ = TestButton(group, "bt_ModemSTM", "stm");
  btModemDataSave_ = TestButton(group, "bt_ModemDataSave", "ModemDataSave");
  for (QPushButton *b : {btTestTxRx_, btModemRng_, btModemSTM_, btModemDataSave_}) row->addWidget(b);
  auto *ptl = new QLabel(QStringLiteral("PTL"), group);
  ptl->setObjectName(QStringLiteral("lab_DataPostTrigLen"));
  row->addWidget(ptl);
  seDataPostTrigLen_ = NewIntSpin(group, "se_DataPostTrigLen", 0, 1 << 30);
  row->addWidget(seDataPostTrigLen_);
  lblModemMode_ = new QLabel(QStringLiteral("MMode"), group);
  lblModemMode_->setObjectName(QStringLiteral("lbl_ModemMode"));
  lblModemRx_ = new QLabel(group);
  lblModemRx_->setObjectName(QStringLiteral("lbl_ModemRx"));
  lblModemRx_->setVisible(false);
  row->addWidget(lblModemMode_);
  row->addWidget(lblModemRx_);
  row->addStretch(1);
  // Index 1 puts the row below the group's first layout item. The cast is unchecked, so the group
  // must already have a QVBoxLayout when this runs.
  static_cast<QVBoxLayout *>(group->layout())->insertLayout(1, row);

  connect(btTestTxRx_, &QPushButton::clicked, this, [this] { bt_TestTxRxClick(); });
  connect(btModemRng_, &QPushButton::clicked, this, [this] { bt_ModemRngClick(); });
  connect(btModemSTM_, &QPushButton::clicked, this, [this] { bt_ModemSTMClick(); });
  connect(btModemDataSave_, &QPushButton::clicked, this, [this] { bt_ModemDataSaveClick(); });
  connect(w_.ck4kHz_, &QCheckBox::toggled, this, [this](bool on) { ck_4kHzBWClick(on); });
  connect(w_.ckLSQFlt_, &QCheckBox::toggled, this, [this](bool on) { ck_LSQFiltClick(on); });
  // A chart view is a scroll area, so its mouse events arrive at the viewport; a filter on the
  // view itself would miss the double clicks. eventFilter compares against these same two
  // viewports.
  for (QChartView *v : {w_.chtScope_, w_.chtScopeData_}) v->viewport()->installEventFilter(this);
}

void TKorNavTest::WireEvents() {
  TConKorNav &nav = *w_.ConKorNav1();
  // These callbacks are assigned outright, replacing whatever handler was there, unlike the
  // raw-data and fix handlers below, which keep and call the earlier one.
  nav.OnModemModeEvent = [this](TConKorNav *) { ConKorNav1ModemModeEvent(); };
  nav.OnModemEvent = [this](TConKorNav *) { ConKorNav1ModemEvent(); };
  w_.AHRSSens()->OnBBUser = [this](TConHead *, TNodes, ByteSpan) { AHRSSensBBUser(); };
  // The test graph is fed after the window's own handling of raw data and
  // fixes.
  auto raw = nav.OnRawHsData;
  // The earlier handler is captured by value, since the member it came from is overwritten by this
  // very assignment; calling the member from inside would recurse without end.
  nav.OnRawHsData = [this, raw](TConKorNav *sender, const TKorNavRawDataRec &hdr, ByteSpan data) {
    if (raw) raw(sender, hdr, data);
    if (IsTestGraphShown()) FeedRawChannels(data, int(hdr.SampleCount()));
  };
  auto fix = nav.OnData;
  nav.OnData = [this, fix](TConHead *sender, TNodes nd, const TConMsg &msg) {
    if (fix) fix(sender, nd, msg);
    if (IsTestGraphShown()) FeedFix();
  };
  w_.Attitude().OnDebugText = [this](const QString &a, const QString &b) {
    if (IsTestGraphShown()) testGraph_->ShowDebugText(a, b);
  };
  // Record takes a plain int, so the action is cast here and cast back in its switch. The answer
  // goes back to the window.
  w_.UsblDebugRecorder = [this](fx::DebugAction action) { return Record(int(action)); };
}

// Returning true consumes the double click, so the chart does not handle it as well; everything
// else goes on to the base class.
bool TKorNavTest::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == w_.chtScope_->viewport()) {
      chtScopeDblClick();
      return true;
    }
    if (watched == w_.chtScopeData_->viewport()) {
      chtScopeDataDblClick();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

std::string TKorNavTest::LogFolder() const {
  TLogger *logger = w_.context_.Logger;
  if (logger && !logger->LogPath().empty()) return logger->LogPath();
  return w_.context_.ProgramFolder;
}

// --- Modem ---

void TKorNavTest::ck_4kHzBWClick(bool on) { w_.ConKorNav1()->SetkHz4BandWidth(on); }

// The bandwidth is set before the text goes out. Changing the box emits toggled, which is wired to
// ck_4kHzBWClick, so either branch below ends in SetkHz4BandWidth.
void TKorNavTest::SendModem(bool bandwidth, const std::string &text) {
  // Unchanged, the box tells nobody: the node hears it anyway.
  if (w_.ck4kHz_->isChecked() != bandwidth)
    w_.ck4kHz_->setChecked(bandwidth);
  else
    ck_4kHzBWClick(bandwidth);
  TConKorNav &nav = *w_.ConKorNav1();
  nav.SendModemMessage(text);
  // The node tells its mode before it sets the length for it.
  seDataPostTrigLen_->setValue(GetLE<int32_t>(ByteSpan(nav.Params().Bytes), kTestPostTrigAt));
}

// Here the text box also picks the bandwidth: left empty, "png" goes out with the 4 kHz switch
// off; with any text in it, that text goes out with the switch on. Typed text is sent as it
// stands, without the line end that the default carries.
void TKorNavTest::bt_TestTxRxClick() {
  const std::string text = edModem_->text().toLatin1().toStdString();
  SendModem(!text.empty(), text.empty() ? "png\n" : text);
}

// Unlike the "png" button, this one and the "stm" button switch 4 kHz on even for their default
// text.
void TKorNavTest::bt_ModemRngClick() {
  const std::string text = edModem_->text().toLatin1().toStdString();
  SendModem(true, text.empty() ? "rng\n" : text);
}

void TKorNavTest::bt_ModemSTMClick() {
  const std::string text = edModem_->text().toLatin1().toStdString();
  SendModem(true, text.empty() ? "stm\n" : text);
}

// Leaving modem mode also resets what the modem needed: clearing a checked box runs
// ck_4kHzBWClick(false) through its signal, and the modem data is set to 0. The post-trigger
// length is read after that, so the box shows what the head's parameters then hold.
void TKorNavTest::ConKorNav1ModemModeEvent() {
  TConKorNav &nav = *w_.ConKorNav1();
  if (nav.GetModemMode()) {
    lblModemMode_->setText(QStringLiteral("Modem"));
  } else {
    lblModemMode_->setText(QStringLiteral("Nav"));
    w_.ck4kHz_->setChecked(false);
    nav.SetModemData(0);
  }
  seDataPostTrigLen_->setValue(GetLE<int32_t>(ByteSpan(nav.Params().Bytes), kTestPostTrigAt));
  // The tool bar says whether the pings go on.
  w_.UpdateUsblStatus();
}

// Decodes channel 0 from the detected sync position, stores the text in the head and shows it from
// there. The samples are first copied into a vector of doubles, the form handed to the
// demodulator.
void TKorNavTest::ConKorNav1ModemEvent() {
  TConKorNav &nav = *w_.ConKorNav1();
  const std::vector<double> samples(nav.USBLProc().Chan0.begin(), nav.USBLProc().Chan0.end());
  std::string text;
  nav.ModemRxProc().Demodulate(samples, nav.SampleRate(), 32, nav.GetSyncDetectPos(), false, text);
  nav.SetModemRxText(text);
  // The label is built hidden and stays visible from the first reception on, even if the decoded
  // text is empty.
  lblModemRx_->setVisible(true);
  lblModemRx_->setText(QString::fromLatin1(nav.GetModemRxText()));
}

bool TKorNavTest::bt_ModemDataSaveClick() {
  TConKorNav &nav = *w_.ConKorNav1();
  // Both buffers start zero-filled, so bytes the head does not fill are written as zeros.
  std::array<uint8_t, kornavdbg::kModemStateSize> state{};
  std::array<uint8_t, kornavdbg::kModemSettingsSize> settings{};
  nav.CopyModemRxHeader(state);
  nav.CopyModemRxSettings(settings);
  // The clock is read once and then split; separate readings of date and time could fall on either
  // side of midnight and name the wrong day.
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  // The name is stored before the write is tried, so ModemDumpName gives the last attempted dump
  // even when this method returns false.
  modemDumpName_ =
      kornavdbg::DefaultModemFileName(LogFolder(), d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
  const auto &chan0 = nav.USBLProc().Chan0;
  return kornavdbg::WriteUSBLModemDebugFile(
      modemDumpName_, state, settings, std::span<const double>(chan0.data(), chan0.size()), nav.GetSyncDetectPos(), 32);
}

void TKorNavTest::ck_LSQFiltClick(bool on) { w_.ConKorNav1()->LSQFilterOn = on; }

// --- Scopes, sound velocity ---

void TKorNavTest::chtScopeDataDblClick() { w_.chtScope_->setVisible(w_.chtScope_->isHidden()); }

void TKorNavTest::chtScopeDblClick() { ToggleTestGraph(); }

// Chooses the speed of sound at the transducer, either the water's or the sensor's own, and shows
// both. TestC counts tenths of m/s: 14985 gives 1498.5, and the divisor 10.0 keeps the fraction.
void TKorNavTest::AHRSSensBBUser() {
  TUSBLProcessor &usbl = w_.ConKorNav1()->USBLProc();
  usbl.VOSXdcr = w_.Settings().XdcrSosIsWater ? usbl.VOSWater : usbl.TestC / 10.0;
  TKorNavAttitude &att = w_.Attitude();
  att.lbl_VOSXdcr()->setText(QString::fromStdString(FloatToStr(usbl.VOSXdcr) + "m/s"));
  att.lbl_VOSWater()->setText(QString::fromStdString(FloatToStr(usbl.VOSWater) + "m/s"));
}

// --- The test graph ---

bool TKorNavTest::IsTestGraphShown() const { return testGraph_ && testGraph_->isVisible(); }

// testGraph_ is a QPointer and turns null by itself when the pop-up is destroyed, so the next show
// makes a new one and gives it the current log folder.
void TKorNavTest::ShowTestGraph(bool show) {
  if (show && !testGraph_) {
    TfrmPopupKorNavTestGraph *graph = TfrmPopup::ShowPopup(&w_, &w_, &testGraphPos_, testGraph_);
    if (graph) graph->Folder = QString::fromStdString(LogFolder());
  } else if (!show && testGraph_) {
    TfrmPopup::Dismiss(testGraph_);
  }
}

void TKorNavTest::ToggleTestGraph() { ShowTestGraph(!IsTestGraphShown()); }

// Reads the block as little-endian 16-bit samples; an odd last byte is dropped, so 7 bytes give 3
// samples. The graph must exist: the caller checks IsTestGraphShown first, as it does for FeedFix.
void TKorNavTest::FeedRawChannels(ByteSpan data, int count) {
  std::vector<int16_t> samples(data.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = GetLE<int16_t>(data, 2 * i);
  testGraph_->ShowRawChannels(samples, count);
  testGraph_->ShowRawText(w_.lbl_RawHsData()->text(), QString());
}

void TKorNavTest::FeedFix() {
  TConKorNav &nav = *w_.ConKorNav1();
  TUSBLProcessor &u = nav.USBLProc();
  // The range the detection gives, as the engineer checks it by hand.
  const double v = nav.GetSoundVelocity();
  // Both are integer counts, which is why the formulas divide by 100000.0: a difference of 20000
  // then gives 0.2, where integer division would give 0.
  const int32_t offset = nav.RefIndex, detect = u.Detect.FirstArrival;
  QString range;
  if (nav.ResponderActive()) {
    const double r = v * ((offset - detect) / 100000.0 + 0.005 - u.TATr) / 2;
    range = QString::asprintf("Range = (((%d - %d / 100000) + %1.4f - %1.6f) * %4.1f) / 2 = %1.2f", offset, detect,
                              0.005, u.TATr, v, r);
  } else {
    const double r = v * ((offset - detect) / 100000.0 - u.TATx);
    range = QString::asprintf("Range = (((%d - %d / 100000) - %1.6f) * %4.1f) = %1.2f", offset, detect, u.TATx, v, r);
  }
  TfrmPopupKorNavTestGraph &g = *testGraph_;
  g.ShowRawText(w_.lbl_RawHsData()->text(), range);
  const int length = u.BufferSamples;
  // Filtering n samples with m taps gives n + m - 1 values, so 1000 samples and 101 taps are drawn
  // up to 1100. The envelope and the magnitudes are drawn over the buffer length alone.
  g.ShowBandPass(TestSpan(u.BandPass[0]), 0, length + u.BandPassLength - 1);
  g.ShowZIS(TestSpan(u.Envelope), 0, length);
  g.ShowIQAmplitude(
      {TestSpan(u.Magnitude[0]), TestSpan(u.Magnitude[1]), TestSpan(u.Magnitude[2]), TestSpan(u.Magnitude[3])}, 0,
      length);
  g.ShowBandPassCoeffs(TestSpan(u.BandPassTaps), u.BandPassLength);
  g.ShowXISFCoeffs(TestSpan(u.ReplicaClipped), u.ReplicaLength);
  g.ShowIQCoeffs(TestSpan(u.ReplicaI), TestSpan(u.ReplicaI), u.ReplicaLength);
}

// --- The USBL debug recording ---

bool TKorNavTest::Record(int action) {
  TConKorNav &nav = *w_.ConKorNav1();
  TKORNAVCalcProcessor &calc = nav.KorNavCalcProc();
  // The result says whether a recording is under way: Open passes on whether the header was
  // written, Append whether the file is open, and Close answers false.
  switch (fx::DebugAction(action)) {
  case fx::DebugAction::Open: {
    TLogger *logger = w_.context_.Logger;
    // The recording is named after the replayed file, so without a replay there is nothing to
    // open.
    if (!logger || logger->ReplayFileName().empty()) return false;
    return recording_.WriteHeader(logger->ReplayFileName(), calc.GPSAntennaOffset, calc.TransducerOffsets);
  }
  case fx::DebugAction::Append: {
    // The GPS pose is held in two parts, geographic and grid, and is put together here into the
    // single coordinate that the record takes.
    TNAVCoord gps;
    gps.Geo = calc.GPSGeo;
    SetCoordGrid(gps, calc.GPSGrid.Position);
    gps.Roll = calc.GPSGrid.A;
    gps.Pitch = calc.GPSGrid.B;
    gps.Heading = calc.GPSGrid.C;
    recording_.WriteRecord(nav.Result(), calc.NavMessage, TestPoseOf(calc.VehicleAbsRaw),
                           TestPoseOf(calc.TransducerCoord), gps);
    return recording_.IsOpen();
  }
  case fx::DebugAction::Close:
    recording_.Close();
    return false;
  }
  // Reached only by a value that matches none of the cases, since each of them returns; it reports
  // the state without changing it.
  return recording_.IsOpen();
}
