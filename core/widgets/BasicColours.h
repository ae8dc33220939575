#pragma once
// Colour sets: a 256-entry palette built from a short list of key colours,
// named colour schemes (each a list of key colours) kept in the settings, and
// listeners told after every palette change.
//
// Settings form of a scheme: one binary value per scheme under the set's
// sub-key of the store's path ("Colours\Sonar", "Colours\Profiler"); the value
// name is the scheme name and the data holds the key colours, 4 bytes each
// (palette index, red, green, blue).

#include "core/base/MethodList.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/V4Bitmap.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QMenu;

// A palette entry of the given colour, flags 5.
inline TPaletteEntry MakePaletteEntry(uint8_t red, uint8_t green, uint8_t blue) {
  return TPaletteEntry{red, green, blue, PaletteEntryFlags};
}
// The entry's colour as an RGB colour value: red in the lowest byte.
inline uint32_t PaletteEntryToColor(const TPaletteEntry &e) {
  return uint32_t(e.Red) | (uint32_t(e.Green) << 8) | (uint32_t(e.Blue) << 16);
}

// A key colour: palette index, red, green, blue (also its stored byte order).
struct TKeyColour {
  uint8_t Index = 0;
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  bool operator==(const TKeyColour &) const = default;
};
static_assert(sizeof(TKeyColour) == 4);

class TBasicColours : public TRegistryCtrl, public TPaletteColours {
  Q_OBJECT

public:
  ~TBasicColours() override;

  // The form has finished loading the set: read the scheme names when a
  // path is set.
  virtual void Loaded();

  // TPaletteColours
  const TLogPalette &PaletteEntries() const override { return palette_; }
  // Only with a control and a method; a control is listed once. A destroyed
  // control is dropped.
  void AddListener(QObject *control, TMethodList::Method method) override;
  void RemoveListener(QObject *control) override;
  const TMethodList &Listeners() const { return listeners_; }

  // Calls every listener with the set, in registration order, then OnChanged.
  void Changed();
  TNotifyEvent OnChanged;

  // The palette, which the scheme editor may change in place (then Changed).
  TLogPalette &Palette() { return palette_; }
  const std::vector<TKeyColour> &KeyColours() const { return keys_; }
  void SetKeyColours(std::vector<TKeyColour> keys) { keys_ = std::move(keys); }
  const std::string &SubKey() const { return subKey_; }
  const std::vector<std::string> &SchemeNames() const { return names_; }
  int CurrentScheme() const { return current_; }
  // Index of the name in the scheme list, ignoring case; -1 when absent.
  int IndexOfScheme(const std::string &name) const;

  void ReadSchemeNames();
  void SelectScheme(int n);
  void SaveScheme(int n);
  void SaveCurrentScheme() { SaveScheme(current_); }
  void SaveSchemeAs(const std::string &name);
  void DeleteScheme(int n);
  uint32_t GetColour(int index) const { return PaletteEntryToColor(palette_.at(size_t(index))); }

  // Clears the menu and adds one checkable item per scheme, in list order:
  // caption the name, data (the item's Tag) the scheme index, in one
  // exclusive group, checked for the current scheme; a click calls click
  // with the item as sender. Items belong to the menu.
  void BuildSchemeMenu(QObject *ownerForm, QMenu *parent, const TNotifyEvent &click);
  // Checks the item at the current scheme's position, unchecks the others.
  void CheckSchemeMenu(QMenu *parent);

  // Takes the store's registry, root, path and event-log hook (a scheme
  // that cannot be saved is reported where the store reports), selects
  // scheme n, then rereads the names. A colour set that has read no names
  // yet (a window's, attached as the window opens) reads them first, so
  // that the scheme the window kept is the one it shows.
  void AttachRegistry(TRegistryCtrl *store, int n);

  virtual void RebuildPalette() = 0;
  virtual void SetDefaultKeys() = 0;
  virtual void ShowEditor() = 0;

protected:
  // The descendant's constructor calls SetDefaultKeys and RebuildPalette
  // once the set is whole.
  TBasicColours(QObject *owner, std::string subKey);

  TLogPalette palette_{};
  std::vector<TKeyColour> keys_;

private:
  bool PathSet() const { return !RegPath().empty(); }
  bool ValidIndex(int n) const { return n >= 0 && n < int(names_.size()); }
  // The binary data of the named scheme; false when it is missing or not binary.
  bool ReadSchemeData(const std::string &name, std::string &data);

  TMethodList listeners_;
  std::unordered_map<QObject *, QMetaObject::Connection> listenerGone_;
  std::vector<std::string> names_;
  std::string subKey_;
  int current_ = 0;
};

// The sonar colour set: sonar, sidescan and navigation windows, and the
// colour bars beside their plots.
//
// Palette layout: 0 Overlay2, 1 Ring, 2 Average, 3 Peak, 4 Bear Mark,
// 5 Background, 6..126 the signal ramp (anchors every 8 from 6, and 126),
// 127 Detect, 128 Overlay, 129..255 copies of 128.
class TSonCols : public TBasicColours {
  Q_OBJECT

public:
  explicit TSonCols(QObject *owner = nullptr);

  void SetDefaultKeys() override;
  void RebuildPalette() override;
  void ShowEditor() override;

  bool EightColourMode() const { return eightColour_; }
  void SetEightColourMode(bool on);
  // Entries 8..127 as eight brightness bands of eight colours, each colour
  // twice; entries 0..7 and 128..255 are left alone.
  void BuildEightColourPalette();

  bool EditorOpen() const { return editorOpen_; }
  // Runs the sonar scheme editor modally on the set with the current scheme
  // index: the sonar colour editor (core/widgets/ColourSetup.h) unless the
  // set's owner gives another; an empty runner opens nothing. Returns the
  // runner it replaces.
  using TEditorRunner = std::function<void(TSonCols &colours, int scheme)>;
  TEditorRunner SetEditorRunner(TEditorRunner runner) { return std::exchange(editorRunner_, std::move(runner)); }

  static const std::vector<TKeyColour> &DefaultKeys();

private:
  TEditorRunner editorRunner_;
  bool editorOpen_ = false;
  bool eightColour_ = false;
};
