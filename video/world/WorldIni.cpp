/*
 * Parses the world file into sections whose entries keep file order, each list paired with a hash
 * index from lower-case name to position. Load reads the whole file and passes it to LoadText;
 * ReadString and KeyNames then look sections up through Find. The indexes hold positions, not
 * pointers, so they stay valid while the vectors grow.
 */
#include "video/world/WorldIni.h"

#include "core/base/Text.h"

#include <fstream>
#include <sstream>

bool TWorldIni::Load(const std::string &fileName) {
  fileName_ = fileName;
  sections_.clear();
  sectionIndex_.clear();
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  LoadText(all);
  return true;
}

void TWorldIni::LoadText(std::string_view text) {
  sections_.clear();
  sectionIndex_.clear();
  // No section yet: key lines before the first header are dropped.
  size_t current = std::string::npos;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Without a closing bracket the rest of the line is the name; text after the bracket is
      // ignored.
      const size_t close = line.find(']');
      std::string name =
          Trim(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // A repeated section adds to the first of that name.
      const auto [it, added] = sectionIndex_.try_emplace(LowerCase(name), sections_.size());
      if (added) sections_.push_back(Section{std::move(name), {}, {}});
      current = it->second;
      continue;
    }
    // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c".
    const size_t eq = line.find('=');
    if (current == std::string::npos || eq == std::string::npos) continue;
    Entry e{Trim(std::string_view(line).substr(0, eq)), Trim(std::string_view(line).substr(eq + 1))};
    if (e.Key.empty()) continue;
    Section &s = sections_[current];
    // The index records the position the push_back below will fill, so nothing may skip that push
    // once the key is added.
    if (!s.Index.try_emplace(LowerCase(e.Key), s.Entries.size()).second) continue; // the first one holds
    if (e.Value.size() > kMaxValue) e.Value.resize(kMaxValue);
    s.Entries.push_back(std::move(e));
  }
}

// The pointer lasts until the next Load or LoadText.
const TWorldIni::Section *TWorldIni::Find(std::string_view section) const {
  const auto it = sectionIndex_.find(LowerCase(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

// A key present with an empty value returns that, not def.
std::string TWorldIni::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  if (const Section *s = Find(section)) {
    const auto it = s->Index.find(LowerCase(key));
    if (it != s->Index.end()) return s->Entries[it->second].Value;
  }
  return std::string(def);
}

std::vector<std::string> TWorldIni::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  if (const Section *s = Find(section)) {
    names.reserve(s->Entries.size());
    for (const Entry &e : s->Entries) names.push_back(e.Key);
  }
  return names;
}
