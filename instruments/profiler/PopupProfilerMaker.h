#pragma once
// The makers of the profiler window's popups: the plot's eleven and the
// head pair node's five, each made with the plot or node as the object it
// edits, at the place its owner keeps for it. A kind without a form
// answers null and stays closed.

#include "instruments/profiler/ConProfiler.h"
#include "instruments/profiler/PrfPlot.h"

QWidget *MakeProfilerPlotPopup(TPrfPlot *plot, TPrfPlotPopup kind, QWidget *owner);
QWidget *MakeProfilerNodePopup(TConProfiler *node, TPrfNodePopup kind, QWidget *owner);
