#include "shell/AppLayout.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"

#include <algorithm>
#include <limits>

std::vector<std::string> SplitFields(const std::string &text, char sep) {
  std::vector<std::string> out;
  std::string field;
  for (char c : text) {
    if (c == sep) {
      if (!field.empty()) out.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) out.push_back(field);
  return out;
}

bool TAppConfig::IsBlank(const std::string &name) { return SameText(name, "BLANK"); }

TAppConfig TAppConfig::Parse(const std::string &text) {
  TAppConfig c;
  const std::vector<std::string> f = SplitFields(text, ',');
  if (f.empty()) return c;
  // The count comes from the settings (an imported file can set any number):
  // it is read in 64 bits and the lists below hold only what the fields
  // present give, so a count far beyond them costs nothing.
  const int64_t count = StrToIntDef(Trim(f[0]), 0);
  if (count <= 0) return c;
  c.count = int(std::min<int64_t>(count, std::numeric_limits<int>::max()));
  c.layoutCode = f.size() > 1 ? int(StrToIntDef(Trim(f[1]), 0)) : 0;
  for (uint64_t i = 0; i + 1 < uint64_t(count) && 2 + i < f.size(); ++i)
    c.percentages.push_back(int(StrToIntDef(Trim(f[size_t(2 + i)]), 0)));
  // The names are fields N + 2 to 2N + 1, counting from 1.
  for (uint64_t i = 0; i < uint64_t(count); ++i) {
    const uint64_t at = uint64_t(count) + 1 + i;
    if (at >= f.size()) return c;
    c.names.push_back(f[size_t(at)]);
  }
  c.valid = true;
  return c;
}

std::string TAppConfig::Build(const std::vector<std::string> &names, int layoutCode) {
  std::string out = std::to_string(names.size()) + "," + std::to_string(layoutCode);
  for (size_t i = 1; i < names.size(); ++i) out += ",50";
  for (const std::string &n : names) out += "," + n;
  return out;
}

namespace {
int Percent(int p, int of) { return int(Round(double(p) * double(of) / 100.0)); }
} // namespace

TDockPlan DefaultDockPlan(int n, int created, int layoutCode, int p1, int p2, int siteW, int siteH, int frameW,
                          int frameH) {
  TDockPlan plan;
  if (n <= 0 || created <= 0) return plan;
  // A window of the table: the sidebar stands for the last one when a slot
  // was left empty (three to six windows).
  const bool sidebarForLast = created < n && n >= 3 && n <= 6;
  auto w = [&](int k) { return sidebarForLast && k == n - 1 ? kSidebarWindow : k; };
  auto step = [&](TDockStep::TKind kind, int window, int target) {
    const int a = w(window), t = w(target);
    if ((a != kSidebarWindow && a >= created) || (t != kSidebarWindow && t >= created)) return;
    plan.steps.push_back({kind, a, t});
  };
  auto size = [&](int window, int width, int height) {
    const int a = w(window);
    if (a != kSidebarWindow && a >= created) return;
    plan.sizes.push_back({a, width, height});
  };
  plan.steps.push_back({TDockStep::Fill, 0, -1});
  const int cellW = Percent(p1, siteW), cellH = Percent(p2, siteH);
  switch (n) {
  case 1:
    break;
  case 2:
    // Window 2 gets the rest of the split: a docked size given to one
    // window alone is a share of nothing, and the site's room would go to
    // whichever window stretches.
    if (layoutCode == 0 || layoutCode == 1) {
      step(TDockStep::Below, 1, 0);
      const int h = Percent(p1, frameH - 85);
      size(0, -1, h);
      size(1, -1, std::max(siteH - h, 1));
    } else if (layoutCode == 2 || layoutCode == 3) {
      step(TDockStep::RightOf, 1, 0);
      const int w = Percent(p1, frameW - 42);
      size(0, w, -1);
      size(1, std::max(siteW - w, 1), -1);
    }
    break;
  case 3:
    if (layoutCode < 0 || layoutCode > 3) break;
    if (layoutCode == 0) {
      step(TDockStep::Below, 2, 0);
      step(TDockStep::RightOf, 1, 2);
    } else if (layoutCode == 1) {
      step(TDockStep::Below, 1, 0);
      step(TDockStep::RightOf, 2, 0);
    } else if (layoutCode == 2) {
      step(TDockStep::RightOf, 1, 0);
      step(TDockStep::Below, 2, 0);
    } else {
      step(TDockStep::RightOf, 1, 0);
      step(TDockStep::Below, 2, 1);
    }
    if (layoutCode != 3) size(0, -1, cellH);
    size(1, cellW, cellH);
    size(2, cellW, cellH);
    break;
  case 4:
    step(TDockStep::Below, 1, 0);
    step(TDockStep::RightOf, 2, 1);
    step(TDockStep::RightOf, 3, 0);
    size(0, -1, cellH);
    for (int k = 1; k < 4; ++k) size(k, cellW, cellH);
    break;
  default: // five windows or more
    step(TDockStep::RightOf, 1, 0);
    step(TDockStep::Below, 2, 1);
    step(TDockStep::Below, 3, 1);
    step(TDockStep::Below, 4, 0);
    if (n >= 6) step(TDockStep::Below, 5, 0);
    for (int k = 6; k < n; ++k) step(TDockStep::Below, k, 0);
    size(0, -1, cellH);
    for (int k = 1; k < std::min(n, 6); ++k) size(k, cellW, cellH);
    break;
  }
  return plan;
}
