/*
 * Turns a popup kind into the matching form, with one function for the plot's kinds and one for
 * the node's. Each looks up where the plot or node keeps the position for that kind, then hands
 * object, owner and position to MakeKeptPopup, whose template argument picks the form class. A new
 * kind needs its case here, or it ends at the null return.
 */
#include "instruments/profiler/PopupProfilerMaker.h"

#include "core/widgets/PopupCommon.h"
#include "instruments/profiler/PopupProfilerAttitude.h"
#include "instruments/profiler/PopupProfilerConfig.h"
#include "instruments/profiler/PopupProfilerCursor.h"
#include "instruments/profiler/PopupProfilerDisplay.h"
#include "instruments/profiler/PopupProfilerHead.h"
#include "instruments/profiler/PopupProfilerMarkers.h"
#include "instruments/profiler/PopupProfilerMeanAltitude.h"
#include "instruments/profiler/PopupProfilerOverlay.h"
#include "instruments/profiler/PopupProfilerPipe.h"
#include "instruments/profiler/PopupProfilerPosition.h"

QWidget *MakeProfilerPlotPopup(TPrfPlot *plot, TPrfPlotPopup kind, QWidget *owner) {
  if (!plot) return nullptr;
  // A pointer to the plot's own record for this kind, not a copy, so a place written through it
  // stays with the plot after the form has gone.
  QPoint *pos = plot->PopupPosRef(kind);
  // There is no default label, which lets a compiler that checks enumeration switches warn about a
  // kind without a case.
  switch (kind) {
  case TPrfPlotPopup::Cursor:
    return MakeKeptPopup<TfrmPopupProfilerCursor>(plot, owner, pos);
  case TPrfPlotPopup::Position:
    return MakeKeptPopup<TfrmPopupProfilerPosition>(plot, owner, pos);
  case TPrfPlotPopup::Marker:
    return MakeKeptPopup<TfrmPopupProfilerMarkers>(plot, owner, pos);
  case TPrfPlotPopup::Zoom:
    return MakeKeptPopup<TfrmPopupProfilerZoom>(plot, owner, pos);
  case TPrfPlotPopup::Display:
    return MakeKeptPopup<TfrmPopupProfilerDisplay>(plot, owner, pos);
  case TPrfPlotPopup::RollSetup:
    return MakeKeptPopup<TfrmPopupProfilerRollSetup>(plot, owner, pos);
  case TPrfPlotPopup::Pipetracker:
    return MakeKeptPopup<TfrmPopupProfilerPipetracker>(plot, owner, pos);
  case TPrfPlotPopup::PipeSetup:
    return MakeKeptPopup<TfrmPopupProfilerPipetrackerSetup>(plot, owner, pos);
  case TPrfPlotPopup::Overlay:
    return MakeKeptPopup<TfrmPopupProfilerOverlay>(plot, owner, pos);
  case TPrfPlotPopup::MeanAltitude:
    return MakeKeptPopup<TfrmPopupProfilerMeanAltitude>(plot, owner, pos);
  case TPrfPlotPopup::GateAlarm:
    return MakeKeptPopup<TfrmPopupProfilerGateAlarm>(plot, owner, pos);
  }
  return nullptr;
}

// Works as the plot's maker does, with the node supplying the object to edit and the stored
// position. The null test comes first because PopupPosRef is called on the node.
QWidget *MakeProfilerNodePopup(TConProfiler *node, TPrfNodePopup kind, QWidget *owner) {
  if (!node) return nullptr;
  QPoint *pos = node->PopupPosRef(kind);
  switch (kind) {
  case TPrfNodePopup::Setup:
    return MakeKeptPopup<TfrmPopupProfilerSetup>(node, owner, pos);
  case TPrfNodePopup::Agc:
    return MakeKeptPopup<TfrmPopupProfilerAgc>(node, owner, pos);
  case TPrfNodePopup::Config:
    return MakeKeptPopup<TfrmPopupProfilerConfig>(node, owner, pos);
  case TPrfNodePopup::RollCorrect:
    return MakeKeptPopup<TfrmPopupProfilerRollCorrect>(node, owner, pos);
  case TPrfNodePopup::Attitude:
    return MakeKeptPopup<TfrmPopupProfilerAttitude>(node, owner, pos);
  }
  return nullptr;
}
