// The video and 3-D simulation window: its layout and popup, recording
// beside the log under its own name, and a world loaded, moved and dropped
// by a client program over a real loopback connection to the exchange
// server.

#include "video/Video3DSimForm.h"
#include "LayoutCheck.h"
#include "TestSupport.h"
#include "WorldFixtures.h"
#include "core/exchange/ConExchange.h"
#include "core/remote/SocketExchangePeers.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/RadioGroup.h"
#include "logging/Logger.h"
#include "platform/Registry.h"
#include "tests/video/VideoFixtures.h"
#include "tools/videoctl/VideoCtlClient.h"
#include "video/AviReader.h"
#include "video/ConVideoControl.h"
#include "video/PopupVideo3DSimSetupForm.h"
#include "video/SyntheticVideoSource.h"
#include "video/VideoConfig.h"
#include "video/VideoLogHub.h"
#include "video/VideoTool.h"
#include "video/world/WorldView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSpinBox>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testing_support::WaitFor;
using video_test::SaveShot;

// On an exchange that serves peers (the video-control programs) on a port
// of its own.
struct SimWindowRig : video_test::VideoWindowRig {
  std::string worlds = testing_support::TempDir();
  TSocketExchangePeers peers;
  std::vector<std::string> events;

  void SetUp() override {
    OpenStore();
    reg->WriteInteger("Heads\\Video3DSim 45", "Node", 45);
    reg->WriteInteger("Heads\\Video3DSim 45", "Priority", 1);
    StartExchangeAndLogger([this](TConExchange &e) {
      e.SetPeerFactory(&peers);
      e.SetServerPort(0);
      e.OnEventLog = [this](const std::string &line) { events.push_back(line); };
    });
  }
  std::unique_ptr<TbaVideo3DSimForm> Window() {
    const std::string head = "Video3DSim 45";
    reg->WriteString("Apps\\Test\\" + head, "Head", head);
    TAppFormArgs args;
    args.name = head;
    args.regPath = "Apps\\Test\\" + head;
    args.settings = reg.get();
    args.replaying = logger->IsReplaying();
    TVideo3DSimFormContext c;
    c.Connection = x.get();
    c.RegCtrl = reg.get();
    c.Logger = logger.get();
    c.Backends = {&camera};
    c.WorldsFolder = worlds;
    auto form = std::make_unique<TbaVideo3DSimForm>(args, c);
    form->resize(480, 400);
    form->show();
    form->LoadSettingsOnce();
    return form;
  }
};

TEST(Video3DSimPresets, ResolutionsGiveTheirSizeAndRate) {
  struct Case {
    int resolution, custom, rate;
    bool ok;
    int w, h, r;
  };
  const Case cases[] = {{0, 0, 9, true, 320, 240, 5},   {1, 2, 9, true, 640, 480, 15}, {2, 0, 9, true, 800, 600, 30},
                        {3, 1, 12, true, 640, 480, 12}, {3, 3, 12, false, 0, 0, 0},    {4, 0, 12, false, 0, 0, 0}};
  for (const Case &c : cases) {
    int w = 0, h = 0, r = 0;
    EXPECT_EQ(TbaVideo3DSimForm::ResolutionPreset(c.resolution, c.custom, c.rate, w, h, r), c.ok) << c.resolution;
    if (c.ok) {
      EXPECT_EQ(std::tuple(w, h, r), std::tuple(c.w, c.h, c.r)) << c.resolution;
    }
  }
  EXPECT_EQ(Video3DSimAviName("/logs/Run.V4LOG"), "/logs/Run~3d.avi");
}

TEST_F(SimWindowRig, WindowAndLogOptionsPopupLayOutAndEditLive) {
  auto form = Window();
  EXPECT_TRUE(form->VideoTool->isVisible());
  EXPECT_FALSE(form->D3DView->isVisible());
  EXPECT_EQ(form->VideoTool->SelectedDevice(), 0);
  EXPECT_EQ(testing_support::LayoutFaults(form.get()), std::vector<std::string>{});
  SaveShot(*form, "Video3DSimWindow");
  form->mnuLogOptionsClick();
  ASSERT_TRUE(form->LogPopup);
  TfrmPopupVideo3DSimSetup *p = form->LogPopup;
  // Opening shows the window's values and changes none of them.
  EXPECT_EQ(p->seFrameRate->text().toStdString(), "5");
  EXPECT_EQ(form->CustomFrameRate, 5);
  EXPECT_FALSE(p->cbResolution->isEnabled());
  p->rgResolution->SetItemIndex(3);
  p->rgResolutionClick();
  EXPECT_EQ(form->Resolution, 3);
  EXPECT_TRUE(p->cbResolution->isEnabled());
  p->cbResolution->setCurrentIndex(2);
  p->seFrameRate->setValue(12);
  EXPECT_EQ(form->CustomResIndex, 2);
  EXPECT_EQ(form->CustomFrameRate, 12);
  EXPECT_EQ(testing_support::LayoutFaults(p), std::vector<std::string>{});
  SaveShot(*p, "Video3DSimLogOptions");
  form->mnuLogOptionsClick();
  EXPECT_FALSE(form->LogPopup);
  form.reset();
  // Saved under the window's own names.
  EXPECT_EQ(reg->ReadInteger("Video", "VideoLogResolution", -1), 3);
  EXPECT_EQ(reg->ReadString("Video", TbaVideo3DSimForm::kSourceValue, ""), camera.DeviceNames().front());
  EXPECT_EQ(reg->ReadString("Video", "VideoSource", "none"), "none");
}

TEST_F(SimWindowRig, RecordsItsOwnFileBesideTheLog) {
  testing_support::FakeClock clock; // frames are written at the recording's rate
  auto form = Window();
  form->Resolution = 2;
  logger->LogOn(dir + "/Run");
  ASSERT_TRUE(form->VideoTool->Capturing());
  EXPECT_EQ(form->VideoTool->CaptureWidth, 800);
  EXPECT_EQ(form->VideoTool->CaptureFrameRate, 30);
  for (int i = 0; i < 10; ++i) {
    clock.Advance(40);
    camera.Step();
  }
  // Something in the log for its replay to play.
  for (int i = 0; i < 3; ++i) form->ConVideoControl1->SendFrameMark();
  logger->LogOff();
  EXPECT_FALSE(form->VideoTool->Capturing());
  const int64_t frames = TAviReader::FileFrameCount(dir + "/Run~3d.avi");
  EXPECT_GT(frames, 0);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir + "/Run.avi")));
  // A new source chosen while recording ends the recording.
  logger->LogOn(dir + "/Run2");
  ASSERT_TRUE(form->VideoTool->Capturing());
  form->RunSourceDialog = [](TVidConfig &) { return true; };
  form->mnuSourceClick();
  EXPECT_FALSE(form->VideoTool->Capturing());
  logger->LogOff();
  form.reset();

  // A window made during replay opens the log's own recording and neither
  // reads nor writes its settings.
  reg->WriteInteger("Video", "VideoLogResolution", 1);
  logger->ReplayFile(dir + "/Run.V4LOG");
  ASSERT_TRUE(logger->IsReplaying());
  const int duringReplay = reg->ReadInteger("Video", "VideoLogResolution", -1);
  auto replaying = Window();
  EXPECT_EQ(replaying->Resolution, 0);
  EXPECT_EQ(replaying->VideoTool->FileFrameCount(), frames);
  replaying->Resolution = 2;
  replaying.reset();
  EXPECT_EQ(reg->ReadInteger("Video", "VideoLogResolution", -1), duringReplay);
  logger->ReplayOff();
  EXPECT_EQ(reg->ReadInteger("Video", "VideoLogResolution", -1), 1);
}

TEST_F(SimWindowRig, AClientLoadsMovesAndDropsAWorldOverLoopback) {
  ASSERT_TRUE(worldgen::WriteWorld(worlds, [] {
    worldgen::TWorldGenOptions o;
    o.GridPoints = 9;
    return o;
  }()));
  auto form = Window();
  const int port = x->ServerSocket()->ServerPort();
  videoctl::TVideoCtlClient client("127.0.0.1", port, 200);
  ASSERT_TRUE(client.Open());
  QThread::msleep(50);
  QCoreApplication::processEvents();

  client.Send(videoctl::LoadSimulationCommand(200, 45, "World.ini"));
  ASSERT_TRUE(WaitFor([&] { return form->D3DWorld->Initialised(); }));
  EXPECT_TRUE(form->D3DView->isVisible());
  EXPECT_FALSE(form->VideoTool->isVisible());
  EXPECT_EQ(form->D3DWorld->MobileCount(), 2);

  videoctl::TWorldItems items;
  items.MobilePose(0, {3, -12, 4}, {1, 0, 0}, {0, 1, 0}).Fog(true, 10, 200, 0x00204060).SelectMobileCamera(1, 0);
  client.Send(videoctl::WorldUpdateCommand(200, 45, items));
  ASSERT_TRUE(WaitFor([&] { return form->D3DWorld->CurrentMobileIndex() == 1; }));
  EXPECT_EQ(form->D3DWorld->Mobiles()[0]->Body()->Position(), (TVec3f{3, -12, 4}));
  EXPECT_EQ(form->D3DWorld->Scene().Background, 0x00204060u);

  // A path out of the worlds folder is refused and noted; the world stays.
  client.Send(videoctl::LoadSimulationCommand(200, 45, "../World.ini"));
  const auto refused = [&] {
    return std::any_of(events.begin(), events.end(), [](const std::string &e) {
      return e.find("Cannot load Simulation: ../World.ini") != std::string::npos;
    });
  };
  ASSERT_TRUE(WaitFor(refused));
  EXPECT_TRUE(form->D3DWorld->Initialised());

  client.Send(videoctl::BackToVideoCommand(200, 45));
  ASSERT_TRUE(WaitFor([&] { return !form->D3DWorld->Initialised(); }));
  EXPECT_FALSE(form->D3DView->isVisible());
  EXPECT_TRUE(form->VideoTool->isVisible());

  // Two loads in one write: the last is the world shown.
  QFile::copy(QString::fromStdString(worlds + "/World.ini"), QString::fromStdString(worlds + "/Other.ini"));
  client.Send(videoctl::LoadSimulationCommand(200, 45, "World.ini"));
  client.Send(videoctl::LoadSimulationCommand(200, 45, "Other.ini"));
  ASSERT_TRUE(WaitFor([&] { return form->D3DWorld->Initialised(); }));
  EXPECT_EQ(QFileInfo(QString::fromStdString(form->ConVideoControl1->WorldFileName())).fileName().toStdString(),
            "Other.ini");
  EXPECT_TRUE(form->D3DView->isVisible());
  client.SetActive(false);
}

TEST_F(SimWindowRig, AWorldThatFailsToLoadLeavesTheVideoFillingTheWindow) {
  auto form = Window();
  const QRect whole = form->VideoTool->geometry();
  const int port = x->ServerSocket()->ServerPort();
  videoctl::TVideoCtlClient client("127.0.0.1", port, 200);
  ASSERT_TRUE(client.Open());
  QThread::msleep(50);
  QCoreApplication::processEvents();
  const auto logged = [&](const std::string &text) {
    return std::any_of(events.begin(), events.end(),
                       [&text](const std::string &e) { return e.find(text) != std::string::npos; });
  };

  // Bare names of the worlds folder, but no such worlds there: refused as
  // bad names are, the video never stops, one line for the peer however
  // many (and however long) the names.
  client.Send(videoctl::LoadSimulationCommand(200, 45, "Missing.ini"));
  for (int i = 0; i < 50; ++i)
    client.Send(videoctl::LoadSimulationCommand(200, 45, std::string(20000, 'm') + std::to_string(i) + ".ini"));
  ASSERT_TRUE(WaitFor([&] { return logged("Cannot load Simulation: Missing.ini (no such world in the worlds folder)"); }));
  client.Send(videoctl::WorldUpdateCommand(200, 45, videoctl::TWorldItems().WorldLight(0.5f)));
  QThread::msleep(100);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(events.size(), 1u) << ::testing::PrintToString(events);
  EXPECT_TRUE(form->VideoTool->isVisible());
  EXPECT_TRUE(form->VideoTool->Running());

  // A world there that does not build (its terrain cannot make a grid):
  // the video comes back, filling the window.
  testing_support::WriteFile(worlds + "/bad.ENZ", "1,2,3\n");
  testing_support::WriteFile(worlds + "/Broken.ini", "[MODEL]\nMODELITEMS=SEABED\n"
                                                     "SEABED=bad.ENZ,0,1,1,1,0,0,0,0,1,0,0,0,1,S,0,0,bad.ENZ,FALSE\n");
  client.Send(videoctl::LoadSimulationCommand(200, 45, "Broken.ini"));
  ASSERT_TRUE(WaitFor([&] { return logged("3-D world: Invalid terrain file"); }));
  EXPECT_FALSE(form->D3DWorld->Initialised());
  EXPECT_TRUE(form->VideoTool->isVisible());
  EXPECT_FALSE(form->D3DView->isVisible());
  QCoreApplication::processEvents();
  EXPECT_EQ(form->VideoTool->geometry(), whole);

  client.Send(videoctl::BackToVideoCommand(200, 45));
  client.Send(videoctl::WorldUpdateCommand(200, 45, videoctl::TWorldItems().WorldLight(0.5f)));
  ASSERT_TRUE(WaitFor([&] { return form->VideoTool->Running(); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->D3DView->isVisible());
  EXPECT_EQ(form->VideoTool->geometry(), whole);
  EXPECT_EQ(testing_support::LayoutFaults(form.get()), std::vector<std::string>{});
  client.SetActive(false);
}

TEST_F(SimWindowRig, ParticleCountsFromPeersAndTheStoreAreHeldToWhatAFrameDraws) {
  ASSERT_TRUE(worldgen::WriteWorld(worlds, [] {
    worldgen::TWorldGenOptions o;
    o.GridPoints = 5;
    return o;
  }()));
  auto form = Window();
  const int port = x->ServerSocket()->ServerPort();
  videoctl::TVideoCtlClient client("127.0.0.1", port, 200);
  ASSERT_TRUE(client.Open());
  QThread::msleep(50);
  QCoreApplication::processEvents();
  client.Send(videoctl::LoadSimulationCommand(200, 45, "World.ini"));
  ASSERT_TRUE(WaitFor([&] { return form->D3DWorld->Initialised(); }));
  // Frames drawn here (the cloud is made at the next frame after a change):
  // the offscreen platform has no GL view to draw them.
  world_test::CountingSurface frames;
  form->D3DWorld->SetSurface(&frames);

  for (const int32_t asked : {200000, 2147483647}) {
    client.Send(videoctl::WorldUpdateCommand(200, 45, videoctl::TWorldItems().Particles(true, asked)));
    ASSERT_TRUE(WaitFor([&] { return form->D3DWorld->ParticleDensity() == TD3DWorldModel::kMaxParticles; }))
        << asked;
    form->D3DWorld->Tick(16);
    EXPECT_EQ(form->D3DWorld->Particles()->Particles().size(), size_t(TD3DWorldModel::kMaxParticles));
  }
  // Said once for the load, however often a peer asks.
  const auto limitLines = [&] {
    return std::count_if(events.begin(), events.end(), [](const std::string &e) {
      return e.find("3-D world: Particle count 200000 cut to 2000, the most a frame draws") != std::string::npos;
    });
  };
  EXPECT_EQ(limitLines(), 1);
  // A message of 10,900 particle items, the last asking for what the cloud
  // holds: the cloud is not made again (its sprites, held here so that no
  // new one can take their place in memory, stay).
  const auto sprite = [&] { return form->D3DWorld->Particles()->Particles().front().Frame->Decals.front(); };
  const std::shared_ptr<TDecal> before = sprite();
  videoctl::TWorldItems many;
  for (int i = 0; i < 10899; ++i) many.Particles(i % 3 != 0, 2000 - i % 7);
  many.Particles(true, 2000).WorldLight(0.75f);
  ASSERT_GT(many.Bytes().size(), size_t(65000));
  client.Send(videoctl::WorldUpdateCommand(200, 45, many));
  ASSERT_TRUE(WaitFor([&] { return form->D3DWorld->LightIntensity() == 0.75f; }));
  form->D3DWorld->Tick(16);
  EXPECT_EQ(sprite(), before);
  client.SetActive(false);
  form->D3DWorld->SetSurface(nullptr);
  form.reset();
  EXPECT_EQ(reg->ReadInteger("Simulator", "NParticles", -1), TD3DWorldModel::kMaxParticles);

  // A store that holds a count no frame could draw: the world still loads.
  reg->WriteInteger("Simulator", "NParticles", 2147483647);
  events.clear();
  auto again = Window();
  EXPECT_EQ(again->D3DWorld->ParticleDensity(), TD3DWorldModel::kMaxParticles);
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "3-D world: Particle count 2147483647 cut to 2000, the most a frame draws"),
            events.end());
  videoctl::TVideoCtlClient second("127.0.0.1", port, 201);
  ASSERT_TRUE(second.Open());
  QThread::msleep(50);
  QCoreApplication::processEvents();
  second.Send(videoctl::LoadSimulationCommand(201, 45, "World.ini"));
  ASSERT_TRUE(WaitFor([&] { return again->D3DWorld->Initialised(); }));
  EXPECT_EQ(again->D3DWorld->Particles()->Particles().size(), size_t(TD3DWorldModel::kMaxParticles));
  EXPECT_TRUE(again->D3DView->isVisible());
  // A count below none is held to none, said so, and never stored: the
  // next world starts with no particles only because none were asked for.
  world_test::CountingSurface againFrames;
  again->D3DWorld->SetSurface(&againFrames);
  second.Send(videoctl::WorldUpdateCommand(201, 45, videoctl::TWorldItems().Particles(true, -5)));
  ASSERT_TRUE(WaitFor([&] { return again->D3DWorld->ParticleDensity() == 0; }));
  again->D3DWorld->Tick(16);
  EXPECT_TRUE(again->D3DWorld->Particles()->Particles().empty());
  again->D3DWorld->SetSurface(nullptr);
  EXPECT_NE(std::find(events.begin(), events.end(), "3-D world: Particle count -5 held to 0, no particles"),
            events.end());
  second.SetActive(false);
  again.reset();
  EXPECT_EQ(reg->ReadInteger("Simulator", "NParticles", -1), 0);
  reg->WriteInteger("Simulator", "NParticles", -5);
  events.clear();
  auto third = Window();
  EXPECT_EQ(third->D3DWorld->ParticleDensity(), 0);
  EXPECT_NE(std::find(events.begin(), events.end(), "3-D world: Particle count -5 held to 0, no particles"),
            events.end());
}

} // namespace
