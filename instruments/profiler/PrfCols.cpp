/*
 * Keeps a short list of key colours and spreads it into the palette that profiler pictures use.
 * The constructor loads the default keys and then builds the palette; RebuildPalette reads keys_,
 * so it has to run again after the keys change. ShowEditor passes the set and its current scheme
 * to a replaceable runner, which by default opens a modal form with one patch for each key index.
 */
#include "instruments/profiler/PrfCols.h"

#include <QApplication>
#include <QLabel>

namespace {

void RunProfilerColourSetup(TPrfCols &colours, int scheme) {
  TProfilerColourSetupForm form(QApplication::activeWindow(), scheme, &colours);
  form.exec();
}

} // namespace

TPrfCols::TPrfCols(QObject *owner) : TBasicColours(owner, "Colours\\Profiler"), editorRunner_(RunProfilerColourSetup) {
  SetDefaultKeys();
  RebuildPalette();
}

const std::vector<TKeyColour> &TPrfCols::DefaultKeys() {
  static const std::vector<TKeyColour> keys = {{1, 0, 128, 128}, {2, 0, 0, 64},  {8, 255, 0, 0}, {16, 255, 0, 0},
                                               {3, 255, 0, 0},   {4, 0, 255, 0}, {5, 0, 0, 255}, {6, 255, 0, 255}};
  return keys;
}

void TPrfCols::SetDefaultKeys() { keys_ = DefaultKeys(); }

void TPrfCols::RebuildPalette() {
  // Black goes in first so that an entry without a key stays black. The bands come last because
  // they copy entries 8 and 16, which the keys have just set: entry 11, for example, takes the
  // colour of 8.
  palette_.fill(MakePaletteEntry(0, 0, 0));
  for (const TKeyColour &k : keys_) palette_[k.Index] = MakePaletteEntry(k.Red, k.Green, k.Blue);
  for (size_t i = 9; i <= 15; ++i) palette_[i] = palette_[8];
  for (size_t i = 17; i <= 23; ++i) palette_[i] = palette_[16];
}

void TPrfCols::ShowEditor() {
  // The runner may be empty, since SetEditorRunner takes any function; calling an empty
  // std::function would throw.
  if (editorRunner_) editorRunner_(*this, CurrentScheme());
}

TProfilerColourSetupForm::TProfilerColourSetupForm(QWidget *owner, int scheme, TBasicColours *colours)
    : TBasicColourSetupForm(owner, scheme, colours) {
  setWindowTitle(QStringLiteral("Profiler Colour Setup"));
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  struct Named {
    TColourPatch **field;
    const char *name;
    int index;
    const char *label;
  };
  const Named named[] = {
      {&BackColour, "BackColour", 2, "Background"},
      {&Panel1, "Panel1", 1, "Grid"},
      {&Overlay1Colour, "Overlay1Colour", 8, "Overlay"},
      {&Overlay2Colour, "Overlay2Colour", 16, "Overlay2"},
      {&panHead0, "panHead0", 3, "Head 0"},
      {&panHead1, "panHead1", 4, "Head 1"},
      {&panHead2, "panHead2", 5, "Head 2"},
      {&panHead3, "panHead3", 6, "Head 3"},
  };
  int bottom = 0;
  for (size_t j = 0; j < std::size(named); ++j) {
    const int top = 8 + int(j) * 26;
    *named[j].field = AddPatch(QString::fromLatin1(named[j].name), named[j].index, QRect(8, top, 30, 20));
    auto *label = new QLabel(QString::fromLatin1(named[j].label), this);
    label->setGeometry(46, top, ControlsLeft - 54, 20);
    bottom = top + 20;
  }
  // The last of the eight rows ends at 8 + 7 * 26 + 20 = 210, so the minimum height of 343 wins
  // over 218.
  setFixedSize(ControlsLeft + 206, std::max(bottom + 8, 343));
  RecolourPatches();
}
