// A few frames of the generated world drawn by the OpenGL view on a
// virtual display: the background is the fog colour, the seabed lies where
// the projection puts it, and the frame rate under Mesa is printed.

#include "TestSupport.h"
#include "tools/worldgen/WorldGen.h"
#include "video/world/WorldView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

bool WaitFor(const std::function<bool()> &done, int ms = 10000) {
  for (int t = 0; t < ms && !done(); t += 10) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return done();
}

TEST(WorldViewGL, BackgroundIsTheFogColourAndTheSeabedLiesWhereProjected) {
  // Run by ctest on a virtual X server; started by hand on a platform that
  // cannot show a GL widget (offscreen, even with an X server named in
  // DISPLAY), there is nothing to look at.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
    EXPECT_FALSE(TWorldPane::OpenGLAvailable());
    GTEST_SKIP() << "no OpenGL view on the platform " << platform.toStdString();
  }
  ASSERT_TRUE(TWorldPane::OpenGLAvailable());
  const std::string dir = testing_support::TempDir();
  // The generated world whole: a seabed of 10,082 triangles.
  const worldgen::TWorldGenOptions o;
  ASSERT_TRUE(worldgen::WriteWorld(dir, o));
  TD3DWorldModel world;
  world.ParticleSeed = 3;
  TWorldPane pane(world);
  pane.resize(320, 240);
  world.SetWorldFile(dir + "/World.ini");
  world.InitialiseWorld();
  ASSERT_TRUE(world.Initialised());
  ASSERT_TRUE(world.Messages().empty()) << world.Messages().front();
  world.SetFogRange(100, 500);
  world.SetFogColour(0x00203080);
  world.SetFogEnabled(true);
  // Sprites near the camera would cover the pixels looked at.
  world.SetParticlesEnabled(false);
  // The ROV's front camera, level, 20 m down: the seabed fills the lower
  // part of the picture, open water the upper part.
  world.SelectMobile(0);
  pane.SetShown(true);
  ASSERT_NE(pane.View(), nullptr);
  TD3DWorldView &view = *pane.View();
  ASSERT_TRUE(WaitFor([&] { return view.FramesDrawn() >= 3; })) << "no OpenGL frames";
  const QImage img = view.grabFramebuffer();
  ASSERT_EQ(img.size(), QSize(320, 240));
  const QString shots = qEnvironmentVariable("VIDEO_SHOTS");
  if (!shots.isEmpty()) img.save(shots + QStringLiteral("/WorldView.png"));

  const QColor sky = img.pixelColor(160, 4);
  EXPECT_EQ(sky, QColor(0x20, 0x30, 0x80));
  const TPose camera = world.Scene().Viewport.Camera->WorldPose();
  const TVec3f ahead = camera.Origin + camera.Z * 30.0f;
  const TVec3f ground{ahead.x, float(worldgen::SeabedHeight(o, ahead.x, ahead.z)), ahead.z};
  float px = 0, py = 0;
  ASSERT_TRUE(ProjectToSurface(world.Scene().Viewport, camera, 320, 240, ground, px, py));
  ASSERT_GT(py, 120);
  ASSERT_LT(py, 236);
  const QColor seabed = img.pixelColor(int(px), int(py));
  EXPECT_NE(seabed, QColor(0x20, 0x30, 0x80)) << px << "," << py;
  // Lit white seabed: grey, its channels equal.
  EXPECT_NEAR(seabed.red(), seabed.green(), 2);
  // Just above the projected horizon of a point 400 m off is open water.
  const TVec3f far = camera.Origin + camera.Z * 400.0f + TVec3f{0, 30, 0};
  ASSERT_TRUE(ProjectToSurface(world.Scene().Viewport, camera, 320, 240, far, px, py));
  EXPECT_EQ(img.pixelColor(int(px), int(py)), QColor(0x20, 0x30, 0x80));

  // Frames a second under this display's OpenGL.
  const int before = view.FramesDrawn();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 1000) {
    view.update();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  const double fps = (view.FramesDrawn() - before) * 1000.0 / double(t.elapsed());
  std::printf("GL frames a second (320 x 240, %zu seabed triangles): %.1f\n",
              world.Seabed()->Visual()->Mesh().TriangleCount(), fps);
  EXPECT_GT(fps, 0);
}

// What the view made of a world (its meshes and its textures on the card)
// goes when the world is closed, not when the view goes.
TEST(WorldViewGL, AClosedWorldsMeshesAndTexturesAreLetGo) {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
    GTEST_SKIP() << "no OpenGL view on the platform " << platform.toStdString();
  ASSERT_TRUE(TWorldPane::OpenGLAvailable());
  const std::string dir = testing_support::TempDir();
  worldgen::TWorldGenOptions o;
  o.GridPoints = 9;
  ASSERT_TRUE(worldgen::WriteWorld(dir, o));
  TD3DWorldModel world;
  world.ParticleSeed = 3;
  TWorldPane pane(world);
  pane.resize(320, 240);
  world.SetWorldFile(dir + "/World.ini");
  world.InitialiseWorld();
  ASSERT_TRUE(world.Initialised());
  world.SelectMobile(0);
  pane.SetShown(true);
  ASSERT_NE(pane.View(), nullptr);
  TD3DWorldView &view = *pane.View();
  // The particles' sprites are drawn about the camera.
  ASSERT_TRUE(WaitFor([&] { return view.FramesDrawn() >= 3 && view.TexturesHeld() > 0; })) << "no textures drawn";
  EXPECT_GT(view.MeshesHeld(), 0u);
  world.FinaliseWorld();
  EXPECT_EQ(view.TexturesHeld(), 0u);
  EXPECT_EQ(view.MeshesHeld(), 0u);
}

} // namespace
