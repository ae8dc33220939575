#pragma once
// The pop-up forms of a sonar plot: which there are, the settings values
// that keep each one's place, menu offer and visibility, and the holder
// that shows, hides and toggles them. The forms themselves come from the
// window's maker (TPlotPopupFactory); a kind the program has no form for
// stays closed.
//
// The plot's "Display" pop-up and the acoustic zoom window's "Display"
// pop-up share one place: a plot holds at most one of the two, and both
// visible values report that one form.

#include "core/settings/RegistryCtrl.h"
#include "core/widgets/Popup.h"

#include <QPoint>
#include <QPointer>
#include <array>
#include <functional>
#include <string>

class QWidget;
class TSonPlot;

enum class TPlotPopupKind : int {
  AcoZoom,        // "Acoustic Zoom"
  Zoom,           // "Zoom Setup"
  Cursor,         // "Cursor"
  MarkersAB,      // "Markers A-B"
  MarkersCD,      // "Markers C-D"
  MarkersEF,      // "Markers E-F"
  MarkersGH,      // "Markers G-H"
  Ship,           // "Ship"
  ShipSetup,      // "Ship Setup"
  Position,       // "Position"
  Display,        // "Display"
  Overlay,        // "Overlay"
  AcoZoomDisplay, // "Display" of the acoustic zoom window
  Velocity,       // "Velocity Of Sound"
  Installation,   // "Installation"
  SonarBell,      // "SonarBell"
  TargetSector,   // "Target Sector"
};
constexpr int kPlotPopupKinds = 17;

struct TPlotPopupInfo {
  const char *Caption;
  const char *PosValue;
  const char *EnableValue;
  const char *VisibleValue;
  bool EnableDefault;
};
// In the order the visibility values are read and the forms shown.
const TPlotPopupInfo &PlotPopupInfo(TPlotPopupKind kind);

// Makes the form of a kind for the plot in owner, placed at *pos (which the
// form keeps up to date); null when the program has no form of that kind.
using TPlotPopupFactory = std::function<TfrmPopup *(TPlotPopupKind kind, TSonPlot &plot, QWidget *owner, QPoint *pos)>;

class TPlotPopups {
public:
  explicit TPlotPopups(TSonPlot &plot) : plot_(plot) {}
  TPlotPopups(const TPlotPopups &) = delete;
  TPlotPopups &operator=(const TPlotPopups &) = delete;
  ~TPlotPopups();
  // Frees every open form (the plot does so first as it goes: the forms
  // read it while they close).
  void FreeAll();

  // Show(true) creates the form when there is none (the plot as its owner
  // and the control it works on, at its stored place) and shows it;
  // Show(false) releases one.
  void Show(TPlotPopupKind kind, bool show);
  bool Visible(TPlotPopupKind kind) const;
  void Toggle(TPlotPopupKind kind) { Show(kind, !Visible(kind)); }
  TfrmPopup *Form(TPlotPopupKind kind) const;

  // The places, menu offers and visibility in the settings.
  void ReadSettings(TRegistryCtrl &reg, const std::string &section);
  void WriteSettings(TRegistryCtrl &reg, const std::string &section);
  // Shows every pop-up whose visible value is true, in the table's order.
  void ReadVisibility(TRegistryCtrl &reg, const std::string &section);

  TPlotPopupFactory Factory;
  // The control the acoustic zoom window's own "Display" pop-up works on.
  QPointer<QWidget> AcoZoomParent;
  std::array<QPoint, kPlotPopupKinds> Pos{};
  std::array<bool, kPlotPopupKinds> Enable{};
  // "ZoomEnable": the window offers the digital zoom.
  bool ZoomEnable = true;
  // Bounds of the acoustic zoom window ("AcoZoomFormPosn").
  TRect AcoZoomBounds{0, 0, 10, 10};

private:
  // Display and its acoustic-zoom twin hold one form between them.
  static int SlotOf(TPlotPopupKind kind) {
    return kind == TPlotPopupKind::AcoZoomDisplay ? int(TPlotPopupKind::Display) : int(kind);
  }
  TSonPlot &plot_;
  std::array<QPointer<TfrmPopup>, kPlotPopupKinds> forms_;
};
