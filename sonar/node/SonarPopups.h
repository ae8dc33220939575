#pragma once
// The popups a sonar head node opens for the operator, and what the node
// asks of them. The popups themselves belong to the windows' work; the node
// only knows their kind, where each was last left, whether the window
// offers it, and the few calls below. The window gives the node a factory
// that makes the popup of a kind (through TfrmPopup::ShowPopup) and the
// control the popups open in.

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"

#include <QPoint>
#include <functional>
#include <string>

class QWidget;
class TfrmPopup;
class TConSonar;
struct TCompassRec;

enum class TSonarPopupKind : int {
  Setup,         // "Setup" (head setup)
  TalmiraSetup,  // multibeam setup (opens where "Setup" was left)
  SBPSetup,      // sub-bottom profiler setup
  Config,        // "Config"
  Frequency,     // "Frequency"
  Compass,       // "Sonar Compass"
  SidescanSetup, // "Sidescan Setup" (sidescan nodes)
  Position,      // "Position" (sidescan nodes)
  Offsets,       // "Offsets" (sidescan nodes)
};
constexpr int kSonarPopupKinds = 9;

// Makes the popup of a kind for the node in owner, placed at *pos (which it
// keeps up to date); null when the program has no popup of that kind.
using TSonarPopupFactory =
    std::function<TfrmPopup *(TSonarPopupKind kind, TConSonar &node, QWidget *owner, QPoint *pos)>;

// What the node calls on a popup; a popup implements the calls it needs
// (the node finds them by dynamic_cast on the popup it opened).
class TSonarPopupView {
public:
  virtual ~TSonarPopupView() = default;
  // Read every control again from the node.
  virtual void ReadNode() {}
  // Refresh the status line after a head-data reply.
  virtual void RefreshStatus() {}
  // Sonar Compass popup: the head's configuration payload (250 bytes) and
  // the calibration file; a raw aux text that gave no value; a compass
  // record of the ship or vehicle compass.
  virtual void SetConfigPayload(ByteSpan payload) { (void)payload; }
  virtual void SetCalibrationFile(const std::string &file) { (void)file; }
  virtual void ShowRawAux(const std::string &text, bool inverted, TDateTime time) {
    (void)text;
    (void)inverted;
    (void)time;
  }
  virtual void ShowCompass(const TCompassRec &rec) { (void)rec; }
};
