// The video-control node and its messages: frame marks byte for byte, the
// frame numbers read back, the commands that swap video and world, the
// world-update items in order and only within the message, the refused
// world paths, and the file names of a recording.

#include "video/ConVideoControl.h"
#include "video/VideoControlMsgs.h"
#include "video/VideoLogNames.h"

#include "VideoFixtures.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

// A world that writes down every call.
class JournalWorld : public TVideoWorld {
public:
  bool Initialised() const override { return initialised; }
  void SetWorldFile(const std::string &p) override { Add("file " + p); }
  std::string WorldFileFault(const std::string &p) const override {
    return p.find("Missing") != std::string::npos ? "no such world in the worlds folder" : "";
  }
  void InitialiseSurface() override {
    initialised = !fails;
    Add("init");
  }
  void FinaliseSurface() override {
    initialised = false;
    Add("final");
  }
  void SetVisible(bool s) override { Add(s ? "show" : "hide"); }
  int MobileCount() const override { return 2; }
  int CameraCount(int) const override { return 1; }
  int LightCount(int) const override { return 2; }
  void SetBodyPose(int m, const TVec3f &p, const TVec3f &d, const TVec3f &u) override {
    Add("body " + std::to_string(m) + V(p) + V(d) + V(u));
  }
  void SetCameraPose(int m, int c, const TVec3f &p, const TVec3f &, const TVec3f &, float f) override {
    Add("camera " + std::to_string(m) + "," + std::to_string(c) + V(p) + " " + std::to_string(int(f * 100)));
  }
  void SetMobileLightIntensity(int m, int l, float i) override {
    Add("mlight " + std::to_string(m) + "," + std::to_string(l) + " " + std::to_string(int(i * 10)));
  }
  void SetLightIntensity(float i) override { Add("light " + std::to_string(int(i * 10))); }
  void SelectMobile(int m) override { Add("mobile " + std::to_string(m)); }
  void SelectCamera(int c) override { Add("cam " + std::to_string(c)); }
  void SetFogRange(float s, float e) override {
    Add("fogrange " + std::to_string(int(s)) + "-" + std::to_string(int(e)));
  }
  void SetFogColour(uint32_t c) override { Add("fogcolour " + std::to_string(c)); }
  void SetFogEnabled(bool on) override { Add(on ? "fog on" : "fog off"); }
  void SetParticleDensity(int d) override { Add("density " + std::to_string(d)); }
  void SetParticlesEnabled(bool on) override { Add(on ? "particles on" : "particles off"); }

  bool initialised = false, fails = false;
  std::string journal;

private:
  static std::string V(const TVec3f &v) {
    return " (" + std::to_string(int(v.x)) + "," + std::to_string(int(v.y)) + "," + std::to_string(int(v.z)) + ")";
  }
  void Add(const std::string &s) { journal += (journal.empty() ? "" : "; ") + s; }
};

class JournalTool : public TVideoShow {
public:
  void Stop() override { journal += "stop "; }
  void SetShown(bool s) override { journal += s ? "show " : "hide "; }
  bool RenderPreview() override {
    journal += "render ";
    return true;
  }
  void Run() override { journal += "run "; }
  std::string journal;
};

// A command of the sub-type with the payload.
TConMsg Command(uint8_t subType, const std::vector<uint8_t> &payload, TNodes dest = 40) {
  TConMsg m(16 + payload.size());
  m.SetSrc(nodes::Link);
  m.SetDest(dest);
  m.SetType(mtVideoControlCommand);
  m.SetSeq(kSeqLast);
  m[15] = subType;
  for (size_t i = 0; i < payload.size(); ++i) m[16 + i] = payload[i];
  return m;
}
void PutF(std::vector<uint8_t> &b, float v) {
  uint8_t x[4];
  StoreLE(MutableByteSpan(x, 4), 0, v);
  b.insert(b.end(), x, x + 4);
}
void PutI(std::vector<uint8_t> &b, int32_t v) {
  uint8_t x[4];
  StoreLE(MutableByteSpan(x, 4), 0, v);
  b.insert(b.end(), x, x + 4);
}
std::vector<uint8_t> Text(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct NodeFixture : video_test::NodeOnExchange {
  JournalWorld world;
  JournalTool tool;

  void SetUp() override {
    video_test::NodeOnExchange::SetUp();
    node.SetWorld(&world);
    node.SetVideoTool(&tool);
    node.SetWorldsFolder("/srv/worlds");
  }
  // The load asked for is done once the event loop turns.
  void Settle() {
    EXPECT_TRUE(node.LoadPending());
    EXPECT_TRUE(testing_support::WaitFor([this] { return !node.LoadPending(); }));
  }
};

} // namespace

TEST_F(NodeFixture, FrameMarksAreWrittenByteForByteAndReadBack) {
  ASSERT_TRUE(node.Active());
  EXPECT_EQ(node.Node(), 40);
  clock.SetLocal(46000.5);
  node.SendFrameMark();
  node.SendFrameMark();
  node.SetTag(1); // the second camera marks its frames with bit 31
  node.SendFrameMark();
  ASSERT_EQ(log.records.size(), 3u);
  // 19 bytes: length, stamp, 40 -> 255, type 83, single part, node 40, frame.
  std::vector<uint8_t> expected = {19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 255, 83, 0x80, 40, 1, 0, 0, 0};
  StoreLE(MutableByteSpan(expected), 2, 46000.5);
  EXPECT_EQ(log.records[0].Vector(), expected);
  expected[15] = 2;
  EXPECT_EQ(log.records[1].Vector(), expected);
  expected[15] = 3;
  expected[18] = 0x80;
  EXPECT_EQ(log.records[2].Vector(), expected);
  EXPECT_EQ(node.AviFrameCount(), 3);

  // Read back: 83 and 86 alike, bit 31 cleared, the window told.
  int told = 0;
  node.OnNewVideoFrame = [&](QObject *) { ++told; };
  node.Write(log.records[2]);
  EXPECT_EQ(node.CurAVIFrame(), 3);
  TConMsg dt = log.records[0];
  dt.SetType(mtDateTime);
  node.Write(dt);
  EXPECT_EQ(node.CurAVIFrame(), 1);
  TConMsg cut(17);
  cut.SetType(mtVideoFrameIdx);
  node.Write(cut); // too short to carry a frame number
  EXPECT_EQ(node.CurAVIFrame(), 1);
  EXPECT_EQ(told, 2);

  // No mark while another node is master of the address, or without priority.
  node.SetPriority(0);
  node.SendFrameMark();
  EXPECT_EQ(log.records.size(), 3u);
}

TEST(VideoControlNode, NoSettingsNoPlaceOnTheExchange) {
  TConExchange x;
  TConVideoControl node;
  node.SetEnabled(true);
  node.SetConnection(&x);
  node.SetActive(true);
  EXPECT_FALSE(node.Active());
  node.SendFrameMark(); // no node registered at its address: nothing, no crash
  EXPECT_EQ(node.AviFrameCount(), 0);
}

TEST_F(NodeFixture, LoadAndReturnSwapVideoAndWorld) {
  int loaded = 0, back = 0;
  node.OnLoadSimulation = [&](QObject *) { ++loaded; };
  node.OnLoadVideo = [&](QObject *) { ++back; };
  node.Write(Command(vcLoadSimulation, Text("Harbour.ini")));
  EXPECT_EQ(tool.journal, "");
  Settle();
  EXPECT_EQ(tool.journal, "stop hide ");
  EXPECT_EQ(world.journal, "file /srv/worlds/Harbour.ini; init; show");
  EXPECT_EQ(node.WorldFileName(), "/srv/worlds/Harbour.ini");
  // Loaded already: the world stays as it is, the video stays hidden.
  world.journal.clear();
  node.Write(Command(vcLoadSimulation, Text("Other.ini")));
  EXPECT_EQ(world.journal, "");
  EXPECT_EQ(loaded, 2);
  // No name: ignored altogether.
  node.Write(Command(vcLoadSimulation, {}));
  EXPECT_EQ(loaded, 2);

  tool.journal.clear();
  node.Write(Command(vcBackToVideo, {}));
  EXPECT_EQ(world.journal, "hide; final");
  EXPECT_EQ(tool.journal, "show render run ");
  EXPECT_EQ(back, 1);

  // Updates are ignored while the world is not initialised.
  world.journal.clear();
  node.Write(Command(vcWorldUpdate, {4, 0, 0, 0x80, 0x3F, 0}));
  EXPECT_EQ(world.journal, "");
  // Unknown sub-types do nothing.
  node.Write(Command(9, {1, 2, 3}));
  EXPECT_EQ(world.journal, "");
}

TEST_F(NodeFixture, AWorldThatFailsToLoadGivesTheVideoBack) {
  int loaded = 0;
  node.OnLoadSimulation = [&](QObject *) { ++loaded; };
  world.fails = true;
  node.Write(Command(vcLoadSimulation, Text("Broken.ini")));
  Settle();
  EXPECT_EQ(world.journal, "file /srv/worlds/Broken.ini; init; hide");
  EXPECT_EQ(tool.journal, "stop hide show render run ");
  EXPECT_EQ(node.LastRefusal(), "Cannot load Simulation: Broken.ini (the world did not load)");
  EXPECT_EQ(loaded, 1);
  // Back to video after it: the world pane is hidden again, nothing to end.
  world.journal.clear();
  tool.journal.clear();
  node.Write(Command(vcBackToVideo, {}));
  EXPECT_EQ(world.journal, "hide");
  EXPECT_EQ(tool.journal, "show render run ");

  // A name the world has no file for is refused before anything changes.
  world.journal.clear();
  tool.journal.clear();
  node.Write(Command(vcLoadSimulation, Text("Missing.ini")));
  EXPECT_EQ(world.journal, "");
  EXPECT_EQ(tool.journal, "");
  EXPECT_EQ(node.LastRefusal(), "Cannot load Simulation: Missing.ini (no such world in the worlds folder)");
  EXPECT_EQ(loaded, 1);
}

// A peer's burst of loads and backs, as the event loop hands it over in
// one turn: only the last load asked for is done, once; a back after it
// leaves the world unloaded; an update after a load finds the world loaded.
TEST_F(NodeFixture, APeersBurstOfLoadsIsMergedIntoTheLastLoad) {
  int loaded = 0, back = 0;
  node.OnLoadSimulation = [&](QObject *) { ++loaded; };
  node.OnLoadVideo = [&](QObject *) { ++back; };
  const auto burst = [this](int pairs, bool endWithLoad) {
    for (int i = 0; i < pairs; ++i) {
      node.Write(Command(vcLoadSimulation, Text("Harbour" + std::to_string(i) + ".ini")));
      node.Write(Command(vcBackToVideo, {}));
    }
    if (endWithLoad) node.Write(Command(vcLoadSimulation, Text("Last.ini")));
  };
  burst(20, true);
  Settle();
  // Each back hid the world pane; then the one load.
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "hide; ";
  EXPECT_EQ(world.journal, expected + "file /srv/worlds/Last.ini; init; show");
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(back, 20);
  EXPECT_TRUE(world.initialised);

  // Ending with a back: nothing is loaded, the video runs on.
  node.Write(Command(vcBackToVideo, {}));
  world.journal.clear();
  burst(20, false);
  EXPECT_FALSE(node.LoadPending());
  EXPECT_EQ(world.journal.find("init"), std::string::npos);
  EXPECT_EQ(loaded, 1);

  // A second load takes the place of the one waiting; an update carries it
  // out first.
  world.journal.clear();
  node.Write(Command(vcLoadSimulation, Text("Harbour.ini")));
  node.Write(Command(vcLoadSimulation, Text("Other.ini")));
  node.Write(Command(vcWorldUpdate, {6, 1, 0, 0, 0, 0}));
  EXPECT_FALSE(node.LoadPending());
  EXPECT_EQ(world.journal, "file /srv/worlds/Other.ini; init; show; mobile 1");
  EXPECT_EQ(loaded, 2);
}

TEST_F(NodeFixture, WorldNamesFromPeersAreConfinedToTheWorldsFolder) {
  int loaded = 0;
  node.OnLoadSimulation = [&](QObject *) { ++loaded; };
  for (const std::string bad : {"/etc/passwd", "../secret.ini", "sub/w.ini", "a\\b.ini", "C:x.ini", "..", "w\n.ini"}) {
    SCOPED_TRACE(bad);
    node.Write(Command(vcLoadSimulation, Text(bad)));
    EXPECT_EQ(world.journal, "");
    EXPECT_EQ(tool.journal, "");
    EXPECT_EQ(node.LastRefusal().rfind("Cannot load Simulation: ", 0), 0u);
  }
  EXPECT_EQ(loaded, 0);
  // One peer's refusals: the first line whole, the rest counted.
  EXPECT_EQ(events, (std::vector<std::string>{"Cannot load Simulation: /etc/passwd (not a world of the worlds folder) "
                                              "(from node 255)"}));
  // No worlds folder configured: nothing is accepted.
  node.SetWorldsFolder("");
  node.Write(Command(vcLoadSimulation, Text("Harbour.ini")));
  EXPECT_EQ(world.journal, "");
  // A good name with no world: the refusal goes to the event log, no dialog.
  testing_support::MessageRecorder boxes;
  node.SetWorldsFolder("/srv/worlds/");
  node.SetWorld(nullptr);
  node.Write(Command(vcLoadSimulation, Text("Harbour.ini")));
  EXPECT_EQ(tool.journal, "stop hide ");
  EXPECT_EQ(node.LastRefusal(), "Cannot load Simulation: Harbour.ini");
  EXPECT_EQ(loaded, 1);
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_EQ(ResolveWorldFile("/srv/worlds/", "H.ini"), "/srv/worlds/H.ini");
  // The minute over: the count of the rest.
  QTimer *timer = node.findChild<QTimer *>("EventLogThrottleTimer");
  ASSERT_NE(timer, nullptr);
  clock.Advance(60000);
  QMetaObject::invokeMethod(timer, "timeout");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], "Video-control commands from node 255 refused (and 8 more times in 60 s)");
}

TEST_F(NodeFixture, APeersLongNamesAreCutAndItsRefusalsThrottled) {
  // Three hundred load commands of 60 KB names, each its own, from one
  // peer: one short line, then one count a minute; another peer gets a
  // line of its own.
  for (int i = 0; i < 300; ++i) {
    std::string name(60000, char('a' + i % 26));
    name += "/" + std::to_string(i) + ".ini";
    TConMsg m = Command(vcLoadSimulation, Text(name));
    m.SetSrc(200);
    node.Write(m);
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "Cannot load Simulation: " + std::string(80, 'a') +
                           "... (60006 bytes) (not a world of the worlds folder) (from node 200)");
  EXPECT_EQ(node.LastRefusal().size(), events[0].size() - std::string(" (from node 200)").size());
  TConMsg other = Command(vcLoadSimulation, Text("../x.ini"));
  other.SetSrc(201);
  node.Write(other);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], "Cannot load Simulation: ../x.ini (not a world of the worlds folder) (from node 201)");
  QTimer *timer = node.findChild<QTimer *>("EventLogThrottleTimer");
  ASSERT_NE(timer, nullptr);
  clock.Advance(60000);
  QMetaObject::invokeMethod(timer, "timeout");
  EXPECT_EQ(events, (std::vector<std::string>{events[0], events[1],
                                              "Video-control commands from node 200 refused (and 299 more times in 60 s)"}));
  size_t bytes = 0;
  for (const std::string &e : events) bytes += e.size();
  EXPECT_LT(bytes, 1000u);
}

TEST(WorldUpdate, ItemsInOrderAndOnlyWithinTheMessage) {
  JournalWorld w;
  w.initialised = true;
  // Fog (7), particles (8), end (0): range, colour, state, density, state.
  std::vector<uint8_t> fog = {7, 1};
  PutF(fog, 5);
  PutF(fog, 80);
  PutI(fog, 0x00336699);
  fog.insert(fog.end(), {8, 0});
  PutI(fog, 20);
  fog.push_back(0);
  fog.insert(fog.end(), {4, 0, 0, 0, 0}); // after the end: not read
  EXPECT_EQ(ApplyWorldUpdate(Command(vcWorldUpdate, fog), w), 2);
  EXPECT_EQ(w.journal, "fogrange 5-80; fogcolour 3368601; fog on; density 20; particles off");

  struct Case {
    const char *name;
    std::vector<uint8_t> items;
    int applied;
    const char *journal;
  };
  std::vector<uint8_t> body = {1};
  PutI(body, 1);
  for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f}) PutF(body, f);
  std::vector<uint8_t> badBody = {1};
  PutI(badBody, 2); // beyond the two mobiles
  badBody.resize(41, 0);
  std::vector<uint8_t> camera = {2};
  PutI(camera, 0);
  PutI(camera, 0);
  for (int i = 0; i < 9; ++i) PutF(camera, float(i));
  PutF(camera, 0.07f);
  std::vector<uint8_t> select = {5};
  PutI(select, -1);
  PutI(select, 3);
  std::vector<uint8_t> lights = {3};
  PutI(lights, 1);
  PutI(lights, 2); // light 2 of 2: skipped
  PutF(lights, 1);
  lights.insert(lights.end(), {6, 1, 0, 0, 0});
  // A thousand particle items around a light and a selection: the last alone.
  std::vector<uint8_t> particles;
  for (int i = 0; i < 1000; ++i) {
    particles.insert(particles.end(), {8, 1});
    PutI(particles, 2000 - i);
  }
  particles.push_back(4);
  PutF(particles, 0.5f);
  particles.insert(particles.end(), {8, 0});
  PutI(particles, 5);
  particles.insert(particles.end(), {6, 1, 0, 0, 0});
  const std::vector<Case> cases = {
      {"of the particle items only the last, in its place", particles, 1003,
       "light 5; density 5; particles off; mobile 1"},
      {"body", body, 1, "body 1 (1,2,3) (4,5,6) (7,8,9)"},
      {"mobile out of range", badBody, 1, ""},
      {"camera", camera, 1, "camera 0,0 (0,1,2) 7"},
      {"select with a bad mobile still selects the camera", select, 1, "cam 3"},
      {"bad light skipped, select mobile", lights, 2, "mobile 1"},
      {"a single end tag", {0}, 0, ""},
      {"empty stream", {}, 0, ""},
      {"unknown tag ends the walk", {9, 4, 0, 0, 0, 0}, 0, ""},
      {"an item cut by the message's end", {4, 0, 0}, 0, ""},
      {"no end tag: stops at the message's end", {6, 0, 0, 0, 0}, 1, "mobile 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    w.journal.clear();
    EXPECT_EQ(ApplyWorldUpdate(Command(vcWorldUpdate, c.items), w), c.applied);
    EXPECT_EQ(w.journal, c.journal);
  }
  // The length word bounds the walk even when the block is longer.
  TConMsg longer = Command(vcWorldUpdate, {6, 0, 0, 0, 0, 6, 1, 0, 0, 0});
  longer.SetLen(21);
  w.journal.clear();
  EXPECT_EQ(ApplyWorldUpdate(longer, w), 1);
}

TEST(VideoLogNames, PartsOfBothCamerasAndTheReplayChain) {
  const std::string log = "/data/Logs/Dive 7.V4LOG";
  EXPECT_EQ(VideoLogAviName(log, false, 1), "/data/Logs/Dive 7.avi");
  EXPECT_EQ(VideoLogAviName(log, false, 2), "/data/Logs/Dive 7(2).avi");
  EXPECT_EQ(VideoLogAviName(log, true, 1), "/data/Logs/Dive 7~2.avi");
  EXPECT_EQ(VideoLogAviName(log, true, 12), "/data/Logs/Dive 7~2(12).avi");
  EXPECT_EQ(VideoLogWavName(log), "/data/Logs/Dive 7.wav");
  // A dot inside the log's name stays: the parts never collide.
  EXPECT_EQ(VideoLogAviName("/d/run.1.V4LOG", false, 2), "/d/run.1(2).avi");
  EXPECT_EQ(VideoLogAviName("/d.x/run", false, 1), "/d.x/run.avi");

  EXPECT_EQ(VideoLogPartOf("/d/a(3).avi"), 3);
  EXPECT_EQ(VideoLogPartOf("/d/a(x).avi"), 1);
  EXPECT_EQ(VideoLogPartOf("/d/a.avi"), 1);
  EXPECT_EQ(VideoLogPartOf("/d/a().avi"), 1);
  EXPECT_EQ(VideoLogPartOf("/d(3((/a(0).avi"), 1);
  EXPECT_EQ(VideoLogPartOf("/d/a(00).avi"), 1);

  std::set<std::string> files = {"/L~2.avi", "/L~2(2).avi", "/L~2(3).avi", "/L.avi"};
  auto exists = [&](const std::string &f) { return files.count(f) > 0; };
  EXPECT_EQ(NextReplayAviName("/L.V4LOG", true, "/L~2.avi", exists), "/L~2(2).avi");
  EXPECT_EQ(NextReplayAviName("/L.V4LOG", true, "/L~2(2).avi", exists), "/L~2(3).avi");
  EXPECT_EQ(NextReplayAviName("/L.V4LOG", true, "/L~2(3).avi", exists), "/L~2.avi"); // back to the first
  EXPECT_EQ(NextReplayAviName("/L.V4LOG", false, "/L.avi", exists), "/L.avi");
}
