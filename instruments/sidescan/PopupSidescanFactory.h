#pragma once
// The popups of the sidescan and sub-bottom windows: the plot's "Cursor",
// "Display" and "Installation"; the sidescan node's "Sidescan Setup",
// "Position" and "Offsets" (its other popups are the sonar node's); and the
// sidescan window's "App Setup".

#include "instruments/sidescan/SidePlot.h"
#include "sonar/node/SonarPopups.h"

class TbaSidescanForm;

// The plot's popup of kind, made in owner (the plot when none) and not yet
// shown (the plot places and shows it).
QWidget *MakeSidePlotPopup(TSidePlot *plot, TSidePlotPopup kind, QWidget *owner);
inline QWidget *MakeSidePlotPopup(TSidePlot *plot, TSidePlotPopup kind) { return MakeSidePlotPopup(plot, kind, plot); }
// A sidescan node's popup of kind in owner at *pos.
TfrmPopup *MakeSidescanPopup(TSonarPopupKind kind, TConSonar &node, QWidget *owner, QPoint *pos);
// The window's "App Setup" in owner, not yet shown.
QWidget *MakeSidescanAppSetup(QWidget *owner, TbaSidescanForm *form);
