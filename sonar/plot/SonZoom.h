#pragma once
// TSonZoom: the digital zoom of a sonar plot. A small window placed over
// its owner plot that paints the owner's stored lines (it has no store of
// its own) with a larger radius and its own centre, so that the area
// around a chosen point shows magnified. The owner places and sizes it
// (SonPlotZoom.cpp); mouse events over it reach the owner as if they had
// happened there.

#include "sonar/plot/BasicSonPlot.h"

class TSonPlot;

class TSonZoom : public TBasicSonPlot {
  Q_OBJECT

public:
  explicit TSonZoom(TSonPlot *owner);
  ~TSonZoom() override;

  TSonPlot *Owner() const { return owner_; }

  // Shares the owner's palette and colour set.
  void Loaded() override;
  void ColoursChanged(TPaletteColours *colours) override;
  // Draws the owner's lines; while loaded and visible it first takes the
  // owner's display settings, which show at its next rebuild.
  void Rebuild(bool full) override;
  TLineStore &GetLines() override;

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  // Passes a mouse event to the owner at the owner's coordinates.
  void ToOwner(QMouseEvent *event);
  void CopyOwnerSettings();

  TSonPlot *owner_;
  bool copying_ = false;
};
