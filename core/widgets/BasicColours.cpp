/*
 * Keeps a colour set as a short list of key colours and expands it into the 256-entry palette.
 * Selecting a scheme reads its keys from the settings into keys_, RebuildPalette turns keys_ into
 * palette_, and Changed then tells the listeners; saving runs the other way, from the palette back
 * into the keys and on to the store. Selecting, saving and deleting need a settings path, so
 * AttachRegistry sets that before it touches a scheme. TSonCols supplies the sonar defaults, an
 * interpolated signal ramp and an eight-colour mode that overwrites palette entries but leaves
 * keys_ alone.
 */
#include "core/widgets/BasicColours.h"

#include "core/widgets/ColourSetup.h"

#include <QActionGroup>
#include <QMenu>
#include <QString>
#include <algorithm>
#include <utility>

TBasicColours::TBasicColours(QObject *owner, std::string subKey) : TRegistryCtrl(owner), subKey_(std::move(subKey)) {
  palette_.fill(MakePaletteEntry(0, 0, 0));
}

TBasicColours::~TBasicColours() {
  BeginDestroy();
  // The lambdas behind these connections use listeners_ and listenerGone_, which are gone before
  // the QObject base would drop the connections itself.
  for (auto &[control, connection] : listenerGone_) QObject::disconnect(connection);
}

void TBasicColours::Loaded() {
  if (PathSet()) ReadSchemeNames();
}

void TBasicColours::AddListener(QObject *control, TMethodList::Method method) {
  if (!control || !method) return;
  // Going on after a refused Add would make a second connection, and its handle would replace the
  // one RemoveListener has to cut.
  if (listeners_.Add(control, std::move(method)) < 0) return;
  // A destroyed control must not be called again.
  listenerGone_[control] = connect(control, &QObject::destroyed, this, [this, control] { RemoveListener(control); });
}

void TBasicColours::RemoveListener(QObject *control) {
  listeners_.RemoveOwner(control);
  auto it = listenerGone_.find(control);
  if (it == listenerGone_.end()) return;
  QObject::disconnect(it->second);
  listenerGone_.erase(it);
}

void TBasicColours::Changed() {
  listeners_.CallAll(this);
  if (OnChanged) OnChanged(this);
}

int TBasicColours::IndexOfScheme(const std::string &name) const {
  const QString wanted = QString::fromStdString(name);
  for (size_t i = 0; i < names_.size(); ++i)
    if (QString::fromStdString(names_[i]).compare(wanted, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

void TBasicColours::ReadSchemeNames() {
  names_.clear();
  GetValueNames(subKey_, names_);
  // With nothing stored, the colours the set holds now become the scheme "Default", so the list
  // has at least one name afterwards.
  if (names_.empty()) {
    names_.push_back("Default");
    SaveScheme(0);
  }
}

// An empty binary value passes as a scheme without keys, because size and read are then both 0.
bool TBasicColours::ReadSchemeData(const std::string &name, std::string &data) {
  if (!ValueExists(subKey_, name)) return false;
  const size_t size = GetDataSize(subKey_, name);
  data.assign(size, '\0');
  const size_t read = ReadBinary(subKey_, name, data.data(), data.size());
  // A string or integer value under the scheme's name is not a scheme.
  if (read == 0 && size != 0) return false;
  data.resize(std::min(read, size));
  return true;
}

// current_ moves only after the data has been read, so a failed read leaves the old scheme, its
// colours and the listeners untouched.
void TBasicColours::SelectScheme(int n) {
  if (!ValidIndex(n) || !PathSet()) return;
  std::string data;
  if (!ReadSchemeData(names_[size_t(n)], data)) return;
  current_ = n;
  // Four bytes make one key and a remainder is dropped: 10 bytes give 2 keys.
  std::vector<TKeyColour> keys(data.size() / 4);
  for (size_t i = 0; i < keys.size(); ++i)
    keys[i] =
        TKeyColour{uint8_t(data[4 * i]), uint8_t(data[4 * i + 1]), uint8_t(data[4 * i + 2]), uint8_t(data[4 * i + 3])};
  keys_ = std::move(keys);
  RebuildPalette();
  Changed();
}

void TBasicColours::SaveScheme(int n) {
  if (!ValidIndex(n) || !PathSet()) return;
  std::string data;
  data.reserve(keys_.size() * 4);
  // Edits made in place in the palette are what gets saved.
  for (auto &k : keys_) {
    // Only entries that have a key are read back; an edit to any other entry is not stored.
    const TPaletteEntry &e = palette_[k.Index];
    k.Red = e.Red;
    k.Green = e.Green;
    k.Blue = e.Blue;
    data.push_back(char(k.Index));
    data.push_back(char(k.Red));
    data.push_back(char(k.Green));
    data.push_back(char(k.Blue));
  }
  WriteBinary(subKey_, names_[size_t(n)], data.data(), data.size());
}

void TBasicColours::SaveSchemeAs(const std::string &name) {
  // A name that differs only in case overwrites the listed scheme under its listed spelling. A new
  // name goes to the end of the list, and current_ stays as it was.
  int n = IndexOfScheme(name);
  if (n < 0) {
    names_.push_back(name);
    n = int(names_.size()) - 1;
  }
  SaveScheme(n);
}

void TBasicColours::DeleteScheme(int n) {
  if (!ValidIndex(n) || !PathSet()) return;
  // A copy, because the erase below destroys the list's own string before DeleteValue needs the
  // name.
  const std::string name = names_[size_t(n)];
  if (!ValueExists(subKey_, name)) return;
  names_.erase(names_.begin() + n);
  DeleteValue(subKey_, name);
}

void TBasicColours::BuildSchemeMenu(QObject *ownerForm, QMenu *parent, const TNotifyEvent &click) {
  Q_UNUSED(ownerForm);
  if (!parent) return;
  parent->clear();
  // clear() removes actions only; the group of an earlier build is a child object of the menu and
  // would pile up with each rebuild.
  for (QActionGroup *g : parent->findChildren<QActionGroup *>(QString(), Qt::FindDirectChildrenOnly)) delete g;
  auto *group = new QActionGroup(parent);
  group->setExclusive(true);
  group->setProperty("GroupIndex", 1);
  for (size_t i = 0; i < names_.size(); ++i) {
    auto *item = new QAction(QString::fromStdString(names_[i]), parent);
    item->setCheckable(true);
    item->setData(int(i));
    item->setProperty("GroupIndex", 1);
    item->setChecked(int(i) == current_);
    group->addAction(item);
    // The item is also the context object, so the connection ends with it.
    if (click) QObject::connect(item, &QAction::triggered, item, [item, click] { click(item); });
    parent->addAction(item);
  }
}

// Matches by position alone, so the menu must start with the scheme items in list order, as
// BuildSchemeMenu leaves them.
void TBasicColours::CheckSchemeMenu(QMenu *parent) {
  if (!parent) return;
  const auto items = parent->actions();
  for (int i = 0; i < items.size(); ++i) items[i]->setChecked(i == current_);
}

void TBasicColours::AttachRegistry(TRegistryCtrl *store, int n) {
  if (!store) return;
  SetRegistry(store->Registry());
  SetRegPath(store->RegPath());
  SetRegRoot(store->RegRoot());
  SetOnEventLog(store->OnEventLog());
  // Root and path must be in place by now, since both the names and the scheme data are looked up
  // through them.
  if (names_.empty()) ReadSchemeNames();
  SelectScheme(n);
  ReadSchemeNames();
}

// ---------------------------------------------------------------------------

TSonCols::TSonCols(QObject *owner) : TBasicColours(owner, "Colours\\Sonar"), editorRunner_(RunSonarColourSetup) {
  // Called here and not in the base constructor, where these virtual calls could not reach the
  // overrides of this class.
  SetDefaultKeys();
  RebuildPalette();
}

const std::vector<TKeyColour> &TSonCols::DefaultKeys() {
  static const std::vector<TKeyColour> keys = [] {
    std::vector<TKeyColour> k;
    for (int i = 0; i < 15; ++i) {
      // Grey levels in 15 even steps: 0 at index 6, 17 at 14, up to 238 at 118. White at 126 is
      // added separately and ends the ramp.
      const auto level = uint8_t(i * 256 / 15);
      k.push_back({uint8_t(6 + 8 * i), level, level, level});
    }
    k.push_back({0, 0, 0, 0});
    k.push_back({126, 255, 255, 255});
    k.push_back({5, 0, 0, 64});
    k.push_back({1, 0, 128, 128});
    k.push_back({4, 255, 255, 0});
    k.push_back({2, 255, 255, 0});
    k.push_back({3, 255, 255, 0});
    k.push_back({128, 255, 0, 0});
    k.push_back({127, 255, 0, 255});
    return k;
  }();
  return keys;
}

void TSonCols::SetDefaultKeys() { keys_ = DefaultKeys(); }

// Works in layers whose order matters: built-in colours first, then the keys over them, then the
// ramp between anchors, and last the copies of entry 128. With few or no keys the built-in colours
// show through.
void TSonCols::RebuildPalette() {
  palette_.fill(MakePaletteEntry(0, 0, 0));
  for (int i = 6; i <= 126; ++i) {
    const auto level = uint8_t((i - 6) * 2);
    palette_[size_t(i)] = MakePaletteEntry(level, level, level);
  }
  for (int i = 128; i < 256; ++i) palette_[size_t(i)] = MakePaletteEntry(255, 0, 0);
  palette_[5] = MakePaletteEntry(0, 0, 64);
  palette_[1] = MakePaletteEntry(0, 128, 128);
  palette_[2] = MakePaletteEntry(255, 255, 0);
  palette_[4] = MakePaletteEntry(255, 255, 0);
  palette_[3] = MakePaletteEntry(255, 0, 0);

  for (const auto &k : keys_) palette_[k.Index] = MakePaletteEntry(k.Red, k.Green, k.Blue);

  // The difference is taken in int so that a channel may also fall towards the next anchor. From 0
  // to 17, step 4 gives 17 * 4 / 8 = 8 after truncation.
  auto step = [](uint8_t from, uint8_t to, int i) { return uint8_t(from + ((int(to) - int(from)) * i) / 8); };
  // Fills the seven entries between neighbouring anchors, for example 7..13 between 6 and 14. A
  // key lying between two anchors is overwritten here.
  for (int a = 6; a <= 118; a += 8) {
    const int b = std::min(a + 8, 126);
    const int last = b == a + 8 ? 7 : b - a - 1;
    const TPaletteEntry ca = palette_[size_t(a)];
    const TPaletteEntry cb = palette_[size_t(b)];
    for (int i = 1; i <= last; ++i)
      palette_[size_t(a + i)] =
          MakePaletteEntry(step(ca.Red, cb.Red, i), step(ca.Green, cb.Green, i), step(ca.Blue, cb.Blue, i));
  }

  // This comes after the keys, so a key with an index above 128 has no effect.
  for (int i = 129; i < 256; ++i) palette_[size_t(i)] = palette_[128];
}

void TSonCols::BuildEightColourPalette() {
  static constexpr uint8_t base[8][3] = {{255, 64, 64},   {255, 96, 64},  {255, 128, 32}, {255, 255, 192},
                                         {192, 255, 255}, {128, 255, 32}, {96, 255, 64},  {64, 255, 64}};
  for (int l = 0; l < 8; ++l)
    for (int c = 0; c < 8; ++c) {
      // Each colour takes two neighbouring entries. Band 4, colour 2 gives p = (32 + 2) * 2 = 68,
      // and entries 68 and 69 become 255 * 4 / 8 = 127, 64 and 16. Band 0 is black, and the last
      // pair is 126 and 127.
      const int p = (8 * l + c) * 2;
      if (p <= 6) continue; // the key colours and the start of the ramp stay
      for (int e = p; e <= p + 1; ++e) {
        palette_[size_t(e)].Red = uint8_t(base[c][0] * l / 8);
        palette_[size_t(e)].Green = uint8_t(base[c][1] * l / 8);
        palette_[size_t(e)].Blue = uint8_t(base[c][2] * l / 8);
      }
    }
}

// Switching off rebuilds from keys_, so palette edits that were not carried into the keys are
// lost.
void TSonCols::SetEightColourMode(bool on) {
  if (on == eightColour_) return;
  eightColour_ = on;
  if (on)
    BuildEightColourPalette();
  else
    RebuildPalette();
  Changed();
}

void TSonCols::ShowEditor() {
  if (editorOpen_) return;
  editorOpen_ = true;
  // Clears the flag on every way out, an exception from the runner included. The flag keeps a
  // second call made while the editor runs from opening another.
  struct Guard {
    bool &open;
    ~Guard() { open = false; }
  } guard{editorOpen_};
  if (editorRunner_) editorRunner_(*this, CurrentScheme());
}
