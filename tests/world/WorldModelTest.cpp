// The world built from its file: items, mobiles and their parts, tethered
// anchors on the ground below them, the device table, selection, fog,
// frames, pings and particles.

#include "WorldFixtures.h"

#include "core/settings/RegistryCtrl.h"

#include <QFileInfo>
#include <cmath>
#include <numbers>

namespace {
using namespace world_test;
using testing_support::WriteFile;

TEST(WorldModel, TheGeneratedWorldLoadsWhole) {
  TD3DWorldModel w;
  std::string initWorld;
  w.OnWorldInit = [&initWorld](TD3DWorldModel &m) { initWorld = m.WorldFileName(); };
  Load(w, GeneratedWorld());
  ASSERT_TRUE(w.Initialised());
  EXPECT_TRUE(w.Messages().empty()) << w.Messages().front();
  EXPECT_EQ(initWorld, w.WorldFileName());
  ASSERT_NE(w.Seabed(), nullptr);
  EXPECT_GE(w.Seabed()->Visual()->Mesh().TriangleCount(), 10000u);
  EXPECT_EQ(w.ModelItems().size(), 1u);
  ASSERT_EQ(w.MobileCount(), 2);
  EXPECT_EQ(w.CameraCount(0), 2);
  EXPECT_EQ(w.LightCount(0), 1);
  EXPECT_NE(w.Mobiles()[0]->CameraAt(0).Light(), nullptr);
  EXPECT_EQ(w.Tethered().size(), 1u);
  EXPECT_NE(dynamic_cast<TSonar *>(w.DeviceTable()[2]), nullptr);
  EXPECT_NE(dynamic_cast<TMobileNodeDevice *>(w.DeviceTable()[40]), nullptr);
  EXPECT_NE(dynamic_cast<TGPS *>(w.DeviceTable()[70]), nullptr);
  // The sonar sees the sonar scene, which holds copies of everything.
  auto *sonar = static_cast<TSonar *>(w.DeviceTable()[2]);
  EXPECT_EQ(sonar->SonarScene, w.SonarScene());
  EXPECT_TRUE(w.RenderTarget()->Orthographic);
  EXPECT_EQ(w.SonarScene()->Children().size(), 1u /*seabed*/ + 2 /*mobiles*/ + 1 /*wreck*/ + 1 /*anchor*/);
  // A pose moves the body and its copy in the sonar scene.
  w.SetBodyPose(0, {1, -15, 2}, {1, 0, 0}, {0, 1, 0});
  ASSERT_NE(w.Mobiles()[0]->Body()->SonarFrame(), nullptr);
  EXPECT_EQ(w.Mobiles()[0]->Body()->SonarFrame()->Pose().Origin, (TVec3f{1, -15, 2}));
  EXPECT_EQ(w.Mobiles()[0]->Body()->SonarFrame()->Pose().Z, (TVec3f{1, 0, 0}));
  // The current camera is the ROV's front camera.
  EXPECT_EQ(w.Scene().Viewport.Camera, w.Mobiles()[0]->CameraAt(0).Frame());
  EXPECT_EQ(w.Particles()->Particles().size(), 20u);

  w.FinaliseWorld();
  EXPECT_FALSE(w.Initialised());
  EXPECT_EQ(w.MobileCount(), 0);
  EXPECT_EQ(w.Scene().Root().Children().size(), 1u); // the scene's own camera
}

TEST(WorldModel, TetheredAnchorsStandOnTheGroundBelowThem) {
  const std::string dir = MediaFolder();
  const std::string flat = FlatSeabed(dir, -30);
  WriteFile(dir + "/Own.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED\nSEABED=" + flat +
                                  ",FALSE\nTRANSPONDERS=T1,T2\n"
                                  "[T1]\nITEMANCHOR=anchor.x,0,1,1,1,5,5,2,0,1,0,0,0,1,A\n"
                                  "XPDR=xpdr.x,0,1,1,1,1,0,5,0,1,0,0,0,1,X,21,1000,ping.bmp\n"
                                  "[T2]\nITEMANCHOR=,0,1,1,1,500,500,2,0,1,0,0,0,1,Far\n"
                                  "XPDR=,0,1,1,1,0,0,5,0,1,0,0,0,1,X,22,0,ping.bmp\n");
  TD3DWorldModel w;
  Load(w, dir + "/Own.ini");
  ASSERT_EQ(w.Tethered().size(), 2u);
  // Row height 2 over a hit at -30; the invisible seabed still stops the pick.
  EXPECT_FALSE(w.Seabed()->Frame()->Rendered);
  const TTethered &t1 = *w.Tethered()[0];
  EXPECT_EQ(t1.Anchor()->Position(), (TVec3f{5, -28, 5}));
  EXPECT_EQ(t1.Transponder()->Position(), (TVec3f{1, 3, 0}));
  EXPECT_NEAR(t1.Transponder()->Frame()->WorldPose().Origin.y, -25, 1e-5);
  // Over empty space: reported, row positions kept.
  const TTethered &t2 = *w.Tethered()[1];
  EXPECT_EQ(t2.Anchor()->Position(), (TVec3f{500, 2, 500}));
  EXPECT_EQ(t2.Transponder()->Position(), (TVec3f{0, 5, 0}));
  EXPECT_EQ(w.Messages(), (std::vector<std::string>{"Ray Pick failed for tethered item T2",
                                                    "Invalid .ini file. No Seabed defined. MODEL"}));
}

TEST(WorldModel, VehicleSlotsDeviceTableAndDefaultCameras) {
  const std::string dir = MediaFolder();
  const std::string body = "rov.x,0,1,1,1,0,0,-10,0,1,0,0,0,1,Body";
  WriteFile(dir + "/Own.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED\nSEABED=" + FlatSeabed(dir, -30) +
                                  ",TRUE\nVEHICLES=A,Nothing,B,Odd,C\n"
                                  // The first key is never a part: this camera is lost.
                                  "[A]\nCAMERA0=,0,1,1,1,0,0,0,0,1,0,0,0,1,Lost,60,3\nCLASS=ROV\nBODY=" +
                                  body +
                                  "\nSONAR1=,0,1,1,1,0,0,0,0,1,0,0,0,1,S1,20\nSONAR2=,0,1,1,1,0,0,0,0,1,0,0,0,1,S2,20\n"
                                  "PROFILER=,0,1,1,1,0,0,0,0,1,0,0,0,1,P,30\n"
                                  "[Nothing]\nCLASS=NULL\nBODY=" +
                                  body + "\n[B]\nCLASS=rov\nBODY=" + body +
                                  "\nCompass=,0,1,1,1,0,0,0,0,1,0,0,0,1,C,30\nDOPPLER=,0,1,1,1,0,0,0,0,1,0,0,0,1,D,31\n"
                                  "[Odd]\nCLASS=submarine\n"
                                  "[C]\nCLASS=SHIP\nBODY=" +
                                  body +
                                  "\nSONAR=,0,1,1,1,0,0,0,0,1,0,0,0,1,S,31\nCOMPASS=,0,1,1,1,0,0,0,0,1,0,0,0,1,C,31\n");
  TD3DWorldModel w;
  Load(w, dir + "/Own.ini");
  ASSERT_EQ(w.MobileCount(), 5);
  EXPECT_EQ(w.Mobiles()[1], nullptr);
  EXPECT_EQ(w.Mobiles()[3], nullptr);
  // Mobile A: its first key lost, so a default camera looking along +z.
  const TMobile &a = *w.Mobiles()[0];
  ASSERT_EQ(a.CameraCount(), 1);
  EXPECT_EQ(a.CameraAt(0).Name(), "Default Camera");
  EXPECT_EQ(dynamic_cast<const TSpyCamera *>(&a.CameraAt(0)) != nullptr, true);
  EXPECT_EQ(a.CameraAt(0).Frame()->WorldPose().Z, (TVec3f{0, 0, 1}));
  // Within a mobile the later sonar holds node 20; across mobiles the first
  // listed keeps a node (A's profiler at 30, B's compass loses to it).
  EXPECT_EQ(w.DeviceTable()[20], a.Sonars()[1].get());
  EXPECT_NE(dynamic_cast<TProfiler *>(w.DeviceTable()[30]), nullptr);
  // In C the compass comes after the sonar at 31 and overwrites it; B's
  // Doppler at 31 was there first.
  EXPECT_NE(dynamic_cast<TDoppler *>(w.DeviceTable()[31]), nullptr);
  TDeviceTable own{};
  w.Mobiles()[4]->FillDeviceTable(own);
  EXPECT_NE(dynamic_cast<TCompass *>(own[31]), nullptr);
  // Pose items to an empty slot do nothing; later mobiles keep their index.
  w.SetBodyPose(1, {1, 2, 3}, {0, 0, 1}, {0, 1, 0});
  w.SetBodyPose(2, {1, 2, 3}, {0, 0, 1}, {0, 1, 0});
  EXPECT_EQ(w.Mobiles()[2]->Body()->Position(), (TVec3f{1, 2, 3}));
  EXPECT_EQ(w.CameraCount(1), 0);
}

TEST(WorldModel, BadRowsAreReportedAndTheirItemsDropped) {
  const std::string dir = MediaFolder();
  WriteFile(dir + "/media/broken.x", "not a model");
  WriteFile(dir + "/Own.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=BROKEN,SHORT,PLAIN\n"
                              "BROKEN=broken.x,0,1,1,1,0,0,0,0,1,0,0,0,1,B\nSHORT=wreck.x,0,1\n"
                              "PLAIN=wreck.X,0,1,1,1,0,0,0,0,1,0,0,0,1,P\n"
                              "T7=,0,1,1,1,0,0\n"
                              "VEHICLES=R1,R2,R3,R4,R5\n"
                              "[R1]\nCLASS=ROV\nBODY=rov.x,0,1,1,1,0,0,0,0,1,0,0,0,1,B\nTARGET1=T7\n"
                              "[R2]\nCLASS=ROV\nBODY=rov.x,0,1,1,1,0,0,0,0,1,0,0,0,1,B\nAUTOSURVEY=1,2,3,4,5\n"
                              "[R3]\nCLASS=ROV\nBODY=rov.x,0,1,1,1,0,0,0,0,1,0,0,0,1,B\nSPEEDS=2,3\n"
                              "CAMERA1=,0,1,1,1,0,0,0,0,1,0,0,0,1,Two Words,60,3\n"
                              "CAMERA2=,0,1,1,1,0,0,0,0,1,0,0,0,1,Good,60,3\n"
                              "[R4]\nCLASS=ROV\nBODY=rov.x,0,1,1,1,0,0,0,0,1,0,0,0,1,B\n"
                              "[R5]\nCLASS=ROV\nBODY=rov.x,0,1,1,1,0,0,0,0,1,0,0,0,1,B\nSPEEDS=1,x,3\n");
  TD3DWorldModel w;
  Load(w, dir + "/Own.ini");
  ASSERT_TRUE(w.Initialised());
  const std::vector<std::string> expected = {
      "Unable to load X file '" + dir + "/media/broken.x' ",
      "Invalid .ini file. Could not read: MODEL : SHORT",
      "Invalid .ini file. No Seabed defined. " + dir + "/Own.ini",
      "Invalid .ini file. Could not read: MODEL : T7",
      "Could not read auto survey of ROV R2 .ini file",
      "Invalid .ini file. Could not read: R3 : CAMERA1",
      "Could not read ROV R5 .ini file",
      // The world has no sonar seabed.
      "Invalid .ini file. No Seabed defined. MODEL",
  };
  EXPECT_EQ(w.Messages(), expected);
  // An extension in other letter case gives an item without a model.
  ASSERT_EQ(w.ModelItems().size(), 1u);
  ASSERT_NE(w.ModelItems()[0]->Visual(), nullptr);
  EXPECT_EQ(w.ModelItems()[0]->Visual()->Mesh().TriangleCount(), 0u);
  EXPECT_EQ(w.ModelItems()[0]->BoxMax(), (TVec3f{}));
  EXPECT_EQ(w.Mobiles()[0], nullptr);
  EXPECT_EQ(w.Mobiles()[1], nullptr);
  // The failed camera keeps its place: the good one stays camera 1.
  auto *r3 = dynamic_cast<TRov *>(w.Mobiles()[2].get());
  ASSERT_NE(r3, nullptr);
  EXPECT_EQ(r3->CameraCount(), 2);
  EXPECT_EQ(r3->CameraAt(1).Name(), "Good");
  EXPECT_EQ(r3->ForwardSpeed, 0);
  auto *r4 = dynamic_cast<TRov *>(w.Mobiles()[3].get());
  EXPECT_EQ(r4->ForwardSpeed, 10);
  EXPECT_EQ(r4->VerticalSpeed, 1);
  EXPECT_NEAR(r4->TurnRate, std::numbers::pi / 2, 1e-6);
  EXPECT_THROW(r4->CameraAt(1), std::out_of_range);
  EXPECT_EQ(w.Mobiles()[4], nullptr);
}

TEST(WorldModel, AWorldFileThatCannotBeOpenedLeavesTheWorldEmpty) {
  TD3DWorldModel w;
  Load(w, testing_support::TempDir() + "/absent.ini");
  EXPECT_FALSE(w.Initialised());
  ASSERT_EQ(w.Messages().size(), 1u);
  EXPECT_EQ(w.Messages()[0].rfind("Invalid ini file.", 0), 0u);
  // A terrain grid that cannot make a grid ends the initialisation.
  const std::string dir = MediaFolder();
  WriteFile(dir + "/media/bad.ENZ", "1,2,3\n");
  WriteFile(dir + "/Own.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED\n"
                              "SEABED=bad.ENZ,0,1,1,1,0,0,0,0,1,0,0,0,1,S,0,0,bad.ENZ,FALSE\n");
  Load(w, dir + "/Own.ini");
  EXPECT_FALSE(w.Initialised());
  EXPECT_EQ(w.Messages().back().rfind("Invalid terrain file", 0), 0u);
}

TEST(WorldModel, AThousandBadRowsReportAHundredShortLines) {
  const std::string dir = MediaFolder();
  // A vehicle's section holds any number of parts, each with a long key.
  std::string rows = "[R1]\nCLASS=ROV\nBODY=rov.x,0,1,1,1,0,0,0,0,1,0,0,0,1,B\n";
  for (int i = 0; i < 1000; ++i) rows += "CAMERA" + std::string(1500, 'k') + std::to_string(i) + "=1,2\n";
  WriteFile(dir + "/Own.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED\nVEHICLES=R1\nSEABED=" +
                                  FlatSeabed(dir, -30) + "\n" + rows);
  TD3DWorldModel w;
  std::vector<std::string> logged;
  w.OnMessage = [&logged](const std::string &m) { logged.push_back(m); };
  Load(w, dir + "/Own.ini");
  ASSERT_TRUE(w.Initialised());
  EXPECT_EQ(w.CameraCount(0), 1000);
  ASSERT_EQ(w.Messages().size(), TD3DWorldModel::kLoadMessages + 1);
  EXPECT_EQ(logged, w.Messages());
  for (const std::string &m : w.Messages()) EXPECT_LT(m.size(), TD3DWorldModel::kMessageChars + 20) << m;
  EXPECT_EQ(w.Messages()[0].rfind("Invalid .ini file. Could not read: R1 : CAMERAkkk", 0), 0u) << w.Messages()[0];
  EXPECT_NE(w.Messages()[0].find("... (1547 bytes)"), std::string::npos) << w.Messages()[0];
  // The sonar seabed's message is among those not shown one by one.
  EXPECT_EQ(w.Messages().back(), "... and 901 more messages of this world");
}

TEST(WorldModel, SelectionCamerasAndFog) {
  worldgen::TWorldGenOptions o;
  o.GridPoints = 5;
  TD3DWorldModel w;
  Load(w, GeneratedWorld(o));
  CountingSurface surface;
  w.SetSurface(&surface);
  // Only two mobiles: 99 selects the last, -5 the first.
  w.SelectMobile(99);
  EXPECT_EQ(w.CurrentMobileIndex(), 1);
  EXPECT_EQ(w.Scene().Viewport.Camera, w.Mobiles()[1]->CameraAt(0).Frame());
  w.SelectMobile(-5);
  EXPECT_EQ(w.CurrentMobileIndex(), 0);
  w.SelectCamera(7);
  EXPECT_EQ(w.Mobiles()[0]->CurrentCamera, 1);
  EXPECT_EQ(w.OverlayTime(), 0);
  w.Tick(20);
  EXPECT_EQ(w.OverlayText(), "Down Camera");
  for (const auto &[given, kept] : {std::pair{0.2f, 0.1f}, {0.01f, 0.05f}, {0.05f, 0.05f}, {0.1001f, 0.1f}}) {
    w.SetCameraPose(0, 0, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, given);
    EXPECT_FLOAT_EQ(w.Mobiles()[0]->CameraAt(0).Field(), kept);
    EXPECT_FLOAT_EQ(w.Scene().Viewport.Field, kept);
  }
  w.SetFogColour(0x00336699);
  w.SetFogEnabled(true);
  EXPECT_EQ(w.Scene().Background, 0x00336699u);
  w.SetFogEnabled(false);
  EXPECT_EQ(w.Scene().Background, 0u);
  w.SetFogColour(0x00112233);
  EXPECT_EQ(w.Scene().Background, 0u);
  w.SetLightIntensity(0.7f);
  EXPECT_EQ(w.LightIntensity(), 0.7f);
  w.SetMobileLightIntensity(0, 0, 0.3f);
  EXPECT_EQ(w.Mobiles()[0]->LightAt(0).SceneLight()->R, 0.3f);
}

TEST(WorldModel, FramesTickOnlyWhileRenderingAndStartAtZeroAfterAReload) {
  worldgen::TWorldGenOptions o;
  o.GridPoints = 5;
  const std::string file = GeneratedWorld(o);
  TD3DWorldModel w;
  CountingSurface surface;
  w.SetSurface(&surface);
  std::vector<int> ticks;
  w.OnTick = [&ticks](TD3DWorldModel &, int elapsed) { ticks.push_back(elapsed); };
  Load(w, file);
  w.IdleFrame(1000);
  w.IdleFrame(1040);
  w.RenderScene = false;
  w.IdleFrame(1100);
  w.RenderScene = true;
  w.IdleFrame(1120);
  EXPECT_EQ(ticks, (std::vector<int>{0, 40, 80}));
  EXPECT_EQ(surface.Frames, 3);
  // The camera's name shows for two seconds after a selection.
  w.SelectMobile(0);
  w.IdleFrame(2000);
  EXPECT_EQ(w.OverlayText(), "Front Camera");
  w.IdleFrame(4100);
  EXPECT_EQ(w.OverlayText(), "Front Camera"); // drawn in this frame, then the time is up
  w.IdleFrame(4120);
  EXPECT_EQ(w.OverlayText(), "");
  w.FinaliseWorld();
  w.IdleFrame(5000);
  Load(w, file);
  ticks.clear();
  w.IdleFrame(9000);
  EXPECT_EQ(ticks, (std::vector<int>{0}));
}

TEST(WorldModel, PingsGrowForTenFramesAndRestartAfterTheirInterval) {
  worldgen::TWorldGenOptions o;
  o.GridPoints = 5;
  TD3DWorldModel w;
  CountingSurface surface;
  w.SetSurface(&surface);
  Load(w, GeneratedWorld(o));
  TPingingVisual *ping = w.Tethered()[0]->Transponder()->Pinging();
  ASSERT_TRUE(ping->HasTexture());
  const TFrame *frame = w.Tethered()[0]->Transponder()->Frame();
  int frames = 0;
  while (ping->Step() == 0 && frames < 100) w.Tick(20), ++frames;
  EXPECT_EQ(frames, 51); // the first frame past 1000 ms
  EXPECT_EQ(frame->Decals.size(), 1u);
  std::vector<float> sizes;
  while (ping->Step() != 0) {
    sizes.push_back(ping->Decal()->Width);
    w.Tick(20);
  }
  ASSERT_EQ(sizes.size(), 10u);
  EXPECT_FLOAT_EQ(sizes.front(), 0.6f);
  EXPECT_FLOAT_EQ(sizes.back(), 6.0f);
  EXPECT_TRUE(frame->Decals.empty());
  // The sonar scene's copy showed the same ping.
  frames = 10;
  while (ping->Step() == 0) w.Tick(20), ++frames;
  EXPECT_EQ(frames, 51);
}

TEST(WorldModel, ParticlesDriftAndWrapAroundTheCamera) {
  worldgen::TWorldGenOptions o;
  o.GridPoints = 5;
  TD3DWorldModel w;
  Load(w, GeneratedWorld(o));
  TParticleFactory &f = *w.Particles();
  ASSERT_TRUE(f.Ready());
  for (const TParticle &p : f.Particles()) {
    EXPECT_LT(p.Velocity.y, 0);
    EXPECT_GT(p.Velocity.x, 0);
    EXPECT_GT(p.Velocity.z, 0);
    EXPECT_LE(std::fabs(p.Position.x), 2);
  }
  // The camera jumps 10 along +x: particles behind move forward 4 a frame.
  TFrame &camera = w.Scene().Root().AddChild();
  camera.SetPosition({10, 0, 0});
  for (int i = 0; i < 3; ++i) f.UpdateParticles(camera);
  for (const TParticle &p : f.Particles()) {
    EXPECT_GT(p.Position.x, 10 - 2 - 0.01f);
    EXPECT_EQ(p.Frame->WorldPose().Origin, p.Position);
  }
  // The cloud is made afresh at the next frame drawn.
  CountingSurface surface;
  w.SetSurface(&surface);
  w.SetParticleDensity(0);
  w.Tick(16);
  EXPECT_TRUE(f.Particles().empty());
  w.SetParticlesEnabled(true);
  w.Tick(16);
  EXPECT_TRUE(w.Particles()->Particles().empty());
  w.SetParticleDensity(-3);
  w.Tick(16);
  EXPECT_TRUE(w.Particles()->Particles().empty());
  w.SetParticleDensity(5);
  w.Tick(16);
  EXPECT_EQ(w.Particles()->Particles().size(), 5u);
  w.SetParticlesEnabled(false);
  w.Tick(16);
  EXPECT_TRUE(w.Particles()->Particles().empty());
}

// A peer that changes the particle count thousands of times between two
// frames (small world-update messages, each a count and a state) costs one
// making of the cloud at the next frame drawn, of the last count asked; a
// frame drawn without a change makes nothing.
TEST(WorldModel, ManyParticleChangesMakeTheCloudOnceAtTheNextFrame) {
  worldgen::TWorldGenOptions o;
  o.GridPoints = 5;
  TD3DWorldModel w;
  Load(w, GeneratedWorld(o));
  CountingSurface surface;
  w.SetSurface(&surface);
  const TParticleFactory &f = *w.Particles();
  ASSERT_EQ(f.Particles().size(), 20u);
  // A cloud made afresh has sprites of its own (held here, so that no new
  // one can take an old one's place in memory).
  const auto sprite = [&f] { return f.Particles().front().Frame->Decals.front(); };
  const std::shared_ptr<TDecal> loaded = sprite();
  for (int i = 0; i < 5000; ++i) {
    w.SetParticleDensity(1000 + i % 500);
    w.SetParticlesEnabled(i % 3 != 0);
  }
  // Nothing made between frames: the cloud is still the one loaded.
  EXPECT_EQ(f.Particles().size(), 20u);
  EXPECT_EQ(sprite(), loaded);
  w.SetParticleDensity(1234);
  w.SetParticlesEnabled(true);
  w.Tick(16);
  ASSERT_EQ(f.Particles().size(), 1234u);
  const std::shared_ptr<TDecal> made = sprite();
  EXPECT_NE(made, loaded);
  w.Tick(16);
  EXPECT_EQ(sprite(), made);
  // Asked for what it holds, the cloud is not made again either.
  w.SetParticleDensity(1234);
  w.Tick(16);
  EXPECT_EQ(sprite(), made);
}

TEST(WorldModel, AMissingParticleTextureShowsNoParticle) {
  worldgen::TWorldGenOptions o;
  o.GridPoints = 5;
  const std::string file = GeneratedWorld(o);
  const std::string media = file.substr(0, file.find_last_of('/')) + "/media/";
  ASSERT_EQ(std::remove((media + "particle3.bmp").c_str()), 0);
  TD3DWorldModel w;
  Load(w, file);
  EXPECT_EQ(w.Messages(), (std::vector<std::string>{"Unable to open texture file particle3.bmp"}));
  EXPECT_FALSE(w.Particles()->Ready());
  for (const TParticle &p : w.Particles()->Particles()) EXPECT_EQ(p.Frame, nullptr);
}

TEST(WorldModel, SettingsLiveInTheSimulatorSection) {
  testing_support::TempRegistry store;
  TRegistryCtrl reg;
  TD3DWorldModel w;
  w.Registry = &reg;
  w.WorldsFolder = "/data/Worlds";
  w.LoadSettings();
  EXPECT_EQ(w.IniFilePath, "/data/Worlds/");
  EXPECT_EQ(w.IniFileName, "SimV4_3.ini");
  EXPECT_FLOAT_EQ(w.LightIntensity(), 0.2f);
  EXPECT_TRUE(w.FogEnabled());
  EXPECT_EQ(w.ParticleDensity(), 20);
  w.SetFogColour(0x00102030);
  w.SetParticleDensity(7);
  w.SetWorldFile("/data/Worlds/Reef.ini");
  w.SaveSettings();
  TD3DWorldModel again;
  again.Registry = &reg;
  again.LoadSettings();
  EXPECT_EQ(again.FogColour(), 0x00102030u);
  EXPECT_EQ(again.ParticleDensity(), 7);
  EXPECT_EQ(again.WorldFileName(), "/data/Worlds/Reef.ini");
}

} // namespace

namespace {
using namespace world_test;
using testing_support::WriteFile;

TEST(WorldModel, ShipsSblItemsSeabedOriginsAndModelCollections) {
  const std::string dir = MediaFolder();
  // A model collection: read once, then its ".x" copy stands in for it.
  testing_support::WriteBytes(dir + "/media/hull.xmc", testing_support::ReadBytes(dir + "/media/ship.x"));
  WriteFile(
      dir + "/Own.ini",
      "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED,HULL\nSEABED=" + FlatSeabed(dir, -30) +
          ",TRUE,3,30,9\nHULL=hull.xmc,0,1,1,1,0,0,0,0,1,0,0,0,1,Hull\nVEHICLES=S\n"
          "[S]\nCLASS=SHIP\nBODY=ship.x,0,1,1,1,0,0,0,0,1,0,0,0,1,Ship\n"
          "SBL1=,0,1,1,1,0,0,-2,0,1,0,0,0,1,Sbl,80,SBLITEMS,300\n"
          "GPS1=,0,1,1,1,0,0,4,0,1,0,0,0,1,G1,70\nGPS2=,0,1,1,1,0,0,4,0,1,0,0,0,1,G2,71\n"
          "[SBLITEMS]\nITEMS=H1,H2\nH1=xpdr.x,0,1,1,1,-5,0,0,0,1,0,0,0,1,H1\nH2=xpdr.x,0,1,1,1,5,0,0,0,1,0,0,0,1,H2\n");
  TD3DWorldModel w;
  Load(w, dir + "/Own.ini");
  ASSERT_TRUE(w.Initialised());
  EXPECT_EQ(w.Messages(), (std::vector<std::string>{"Invalid .ini file. No Seabed defined. MODEL"}));
  // The seabed's origin (3 N, 30 E) kept as a UTM position of zone 36.
  ASSERT_TRUE(w.Seabed()->HasOrigin());
  EXPECT_EQ(w.Seabed()->OriginUTM().Zone, 36);
  EXPECT_GT(w.Seabed()->OriginUTM().North, 300000);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir + "/media/hull.x")));
  EXPECT_GT(w.ModelItems()[0]->Visual()->Mesh().TriangleCount(), 0u);
  auto *ship = dynamic_cast<TShip *>(w.Mobiles()[0].get());
  ASSERT_NE(ship, nullptr);
  ASSERT_EQ(ship->SBLItems().size(), 1u);
  EXPECT_EQ(ship->SBLItems()[0]->Items().size(), 2u);
  EXPECT_EQ(ship->SBLItems()[0]->Kept(), 300 & 0xFF);
  EXPECT_EQ(ship->GPS()->Name(), "G2");
  EXPECT_EQ(w.DeviceTable()[80], ship->SBLItems()[0].get());
  EXPECT_EQ(w.DeviceTable()[71], ship->GPS());
  EXPECT_EQ(w.DeviceTable()[70], nullptr);

  // The collection itself is never read again while its copy is there.
  WriteFile(dir + "/media/hull.xmc", "damaged");
  w.FinaliseWorld();
  Load(w, dir + "/Own.ini");
  EXPECT_GT(w.ModelItems()[0]->Visual()->Mesh().TriangleCount(), 0u);
}

} // namespace
