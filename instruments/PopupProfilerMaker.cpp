/*
 * Turns a popup kind into the popup window of the matching class, for the kinds of a profiler plot
 * and for those of a profiler node. Both functions ask the plot or node for the position pointer
 * that goes with the kind and hand it, with the data object and the owner widget, to
 * MakeKeptPopup. Callers pass only a kind, so the concrete popup classes stay inside the two
 * switches.
 */
#include "instruments/PopupProfilerMaker.h"

#include "core/widgets/PopupCommon.h"
#include "instruments/PopupProfilerAttitude.h"
#include "instruments/PopupProfilerConfig.h"
#include "instruments/PopupProfilerCursor.h"
#include "instruments/PopupProfilerDisplay.h"
#include "instruments/PopupProfilerHead.h"
#include "instruments/PopupProfilerMarkers.h"
#include "instruments/PopupProfilerMeanAltitude.h"
#include "instruments/PopupProfilerOverlay.h"
#include "instruments/PopupProfilerPipe.h"
#include "instruments/PopupProfilerPosition.h"

QWidget *MakeProfilerPlotPopup(TPrfPlot *plot, TPrfPlotPopup kind, QWidget *owner) {
  // A null plot is turned away before PopupPosRef is called through it, so callers must be ready
  // for a null result.
  if (!plot) return nullptr;
  QPoint *pos = plot->PopupPosRef(kind);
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
  // Reached only when kind matches no case, such as a number cast to the enum. Without a default
  // label, a compiler can warn about an enumerator that is not handled.
  return nullptr;
}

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
  // A new node kind needs its own case above, otherwise it ends here as null.
  return nullptr;
}
