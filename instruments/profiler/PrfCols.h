#pragma once
// TPrfCols: the profiler display's colour set. Its key colours are the
// grid (1), background (2), the four heads' dots (3 to 6) and the two plane
// colours: the marker plane (8) and the overlay plane (16), each copied over
// its band of eight entries so that a plane shows over any head's dot. All
// other entries are black. Schemes live under "Colours\Profiler".
//
// TProfilerColourSetupForm is its editor: eight patches on the shared
// scheme editor.

#include "core/widgets/BasicColours.h"
#include "core/widgets/ColourSetup.h"

#include <functional>
#include <utility>

class TPrfCols : public TBasicColours {
  Q_OBJECT

public:
  explicit TPrfCols(QObject *owner = nullptr);

  void SetDefaultKeys() override;
  void RebuildPalette() override;
  void ShowEditor() override;

  static const std::vector<TKeyColour> &DefaultKeys();

  // Runs the editor modally (the profiler editor unless replaced; tests
  // give their own). Returns the runner it replaces.
  using TEditorRunner = std::function<void(TPrfCols &colours, int scheme)>;
  TEditorRunner SetEditorRunner(TEditorRunner runner) { return std::exchange(editorRunner_, std::move(runner)); }

private:
  TEditorRunner editorRunner_;
};

class TProfilerColourSetupForm : public TBasicColourSetupForm {
  Q_OBJECT

public:
  TProfilerColourSetupForm(QWidget *owner, int scheme, TBasicColours *colours);

  TColourPatch *BackColour;
  TColourPatch *Panel1;
  TColourPatch *Overlay1Colour;
  TColourPatch *Overlay2Colour;
  TColourPatch *panHead0;
  TColourPatch *panHead1;
  TColourPatch *panHead2;
  TColourPatch *panHead3;

protected:
  TColourPatch *FirstPatch() const override { return panHead0; }
};
