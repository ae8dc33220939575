#pragma once
// The world file's reader: sections of "key=value" lines, section and key
// names compared without regard to letter case, the first of a repeated
// key holding, a missing key reading as its default, and every value cut to
// its first 2047 characters. Reading and looking up take time in proportion
// to the file, whatever the number of keys in a section.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TWorldIni {
public:
  static constexpr size_t kMaxValue = 2047;

  // False when the file cannot be read (the reader is then empty).
  bool Load(const std::string &fileName);
  void LoadText(std::string_view text);

  const std::string &FileName() const { return fileName_; }
  bool HasSection(std::string_view section) const { return Find(section) != nullptr; }
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // The section's key names in file order.
  std::vector<std::string> KeyNames(std::string_view section) const;

private:
  struct Entry {
    std::string Key, Value;
  };
  struct Section {
    std::string Name;
    std::vector<Entry> Entries;                  // file order
    std::unordered_map<std::string, size_t> Index; // lower-case key -> entry
  };
  const Section *Find(std::string_view section) const;

  std::string fileName_;
  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> sectionIndex_; // lower-case name -> section
};
