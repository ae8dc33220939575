// The video window with the synthetic source on a real logger: a log
// recorded beside its AVI file with one mark a frame and replayed frame by
// frame, and one without marks replayed by the logger's interpolated
// index; the second window's section, names and marks; the compass strip
// and the compasses it follows; the log options popup; both as an operator
// sees them.

#include "video/VideoForm.h"
#include "video/PopupVideoSetupForm.h"
#include "video/SyntheticVideoSource.h"
#include "video/VideoLogHub.h"
#include "video/VideoTool.h"

#include "LayoutCheck.h"
#include "StandInAudioInput.h"
#include "TestSupport.h"
#include "VideoFixtures.h"
#include "core/base/DateTime.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/Logger.h"
#include "logging/WaveFileProcessor.h"
#include "platform/Registry.h"
#include "sonar/controls/AttitudeDisplay.h"
#include "tests/sonar/PopupTestSupport.h"
#include "video/AviReader.h"
#include "video/ConVideoControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <csignal>
#include <cstdio>

namespace {

struct WindowRig : video_test::VideoWindowRig {
  testing_support::FakeClock clock;
  TConGlobals globals;
  std::function<std::unique_ptr<TAudioRecorder>()> makeAudio; // the default input when empty

  void SetUp() override {
    OpenStore();
    for (const char *head : {"Video 150", "Video 151"}) {
      reg->WriteInteger(std::string("Heads\\") + head, "Node", head[8] == '0' ? 150 : 151);
      reg->WriteInteger(std::string("Heads\\") + head, "Priority", 1);
    }
    StartExchangeAndLogger();
  }
  std::unique_ptr<TbaVideoForm> Window(const std::string &head, TVideoBackend *source = nullptr,
                                       bool vehicleMode = false) {
    reg->WriteString("Apps\\Test\\" + head, "Head", head);
    TAppFormArgs args;
    args.name = head;
    args.regPath = "Apps\\Test\\" + head;
    args.settings = reg.get();
    TVideoFormContext c;
    c.Connection = x.get();
    c.RegCtrl = reg.get();
    c.Logger = logger.get();
    c.Globals = &globals;
    c.Hub = &hub;
    c.VehicleMode = vehicleMode;
    c.Backends = {source ? source : &camera};
    c.MakeAudioRecorder = makeAudio;
    auto form = std::make_unique<TbaVideoForm>(args, c);
    form->resize(480, 400);
    form->LoadSettingsOnce();
    return form;
  }
  void Film(int ms, TSyntheticVideoSource *other = nullptr) {
    for (int t = 0; t < ms; t += 40) {
      clock.Advance(40);
      camera.Step();
      if (other) other->Step();
    }
  }
};

} // namespace

TEST_F(WindowRig, RecordsBesideTheLogAndReplaysFrameByFrame) {
  auto form = Window("Video 150");
  EXPECT_FALSE(form->SecondWindow());
  EXPECT_EQ(form->ImageEnVect1->SelectedDevice(), 0);
  ASSERT_TRUE(camera.Running());
  logger->LogOn(dir + "/Run");
  ASSERT_TRUE(logger->IsLogging());
  EXPECT_TRUE(form->Session().Logging());
  EXPECT_EQ(hub.AviFileName(1), dir + "/Run.avi");
  Film(2000); // 50 camera frames at 25 a second, logged at 5 a second
  logger->LogOff();
  EXPECT_FALSE(form->Session().Logging());
  EXPECT_EQ(hub.AviFileName(1), "");
  ASSERT_EQ(TAviReader::FileFrameCount(dir + "/Run.avi"), 10);

  // Replay: every mark shows its frame, the n-th written, camera frame 5n - 4.
  camera.Stop();
  std::vector<int> shown;
  form->ImageEnVect1->OnNewFrame = nullptr;
  logger->ReplayFile(dir + "/Run.V4LOG");
  ASSERT_TRUE(logger->IsReplaying());
  int last = -1;
  for (uint32_t i = 0; i < logger->ReplayRecordCount(); ++i) {
    logger->ReplayRecord(int32_t(i));
    const int n = TSyntheticVideoSource::ReadFrameNumber(form->ImageEnVect1->CurrentImage());
    if (n != last && form->ConVideoControl1->CurAVIFrame() > 0) shown.push_back(n);
    last = n;
  }
  EXPECT_TRUE(logger->IsNewVideo());
  EXPECT_EQ(shown, (std::vector<int>{1, 6, 11, 16, 21, 26, 31, 36, 41, 46}));
  logger->ReplayOff();
}

namespace {

const char *const kKilledDirVar = "DROSNA_KILLED_RECORDING_DIR";

// The sound the killed recorder records: 16-bit mono at 11025 a second,
// sample k being k itself, so that any whole prefix of it shows where it
// ends.
constexpr size_t kSoundBytesPerFilm = 4410; // 200 ms
std::vector<uint8_t> Sound(size_t from, size_t count) {
  std::vector<uint8_t> b(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = from + i;
    b[i] = uint8_t(at % 2 == 0 ? (at / 2) & 0xFF : (at / 2) >> 8);
  }
  return b;
}

// The recorder the test below kills: the video window with audio logging
// on, logging beside "Run" in the folder it is given, filming on; it says
// "filmed 20" once twenty frames are in the file and goes on filming until
// it is killed.
struct KilledRecorder : WindowRig {
  void TestBody() override {}
};

} // namespace

DROSNA_TEST_WORKER(KilledVideoRecorder) {
  KilledRecorder rig;
  rig.dir = qgetenv(kKilledDirVar).toStdString();
  rig.SetUp();
  rig.reg->WriteBool("Video", "AudioLogEnabled", true);
  testing_support::StandInAudioInput *microphone = nullptr;
  rig.makeAudio = [&microphone] {
    auto input = std::make_unique<testing_support::StandInAudioInput>();
    microphone = input.get();
    return input;
  };
  auto form = rig.Window("Video 150");
  rig.logger->LogOn(rig.dir + "/Run");
  ASSERT_TRUE(rig.logger->IsLogging());
  ASSERT_TRUE(form->Session().Logging());
  bool said = false;
  size_t recorded = 0;
  for (;;) {
    rig.Film(200);
    microphone->Deliver(Sound(recorded, kSoundBytesPerFilm));
    recorded += kSoundBytesPerFilm;
    QCoreApplication::processEvents(); // the logger's turn of the event loop
    if (!said && form->ConVideoControl1->AviFrameCount() >= 20) {
      said = true;
      std::printf("filmed 20\n");
      std::fflush(stdout);
    }
  }
}

// A recording with video and audio killed by SIGKILL while it films: its
// log replays up to the kill and so does its video, every replayed mark
// showing its own frame, and its sound. A video that cannot be read leaves a line in the
// video window saying so.
TEST_F(WindowRig, ARecordingKilledWhileFilmingReplaysItsVideoUpToTheKill) {
  QProcess recorder;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kKilledDirVar, QString::fromStdString(dir));
  recorder.setProcessEnvironment(env);
  recorder.start(QCoreApplication::applicationFilePath(), testing_support::WorkerArguments("KilledVideoRecorder"));
  ASSERT_TRUE(testing_support::WaitFor(
      [&] {
        recorder.waitForReadyRead(100);
        return recorder.readAllStandardOutput().contains("filmed 20") || recorder.state() == QProcess::NotRunning;
      },
      120000));
  ASSERT_EQ(recorder.state(), QProcess::Running) << recorder.readAllStandardError().toStdString();
  ::kill(pid_t(recorder.processId()), SIGKILL);
  ASSERT_TRUE(recorder.waitForFinished(60000));
  ASSERT_EQ(recorder.exitStatus(), QProcess::CrashExit);

  const int64_t frames = TAviReader::FileFrameCount(dir + "/Run.avi");
  EXPECT_GE(frames, 20);
  auto form = Window("Video 150");
  camera.Stop();
  form->ImageEnVect1->OnNewFrame = nullptr;
  logger->ReplayFile(dir + "/Run.V4LOG");
  ASSERT_TRUE(logger->IsReplaying());
  EXPECT_TRUE(logger->Reader().Rebuilt());
  // Mark n shows frame n of the file, camera frame 5n - 4, up to the last
  // mark the log kept before the kill.
  int64_t lastMark = 0;
  for (uint32_t i = 0; i < logger->ReplayRecordCount(); ++i) {
    logger->ReplayRecord(int32_t(i));
    const int64_t mark = form->ConVideoControl1->CurAVIFrame();
    if (mark <= 0 || mark == lastMark || mark > frames) continue;
    lastMark = mark;
    ASSERT_EQ(TSyntheticVideoSource::ReadFrameNumber(form->ImageEnVect1->CurrentImage()), 5 * mark - 4) << mark;
  }
  EXPECT_GE(lastMark, 20);
  EXPECT_GE(lastMark, frames - 2) << "the log and the video end together";
  EXPECT_TRUE(form->ImageEnVect1->Note().isEmpty());
  // Its sound too: every whole sample up to the kill, as recorded, and
  // about as long as the frames filmed with it.
  const TWaveFileProcessor *wave = logger->WaveProcessor();
  ASSERT_TRUE(logger->HasAudio());
  ASSERT_NE(wave->Data, nullptr);
  EXPECT_GE(wave->DataSize, kSoundBytesPerFilm * size_t(frames - 1));
  EXPECT_LE(wave->DataSize, kSoundBytesPerFilm * size_t(frames + 2));
  EXPECT_EQ(wave->DataSize % 2, 0u);
  EXPECT_TRUE(std::vector<uint8_t>(wave->Data, wave->Data + wave->DataSize) == Sound(0, wave->DataSize));
  logger->ReplayOff();

  // The same log beside a file that holds no video.
  testing_support::WriteFile(dir + "/Run.avi", std::string("RIFF\0\0\0\0AVI LIST", 16));
  logger->ReplayFile(dir + "/Run.V4LOG");
  ASSERT_TRUE(logger->IsReplaying());
  for (uint32_t i = 0; i < logger->ReplayRecordCount(); ++i) logger->ReplayRecord(int32_t(i));
  EXPECT_TRUE(form->ImageEnVect1->CurrentImage().isNull());
  EXPECT_TRUE(form->ImageEnVect1->Note().contains("cannot be replayed")) << form->ImageEnVect1->Note().toStdString();
  logger->ReplayOff();
}

TEST_F(WindowRig, ALogWithoutMarksReplaysByTheInterpolatedIndex) {
  auto form = Window("Video 150");
  // Off the exchange the node marks nothing, as a recorder that wrote no
  // marks; other records fill the log every 200 ms.
  form->ConVideoControl1->SetActive(false);
  logger->LogOn(dir + "/Old");
  for (int i = 0; i < 10; ++i) {
    Film(200);
    TConMsg filler(16);
    filler.SetStamp(Now());
    filler.SetSrc(7);
    filler.SetDest(7);
    InitMsgType(7, filler, mtGenericData);
    x->LogMsg(filler);
  }
  logger->LogOff();
  ASSERT_EQ(TAviReader::FileFrameCount(dir + "/Old.avi"), 10);

  camera.Stop();
  form->ImageEnVect1->OnNewFrame = nullptr;
  logger->ReplayFile(dir + "/Old.V4LOG");
  ASSERT_TRUE(logger->IsReplaying());
  // Each record shows the frame the logger's index names: frame n of the
  // file is camera frame 5n - 4.
  std::vector<int64_t> indices;
  for (uint32_t i = 0; i < logger->ReplayRecordCount(); ++i) {
    logger->ReplayRecord(int32_t(i));
    const int64_t n = logger->CurrentVideoFrame();
    if (n <= 0) continue;
    indices.push_back(n);
    EXPECT_EQ(TSyntheticVideoSource::ReadFrameNumber(form->ImageEnVect1->CurrentImage()), 5 * n - 4) << n;
  }
  EXPECT_FALSE(logger->IsNewVideo());
  EXPECT_GE(indices.size(), 8u);
  logger->ReplayOff();
}

TEST_F(WindowRig, SecondWindowKeepsItsOwnSectionNamesAndMarks) {
  TSyntheticVideoSource tether;
  tether.SetManualSteps(true);
  auto first = Window("Video 150");
  auto second = Window("Video 151", &tether);
  EXPECT_TRUE(second->SecondWindow());
  EXPECT_EQ(second->Section(), "Video2");
  EXPECT_EQ(second->ContainerMenu->title(), QStringLiteral("Video2"));
  EXPECT_EQ(second->ConVideoControl1->Tag(), 1);
  second->AutoFit = false;
  second->VideoLogEnabled = false;
  second->SaveSettings();
  EXPECT_FALSE(reg->ReadBool("Video2", "AutoFitVideo", true));
  EXPECT_FALSE(reg->ReadBool("Video2", "VideoLogEnabled", true));
  second->VideoLogEnabled = true;
  // Both cameras on one source: the second writes "~2" files with bit 31 marks.
  logger->LogOn(dir + "/Two");
  EXPECT_EQ(hub.AviFileName(2), dir + "/Two~2.avi");
  Film(400, &tether);
  logger->LogOff();
  EXPECT_GT(TAviReader::FileFrameCount(dir + "/Two~2.avi"), 0);
  EXPECT_GT(TAviReader::FileFrameCount(dir + "/Two.avi"), 0);
}

TEST_F(WindowRig, CompassStripShowsAndLapses) {
  auto form = Window("Video 150");
  form->show();
  EXPECT_TRUE(form->PanCompass->isHidden());
  TCompassRec rec;
  rec.Heading = 123;
  rec.Flags = TCompassRec::cfHeading;
  globals.SetSubCompass(rec);
  EXPECT_FALSE(form->PanCompass->isHidden());
  EXPECT_EQ(form->labCompass->text(), QStringLiteral("  SUB"));
  TAIMRec aim;
  aim.A = 7;
  globals.SetTurns(3);
  globals.SetPrimaryAIMData(aim);
  EXPECT_EQ(form->labTurns->text(), QStringLiteral("+4"));
  clock.Advance(40);
  camera.Step();
  EXPECT_EQ(TSyntheticVideoSource::ReadFrameNumber(form->ImageEnVect1->CurrentImage()), 1);
  EXPECT_EQ(testing_support::LayoutFaults(form.get()), std::vector<std::string>{});
  video_test::SaveShot(*form, "VideoWindow");
  form->labTurnsDblClick();
  EXPECT_EQ(form->labTurns->text(), QStringLiteral("0"));
  EXPECT_EQ(globals.Turns(), 0);
  for (int i = 0; i < 5; ++i) form->HdgAttTimerClientTimer();
  EXPECT_TRUE(form->PanCompass->isHidden());
  EXPECT_EQ(form->labTurns->text(), QStringLiteral("0"));
}

// The job's vehicle compass as the compass routing sees it.
class StripJob : public TNavJobInfo {
public:
  explicit StripJob(uint8_t compass) : compass_(compass) {}
  bool JobValid() const override { return true; }
  uint8_t ShipHeadingSource() const override { return 0; }
  uint8_t VehicleHeadingSource() const override { return compass_; }

private:
  uint8_t compass_;
};

// The strip follows the compass the current job names (every vehicle
// compass without a job), the vehicle's telemetry heading only in the first
// window and a vehicle mode, and the tether management system's heading in
// the second window in a vehicle mode. Each case fires sources in turn (a
// source the job routes on to the vehicle compass arrives there too) and
// reads the heading and label the strip shows last.
TEST_F(WindowRig, CompassStripFollowsTheJobsVehicleCompassAndTheTmsHeading) {
  enum Source { Sub, Telemetry, Ahrs, Ins, Tms };
  // The heading each source sends.
  const auto headingOf = [](Source s) { return 10.0 * (int(s) + 1); };
  struct Case {
    const char *what;
    int job; // -1: no job
    bool vehicleMode;
    const char *head;
    std::vector<Source> fired;
    double shown; // -1: the strip stays hidden
    const char *label;
  };
  const Case cases[] = {
      {"no job: the vehicle compass and AHRS", -1, false, "Video 150", {Sub, Ahrs, Telemetry, Tms}, 30, "  SUB"},
      {"no job, vehicle mode: the telemetry too", -1, true, "Video 150", {Sub, Ahrs, Telemetry, Tms}, 20, "  SUB"},
      {"job compass the AHRS: telemetry ignored", 3, true, "Video 150", {Ahrs, Telemetry, Sub, Tms}, 30, "  ROV"},
      {"job compass the vehicle's own: not relabelled",
       1,
       false,
       "Video 150",
       {Telemetry, Sub, Ahrs, Tms},
       -1,
       "  ROV"},
      {"job compass the vehicle's own, vehicle mode", 1, true, "Video 150", {Telemetry, Sub, Ahrs, Tms}, 20, "  ROV"},
      {"job compass the sub compass", 2, true, "Video 150", {Sub, Telemetry, Ahrs, Tms}, 10, "  SUB"},
      {"job compass the INS", 5, false, "Video 150", {Ins, Telemetry, Ahrs, Tms}, 40, "  SUB"},
      {"job compass the aux compass: none of these", 4, true, "Video 150", {Sub, Telemetry, Ahrs, Tms}, -1, "  ROV"},
      {"second window, vehicle mode: the TMS heading", 4, true, "Video 151", {Tms, Sub, Telemetry, Ahrs}, 50, "  TMS"},
      {"second window, no job: TMS after telemetry", -1, true, "Video 151", {Tms, Telemetry}, 50, "  TMS"},
      {"second window without a vehicle mode", 4, false, "Video 151", {Tms, Telemetry}, -1, "  ROV"},
  };
  for (const Case &c : cases) {
    std::optional<StripJob> job;
    if (c.job >= 0) job.emplace(uint8_t(c.job));
    globals.SetNavJob(job ? &*job : nullptr);
    auto form = Window(c.head, nullptr, c.vehicleMode);
    form->show();
    for (Source s : c.fired) {
      TCompassRec rec;
      rec.Heading = headingOf(s);
      rec.Flags = TCompassRec::cfHeading;
      switch (s) {
      case Sub:
        globals.SetSubCompass(rec);
        break;
      case Telemetry:
        globals.SetVehicleCompass(rec);
        break;
      case Ahrs:
        globals.SetSubAHRSCompass(rec);
        break;
      case Ins:
        globals.SetINSCompass(rec);
        break;
      case Tms:
        globals.SetTMSCompass(rec);
        break;
      }
    }
    EXPECT_EQ(form->PanCompass->isHidden(), c.shown < 0) << c.what;
    if (c.shown >= 0) {
      EXPECT_EQ(form->AttComp->Compass(), c.shown) << c.what;
    }
    EXPECT_EQ(form->labCompass->text(), QString::fromLatin1(c.label)) << c.what;
    form.reset();
    globals.SetNavJob(nullptr);
  }
}

TEST_F(WindowRig, LogOptionsPopupEditsTheWindowLive) {
  auto form = Window("Video 150");
  form->show();
  form->mnuVidSetupClick();
  ASSERT_TRUE(form->LogPopup);
  TfrmPopupVideoSetup *p = form->LogPopup;
  EXPECT_TRUE(p->ckbAudioLogEnabled->isEnabled());
  EXPECT_EQ(p->cmbLogRes->count(), 3);
  EXPECT_EQ(p->cmbLogRes->itemText(2), QStringLiteral("RGB24 800x600"));
  EXPECT_EQ(p->seMaxSize->value(), 2000);
  EXPECT_EQ(testing_support::LayoutFaults(p), std::vector<std::string>{});
  video_test::SaveShot(*p, "LogOptions");

  // Logging off: rate, size, resolution and compression disabled, values kept.
  p->ckbVideoLogEnabled->click();
  EXPECT_FALSE(form->VideoLogEnabled);
  EXPECT_FALSE(p->seFrameRate->isEnabled());
  EXPECT_FALSE(p->ckbCompression->isEnabled());
  EXPECT_EQ(p->seFrameRate->value(), 5);
  p->ckbVideoLogEnabled->click();
  // "Other" codec, cancelled: an empty codec, shown empty.
  p->radOther->click();
  EXPECT_FALSE(form->UseDefaultCodec);
  EXPECT_TRUE(p->butSetComp->isEnabled());
  p->ChooseCodec = [] { return std::string(); };
  p->butSetComp->click();
  EXPECT_EQ(form->Codec, "");
  EXPECT_EQ(p->edComp->text(), QString());
  p->ChooseCodec = [] { return std::string("MJPG"); };
  p->butSetComp->click();
  EXPECT_EQ(p->edComp->text(), QStringLiteral("MJPG"));
  p->seFrameRate->setValue(12);
  p->seMaxSize->setValue(10);
  EXPECT_EQ(form->LogFrameRate, 12);
  EXPECT_EQ(form->MaxAviSize, 10);
  p->cmbLogRes->setCurrentIndex(1);
  p->cmbLogResChange();
  EXPECT_EQ(form->LogFormatText, "RGB24 640x480");
  // Closing writes the options.
  form->mnuVidSetupClick();
  EXPECT_FALSE(form->LogPopup);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(reg->ReadInteger("Video", "VideoLogFrameRate", 0), 12);
  EXPECT_EQ(reg->ReadInteger("Video", "VideoLogMaxSize", 0), 10);
  EXPECT_EQ(reg->ReadString("Video", "VideoCodec", ""), "MJPG");

  // The second window's popup has no sound.
  auto second = Window("Video 151");
  second->show();
  second->mnuVidSetupClick();
  ASSERT_TRUE(second->LogPopup);
  EXPECT_FALSE(second->LogPopup->ckbAudioLogEnabled->isEnabled());
  // Closed, and the window gone before the popup is freed: the popup still
  // writes its options, to a window that is whole.
  second->LogPopup->seFrameRate->setValue(7);
  second->mnuVidSetupClick();
  second.reset();
  EXPECT_EQ(reg->ReadInteger("Video", "VideoLogFrameRate", 0), 7);
}

// The options' boxes take a number typed key by key once it is finished, as
// every popup's do: "25" never logs at 2 frames a second on the way, and a
// minus stays part of the number, refused whole ("-5" is no rate of 5).
TEST_F(WindowRig, LogOptionsTakeATypedNumberWhenItIsFinished) {
  auto form = Window("Video 150");
  form->show();
  form->mnuVidSetupClick();
  ASSERT_TRUE(form->LogPopup);
  TfrmPopupVideoSetup *p = form->LogPopup;
  ASSERT_EQ(form->LogFrameRate, 5);
  popup_test::TypeKeys(p->seFrameRate, QStringLiteral("25"));
  EXPECT_EQ(form->LogFrameRate, 5) << "while typing";
  QTest::keyClick(p->seFrameRate, Qt::Key_Return);
  EXPECT_EQ(form->LogFrameRate, 25);
  popup_test::TypeKeys(p->seFrameRate, QStringLiteral("-5"));
  EXPECT_EQ(p->seFrameRate->text(), "-5") << "the minus stays while typing";
  QTest::keyClick(p->seFrameRate, Qt::Key_Return);
  EXPECT_EQ(form->LogFrameRate, 25) << "-5 is beyond 1..30";
  EXPECT_EQ(p->seFrameRate->text(), "25");
  popup_test::TypeKeys(p->seMaxSize, QStringLiteral("-100"));
  QTest::keyClick(p->seMaxSize, Qt::Key_Return);
  EXPECT_EQ(form->MaxAviSize, 2000) << "-100 is beyond 10..2000";
  // A number with a point is no size in MBytes: refused whole, not 125.
  popup_test::TypeKeys(p->seMaxSize, QStringLiteral("12.5"));
  EXPECT_EQ(p->seMaxSize->text(), "12.5");
  QTest::keyClick(p->seMaxSize, Qt::Key_Return);
  EXPECT_EQ(form->MaxAviSize, 2000);
  EXPECT_EQ(p->seMaxSize->text(), "2000");
}

// Outside the vehicle modes the window's commands are on its tool bar's
// menu and the main menu shows no "Video" menu; in a vehicle mode the main
// menu carries them and the tool bar is gone. "Video Format" shows in
// neither (the log options choose the format). The inputs are those of the
// moment the menu is shown.
TEST_F(WindowRig, MenusOfferWhatTheModeAsks) {
  const auto visible = [](QMenu *m) {
    std::vector<std::string> titles;
    for (QAction *a : m->actions())
      if (a->isVisible()) titles.push_back(a->text().toStdString());
    return titles;
  };
  const std::vector<std::string> commands = {"Video Input", "Video Display", "Video Configure", "Log Options",
                                             "Video Source"};
  for (const bool vehicle : {false, true}) {
    SCOPED_TRACE(vehicle ? "vehicle mode" : "plain");
    video_test::PluggableCameras cameras;
    cameras.plugged = {"Cam A"};
    auto form = Window("Video 150", &cameras, vehicle);
    form->show();
    EXPECT_EQ(form->ContainerMenu->menuAction()->isVisible(), vehicle);
    EXPECT_EQ(form->tbMain->isVisible(), !vehicle);
    emit form->VideoPopupMenu->aboutToShow();
    EXPECT_EQ(visible(form->VideoPopupMenu), commands);
    emit form->ContainerMenu->aboutToShow();
    std::vector<std::string> withFit = commands;
    withFit.push_back("AutoFit");
    EXPECT_EQ(visible(form->ContainerMenu), withFit);

    cameras.plugged.push_back("Cam B"); // plugged in after the window was made
    emit form->VideoPopupMenu->aboutToShow();
    QMenu *inputs = form->VideoPopupMenu->actions().front()->menu();
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(visible(inputs), (std::vector<std::string>{"Cam A", "Cam B"}));
    EXPECT_TRUE(inputs->actions().front()->isChecked());
  }
}

// A camera of HD and 8K formats: the log options offer its formats up to
// the largest recording (4096 x 2160), the event log says once which are
// left out, and a recording in the 1920 x 1080 format the operator picks
// there is 1920 x 1080, not scaled, and replays frame by frame.
TEST_F(WindowRig, RecordsInTheChosenHdFormatAndOffersNoneLargerThanAnyRecording) {
  std::vector<std::string> events;
  x->OnEventLog = [&events](const std::string &line) { events.push_back(line); };
  video_test::FormatListCamera wide({{"RGB24", 640, 480, 30}, {"MJPG", 7680, 4320, 30}, {"MJPG", 1920, 1080, 30}});
  wide.pictureSize = QSize(1920, 1080);
  auto form = Window("Video 150", &wide);
  form->show();
  emit form->VideoPopupMenu->aboutToShow(); // the menus read the formats again
  form->mnuVidSetupClick();
  TfrmPopupVideoSetup *p = form->LogPopup;
  ASSERT_TRUE(p);
  ASSERT_EQ(p->cmbLogRes->count(), 2);
  EXPECT_EQ(p->cmbLogRes->itemText(1), QStringLiteral("MJPG 1920x1080"));
  p->cmbLogRes->setFocus();
  QTest::keyClick(p->cmbLogRes, Qt::Key_Down);
  EXPECT_EQ(form->LogFormatText, "MJPG 1920x1080");
  form->mnuVidSetupClick();
  EXPECT_EQ(events, std::vector<std::string>{"Video input 'Wide camera': its formats larger than 4096 x 2160 are "
                                             "not offered (MJPG 7680x4320)"});

  logger->LogOn(dir + "/Wide");
  ASSERT_TRUE(form->Session().Logging());
  for (int t = 0; t < 1000; t += 40) {
    clock.Advance(40);
    wide.Step();
  }
  logger->LogOff();
  {
    TAviReader r;
    ASSERT_TRUE(r.Open(dir + "/Wide.avi"));
    EXPECT_EQ(QSize(r.Width(), r.Height()), QSize(1920, 1080));
    EXPECT_EQ(r.FrameCount(), 5);
  }
  std::vector<int> shown;
  form->ImageEnVect1->OnNewFrame = nullptr;
  logger->ReplayFile(dir + "/Wide.V4LOG");
  ASSERT_TRUE(logger->IsReplaying());
  for (uint32_t i = 0; i < logger->ReplayRecordCount(); ++i) {
    logger->ReplayRecord(int32_t(i));
    const QImage &picture = form->ImageEnVect1->CurrentImage();
    const int n = TSyntheticVideoSource::ReadFrameNumber(picture);
    if (form->ConVideoControl1->CurAVIFrame() > 0 && (shown.empty() || shown.back() != n)) {
      EXPECT_EQ(picture.size(), QSize(1920, 1080));
      shown.push_back(n);
    }
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 6, 11, 16, 21}));
  logger->ReplayOff();
}
