#pragma once
// An application's window list ("AppConfig") and the default arrangement of
// its docked windows.
//
// "AppConfig" is comma-separated (a run of commas is one separator): the
// window count N, the layout code, N - 1 split percentages, then the N
// window names; "BLANK" (any case) is an empty slot.

#include <string>
#include <vector>

// Splits text at sep; runs of sep count as one and a leading one is skipped.
std::vector<std::string> SplitFields(const std::string &text, char sep);

struct TAppConfig {
  int count = 0;
  int layoutCode = 0;
  std::vector<int> percentages; // those present of the count - 1 (missing ones count as 0)
  std::vector<std::string> names;
  bool valid = false; // a number of windows above 0 and all its names

  static TAppConfig Parse(const std::string &text);
  static bool IsBlank(const std::string &name);
  // "3,2,50,50,Sonar,Video,Nav" from names and a layout code, every split 50.
  static std::string Build(const std::vector<std::string> &names, int layoutCode);
};

// One step of the default arrangement: window `window` (0-based among the
// windows created) docked into a region of window `target`; Fill puts it
// into the docking site by itself.
struct TDockStep {
  enum TKind { Fill, Below, RightOf };
  TKind kind = Fill;
  int window = 0;
  int target = -1;
  bool operator==(const TDockStep &) const = default;
};

// The docked size a window gets (-1 keeps the present value).
struct TDockSize {
  int window = 0;
  int width = -1;
  int height = -1;
  bool operator==(const TDockSize &) const = default;
};

struct TDockPlan {
  std::vector<TDockStep> steps;
  std::vector<TDockSize> sizes;
};

// The default arrangement for n windows (as "AppConfig" counts them) of
// which `created` were made, with the layout code and percentages p1, p2;
// site = the docking site's width and height, frame = the main window's.
// When fewer windows were created than n, the last window of the table is
// taken by the sidebar (index -2 in the steps), for three to six windows.
TDockPlan DefaultDockPlan(int n, int created, int layoutCode, int p1, int p2, int siteW, int siteH, int frameW,
                          int frameH);

// The sidebar in a plan.
constexpr int kSidebarWindow = -2;
