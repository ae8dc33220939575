// Colour sets: the sonar palette built from key colours, colour schemes kept
// in the settings, eight-colour mode and change listeners.

#include "core/widgets/BasicColours.h"

#include "TestSupport.h"

#include <QActionGroup>
#include <QMenu>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using platform::RegRoot;
using platform::RegValue;

namespace {

struct Rgb {
  int r, g, b;
};

// The 24 default sonar key colours as stored (index, red, green, blue).
const std::array<std::array<uint8_t, 4>, 24> kDefaultKeys = {{
    {6, 0, 0, 0},        {14, 17, 17, 17},     {22, 34, 34, 34},     {30, 51, 51, 51},     {38, 68, 68, 68},
    {46, 85, 85, 85},    {54, 102, 102, 102},  {62, 119, 119, 119},  {70, 136, 136, 136},  {78, 153, 153, 153},
    {86, 170, 170, 170}, {94, 187, 187, 187},  {102, 204, 204, 204}, {110, 221, 221, 221}, {118, 238, 238, 238},
    {0, 0, 0, 0},        {126, 255, 255, 255}, {5, 0, 0, 64},        {1, 0, 128, 128},     {4, 255, 255, 0},
    {2, 255, 255, 0},    {3, 255, 255, 0},     {128, 255, 0, 0},     {127, 255, 0, 255},
}};

std::string DefaultKeyBytes() {
  std::string s;
  for (auto &k : kDefaultKeys)
    for (uint8_t b : k) s.push_back(char(b));
  return s;
}

// The default sonar palette from the layout: fixed entries, the grey ramp
// anchored every 8 entries from 6 (level k*256 div 15, 126 white) with the
// seven entries between two anchors at lo + (hi - lo) * j div 8.
Rgb DefaultEntry(int i) {
  static const int anchors[15] = {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238};
  switch (i) {
  case 0:
    return {0, 0, 0};
  case 1:
    return {0, 128, 128};
  case 2:
  case 3:
  case 4:
    return {255, 255, 0};
  case 5:
    return {0, 0, 64};
  case 126:
    return {255, 255, 255};
  case 127:
    return {255, 0, 255};
  default:
    break;
  }
  if (i >= 128) return {255, 0, 0};
  const int k = (i - 6) / 8, j = (i - 6) % 8;
  const int lo = anchors[k], hi = k < 14 ? anchors[k + 1] : 255;
  const int v = lo + (hi - lo) * j / 8;
  return {v, v, v};
}

void ExpectPalette(const TLogPalette &p, Rgb (*expected)(int)) {
  for (int i = 0; i < 256; ++i) {
    const Rgb e = expected(i);
    EXPECT_EQ(p[i], (TPaletteEntry{uint8_t(e.r), uint8_t(e.g), uint8_t(e.b), 5})) << "entry " << i;
  }
}

// A colour set on the profiler sub-key, for the base's storage rules.
class TestProfilerColours : public TBasicColours {
public:
  TestProfilerColours() : TBasicColours(nullptr, "Colours\\Profiler") {
    SetDefaultKeys();
    RebuildPalette();
  }
  void SetDefaultKeys() override { keys_ = {{10, 1, 2, 3}, {20, 4, 5, 6}}; }
  void RebuildPalette() override {
    palette_.fill(MakePaletteEntry(0, 0, 0));
    for (auto &k : keys_) palette_[k.Index] = MakePaletteEntry(k.Red, k.Green, k.Blue);
  }
  void ShowEditor() override {}
};

// Settings on a registry file of their own, not the program's.
class ColourSchemes : public ::testing::Test, protected testing_support::TempRegistry {
protected:
  ColourSchemes() : TempRegistry(false) {}
  void SetUp() override {
    store.SetRegistry(registry);
    store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna\\Node1");
  }
  std::vector<std::string> ValueNames(const std::string &path) {
    std::vector<std::string> names;
    store.GetValueNames("\\" + path, names);
    return names;
  }

  const std::string sonarPath = "SOFTWARE\\Brekkanso\\Drosna\\Node1\\Colours\\Sonar";
  TRegistryCtrl store;
};

TEST(PaletteEntries, MakeAndColourValue) {
  EXPECT_EQ(MakePaletteEntry(1, 2, 3), (TPaletteEntry{1, 2, 3, 5}));
  EXPECT_EQ(PaletteEntryToColor(TPaletteEntry{0x12, 0x34, 0x56, 5}), 0x563412u);
}

TEST(SonarColours, DefaultKeysAndGoldenPalette) {
  TSonCols cols;
  ASSERT_EQ(cols.KeyColours().size(), kDefaultKeys.size());
  for (size_t i = 0; i < kDefaultKeys.size(); ++i) {
    const auto &k = cols.KeyColours()[i];
    EXPECT_EQ((std::array<uint8_t, 4>{k.Index, k.Red, k.Green, k.Blue}), kDefaultKeys[i]) << "key " << i;
  }
  ExpectPalette(cols.PaletteEntries(), DefaultEntry);

  // Worked values: 7..13 step by 2 from 0 towards 17, and 125 is 238 + 119 div 8.
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(cols.PaletteEntries()[6 + i].Red, 2 * i);
  EXPECT_EQ(cols.PaletteEntries()[125], MakePaletteEntry(252, 252, 252));
  EXPECT_EQ(cols.GetColour(1), 0x808000u);
  EXPECT_EQ(cols.GetColour(200), 0x0000FFu);
}

// Two keys only: every other entry comes from the base table, and steps
// between falling anchors truncate toward zero.
Rgb TwoKeyEntry(int i) {
  switch (i) {
  case 1:
    return {0, 128, 128};
  case 2:
  case 4:
    return {255, 255, 0};
  case 3:
    return {255, 0, 0};
  case 5:
    return {0, 0, 64};
  default:
    break;
  }
  if (i < 6 || i == 127) return {0, 0, 0};
  if (i >= 128) return {255, 0, 0};
  if (i == 6) return {10, 200, 0};
  if (i < 14) {
    const int j = i - 6;
    return {10 + (-10 * j) / 8, 200 - 25 * j, 0}; // C++ division truncates toward zero too
  }
  if (i < 22) return {4 * (i - 14), 4 * (i - 14), 4 * (i - 14)}; // from the key black to base 32
  return {(i - 6) * 2, (i - 6) * 2, (i - 6) * 2};
}

TEST_F(ColourSchemes, ShortSchemeUsesBaseTableAndTruncatingSteps) {
  Raw(sonarPath, "Default", platform::regBinary, DefaultKeyBytes());
  Raw(sonarPath, "Short", platform::regBinary, std::string("\x06\x0A\xC8\x00\x0E\x00\x00\x00", 8));
  TSonCols cols;
  cols.AttachRegistry(&store, 0);
  ASSERT_EQ(cols.SchemeNames(), (std::vector<std::string>{"Default", "Short"}));
  cols.SelectScheme(1);
  EXPECT_EQ(cols.CurrentScheme(), 1);
  EXPECT_EQ(cols.KeyColours().size(), 2u);
  ExpectPalette(cols.PaletteEntries(), TwoKeyEntry);
  // Spot checks against hand arithmetic: 10 + (-30 div 8) = 7, 10 + (-70 div 8) = 2.
  EXPECT_EQ(cols.PaletteEntries()[9].Red, 7);
  EXPECT_EQ(cols.PaletteEntries()[13].Red, 2);
  EXPECT_EQ(cols.PaletteEntries()[125].Red, 238); // grey ramp: (125 - 6) * 2

  cols.SelectScheme(0);
  ExpectPalette(cols.PaletteEntries(), DefaultEntry);
}

TEST_F(ColourSchemes, FreshSettingsGetDefaultScheme) {
  TSonCols cols;
  cols.SetRegistry(registry);
  cols.SetRegPath(store.RegPath());
  cols.Loaded();
  EXPECT_EQ(cols.SchemeNames(), (std::vector<std::string>{"Default"}));
  const RegValue v = Get(sonarPath, "Default");
  EXPECT_EQ(v.type, uint32_t(platform::regBinary));
  EXPECT_EQ(v.data, DefaultKeyBytes());

  // Without a path nothing is read or written.
  TSonCols loose;
  loose.SetRegPath("");
  loose.Loaded();
  EXPECT_TRUE(loose.SchemeNames().empty());
}

// A window's colour set attaches as the window opens, before it has read
// any names: the scheme the window kept is the one it shows.
TEST_F(ColourSchemes, AFreshColourSetAttachesOnTheKeptScheme) {
  Raw(sonarPath, "Default", platform::regBinary, DefaultKeyBytes());
  Raw(sonarPath, "Short", platform::regBinary, std::string("\x06\x0A\xC8\x00\x0E\x00\x00\x00", 8));
  TSonCols cols;
  int changes = 0;
  cols.OnChanged = [&](QObject *) { ++changes; };
  cols.AttachRegistry(&store, 1);
  EXPECT_EQ(cols.CurrentScheme(), 1);
  EXPECT_EQ(cols.KeyColours().size(), 2u);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(cols.SchemeNames(), (std::vector<std::string>{"Default", "Short"}));
}

TEST_F(ColourSchemes, SaveSelectRenameAndDeleteRoundTrip) {
  TSonCols cols;
  int changes = 0;
  cols.OnChanged = [&](QObject *s) {
    EXPECT_EQ(s, &cols);
    ++changes;
  };
  cols.AttachRegistry(&store, 3); // no schemes yet: nothing selected
  EXPECT_EQ(changes, 0);
  ASSERT_EQ(cols.SchemeNames(), (std::vector<std::string>{"Default"}));

  // An edit made in place in the palette is what a save captures.
  cols.Palette()[5] = MakePaletteEntry(10, 20, 30);
  cols.Palette()[62] = MakePaletteEntry(200, 0, 0);
  cols.SaveSchemeAs("Night");
  ASSERT_EQ(cols.SchemeNames(), (std::vector<std::string>{"Default", "Night"}));
  std::string night = DefaultKeyBytes();
  night.replace(17 * 4, 4, std::string("\x05\x0A\x14\x1E", 4));
  night.replace(7 * 4, 4, std::string("\x3E\xC8\x00\x00", 4));
  EXPECT_EQ(Get(sonarPath, "Night").data, night);
  EXPECT_EQ(Get(sonarPath, "Default").data, DefaultKeyBytes());

  // Same name in another case: saved over the existing scheme.
  cols.Palette()[5] = MakePaletteEntry(1, 2, 3);
  cols.SaveSchemeAs("NIGHT");
  EXPECT_EQ(cols.SchemeNames().size(), 2u);
  EXPECT_EQ(Get(sonarPath, "Night").data.substr(17 * 4, 4), std::string("\x05\x01\x02\x03", 4));

  cols.SelectScheme(0);
  EXPECT_EQ(changes, 1);
  ExpectPalette(cols.PaletteEntries(), DefaultEntry);

  // A second colour set on the same settings reads the scheme back.
  TSonCols other;
  other.AttachRegistry(&store, 0);
  EXPECT_EQ(other.SchemeNames(), cols.SchemeNames());
  other.SelectScheme(1);
  EXPECT_EQ(other.CurrentScheme(), 1);
  EXPECT_EQ(other.PaletteEntries()[5], MakePaletteEntry(1, 2, 3));
  EXPECT_EQ(other.PaletteEntries()[62], MakePaletteEntry(200, 0, 0));
  // the ramp runs to the edited anchor: 54 is 102, 58 is 102 + 98 * 4 div 8
  EXPECT_EQ(other.PaletteEntries()[58].Red, 151);

  cols.DeleteScheme(1);
  EXPECT_EQ(cols.SchemeNames(), (std::vector<std::string>{"Default"}));
  EXPECT_EQ(Get(sonarPath, "Night").type, 999u);
  EXPECT_EQ(ValueNames(sonarPath), (std::vector<std::string>{"Default"}));
}

TEST_F(ColourSchemes, BadRequestsChangeNothing) {
  Raw(sonarPath, "Default", platform::regBinary, DefaultKeyBytes());
  Raw(sonarPath, "Text", platform::regString, "not a scheme");
  TSonCols cols;
  cols.AttachRegistry(&store, 0);
  ASSERT_EQ(cols.SchemeNames(), (std::vector<std::string>{"Default", "Text"}));
  int changes = 0;
  cols.OnChanged = [&](QObject *) { ++changes; };
  const TLogPalette before = cols.PaletteEntries();

  cols.SelectScheme(-1);
  cols.SelectScheme(2);
  cols.SelectScheme(1); // a value of another kind is not a scheme
  Raw(sonarPath, "Gone", platform::regBinary, "");
  cols.ReadSchemeNames();
  registry->DeleteValue(registry->OpenKey(RegRoot::CurrentUser, sonarPath), "Gone");
  const int gone = cols.IndexOfScheme("gone");
  ASSERT_GE(gone, 0);
  cols.SelectScheme(gone); // listed, but its value has gone
  cols.DeleteScheme(gone);
  cols.DeleteScheme(5);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(cols.CurrentScheme(), 0);
  EXPECT_EQ(cols.PaletteEntries(), before);
  EXPECT_EQ(cols.SchemeNames().size(), 3u);

  cols.SetRegPath("");
  cols.SelectScheme(0);
  cols.SaveScheme(0);
  EXPECT_EQ(changes, 0);
}

TEST_F(ColourSchemes, ProfilerSchemesLiveUnderTheirOwnKey) {
  TestProfilerColours cols;
  cols.AttachRegistry(&store, 0);
  const std::string path = "SOFTWARE\\Brekkanso\\Drosna\\Node1\\Colours\\Profiler";
  EXPECT_EQ(Get(path, "Default").data, std::string("\x0A\x01\x02\x03\x14\x04\x05\x06", 8));
  EXPECT_EQ(Get(sonarPath, "Default").type, 999u);
}

TEST(SonarColours, EightColourModeBandsAndExactRestore) {
  TSonCols cols;
  cols.Palette()[40] = MakePaletteEntry(9, 9, 9); // an in-place edit the rebuild drops
  int changes = 0;
  cols.OnChanged = [&](QObject *) { ++changes; };
  cols.SetEightColourMode(false);
  EXPECT_EQ(changes, 0);

  const TLogPalette before = cols.PaletteEntries();
  cols.SetEightColourMode(true);
  EXPECT_TRUE(cols.EightColourMode());
  EXPECT_EQ(changes, 1);
  const int base[8][3] = {{255, 64, 64},   {255, 96, 64},  {255, 128, 32}, {255, 255, 192},
                          {192, 255, 255}, {128, 255, 32}, {96, 255, 64},  {64, 255, 64}};
  const auto &p = cols.PaletteEntries();
  for (int i = 0; i < 256; ++i) {
    if (i < 8 || i >= 128) {
      EXPECT_EQ(p[i], before[i]) << i;
      continue;
    }
    const int l = i / 16, c = (i / 2) % 8;
    EXPECT_EQ(p[i],
              (TPaletteEntry{uint8_t(base[c][0] * l / 8), uint8_t(base[c][1] * l / 8), uint8_t(base[c][2] * l / 8), 5}))
        << i;
  }
  EXPECT_EQ(p[127], (TPaletteEntry{56, 223, 56, 5})); // level 7 of the last colour

  cols.SetEightColourMode(false);
  EXPECT_EQ(changes, 2);
  ExpectPalette(cols.PaletteEntries(), DefaultEntry);
}

TEST(SonarColours, ListenersOncePerControlInOrderAndDroppedOnDestroy) {
  TSonCols cols;
  std::vector<std::string> calls;
  QObject a, b;
  auto c = std::make_unique<QObject>();
  cols.AddListener(&a, [&](QObject *s) {
    EXPECT_EQ(s, &cols);
    calls.push_back("a");
  });
  cols.AddListener(&a, [&](QObject *) { calls.push_back("a again"); });
  cols.AddListener(c.get(), [&](QObject *) { calls.push_back("c"); });
  cols.AddListener(&b, [&](QObject *) { calls.push_back("b"); });
  cols.AddListener(nullptr, [&](QObject *) { calls.push_back("none"); });
  cols.AddListener(&b, nullptr);
  cols.OnChanged = [&](QObject *) { calls.push_back("OnChanged"); };
  EXPECT_EQ(cols.Listeners().Count(), 3);

  cols.Changed();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c", "b", "OnChanged"}));

  calls.clear();
  c.reset();
  cols.RemoveListener(&a);
  cols.SetEightColourMode(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"b", "OnChanged"}));
}

TEST(SonarColours, PaletteControlFollowsTheColourSet) {
  // A picture that follows the set takes the new entries on every change.
  TSonCols cols;
  TPaletteColours *asPalette = &cols;
  TLogPalette seen{};
  QObject control;
  asPalette->AddListener(&control, [&](QObject *s) { seen = dynamic_cast<TPaletteColours *>(s)->PaletteEntries(); });
  cols.SetEightColourMode(true);
  EXPECT_EQ(seen, cols.PaletteEntries());
}

TEST_F(ColourSchemes, SchemeMenuListsAndChecksSchemes) {
  Raw(sonarPath, "Colour1", platform::regBinary, DefaultKeyBytes());
  Raw(sonarPath, "Default", platform::regBinary, DefaultKeyBytes());
  TSonCols cols;
  cols.AttachRegistry(&store, 0);
  cols.SelectScheme(1);
  QMenu menu;
  menu.addAction("stale");
  QObject *clicked = nullptr;
  cols.BuildSchemeMenu(nullptr, &menu, [&](QObject *s) { clicked = s; });
  const auto items = menu.actions();
  ASSERT_EQ(items.size(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(items[i]->text().toStdString(), cols.SchemeNames()[size_t(i)]);
    EXPECT_EQ(items[i]->data().toInt(), i);
    EXPECT_EQ(items[i]->property("GroupIndex").toInt(), 1);
    EXPECT_EQ(items[i]->isChecked(), i == 1);
  }
  items[0]->trigger();
  EXPECT_EQ(clicked, items[0]);

  cols.SelectScheme(0);
  cols.CheckSchemeMenu(&menu);
  EXPECT_TRUE(items[0]->isChecked());
  EXPECT_FALSE(items[1]->isChecked());
}

TEST(SonarColours, EditorGuardedAgainstReentryAndClearedOnThrow) {
  TSonCols cols;
  int runs = 0;
  TSonCols::TEditorRunner failing = [&](TSonCols &c, int scheme) {
    ++runs;
    EXPECT_EQ(scheme, 0);
    EXPECT_TRUE(c.EditorOpen());
    c.ShowEditor(); // already open: nothing
    throw std::runtime_error("editor failed");
  };
  EXPECT_TRUE(cols.SetEditorRunner(failing)); // the sonar colour editor was the runner
  EXPECT_THROW(cols.ShowEditor(), std::runtime_error);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(cols.EditorOpen());
  cols.SetEditorRunner(nullptr);
  cols.ShowEditor(); // an empty runner opens nothing
  EXPECT_EQ(runs, 1);
}

// A scheme that cannot be saved is reported where the store it was
// attached to reports.
TEST_F(ColourSchemes, SaveFailuresGoToTheAttachedStoresEventLog) {
  std::vector<std::string> log;
  store.SetOnEventLog([&](const std::string &line) { log.push_back(line); });
  TSonCols cols;
  cols.AttachRegistry(&store, 0);
  auto other = platform::Registry::Open(dir + "/registry.db");
  ASSERT_EQ(other->Begin(), platform::regOk);
  cols.SaveSchemeAs("Locked");
  other->Rollback();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("Colours\\Sonar"), std::string::npos) << log[0];
}

} // namespace
