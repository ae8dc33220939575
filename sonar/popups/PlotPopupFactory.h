#pragma once
// The maker of a sonar plot's pop-up forms that the window gives the plot
// (TPlotPopups::Factory): each form is made with the plot as the object it
// edits. Kinds the program has no form for yet answer null and stay closed.

#include "sonar/plot/PlotPopups.h"

TfrmPopup *MakePlotPopup(TPlotPopupKind kind, TSonPlot &plot, QWidget *owner, QPoint *pos);
