#pragma once
// The control under every plotter: owns a palette picture, follows a colour
// set and copies the picture to the screen. Plotters derive from it.

#include "core/widgets/V4Bitmap.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <memory>

class TV4BitmapControl : public QWidget {
  Q_OBJECT

public:
  explicit TV4BitmapControl(QWidget *parent = nullptr);
  ~TV4BitmapControl() override;

  TV4Bitmap &Bitmap() { return *bitmap_; }
  TV4BitmapCanvas &Canvas() { return bitmap_->Canvas(); }

  // The colour set the control follows (not owned). Set it before Loaded;
  // set later it moves the control's listener to the new colour set.
  TPaletteColours *Colours() const { return colours_; }
  void SetColours(TPaletteColours *colours);

  // Called by the creator once the control is set up (the point where a
  // form has finished loading it): builds the palette when the control owns
  // it, marks the control ready and starts following the colour set.
  virtual void Loaded();
  bool Ready() const { return ready_; }

  // The colour set changed: take its entries, change the palette in place,
  // update the picture's colour table and repaint. No pixel is touched.
  virtual void ColoursChanged(TPaletteColours *colours);
  // Builds Palette from LogPal and the colour set (nothing when it exists).
  virtual void CreatePalette();
  // The starting entries: all black, flags 5.
  virtual void InitPalette();

  // Client point -> percent of the client area, centre (0, 0), right and up
  // positive, each axis -50..50.
  QPoint PixelToPercent(QPoint point) const;
  QPointF PixelToPercentF(QPointF point) const;
  QPoint PercentToPixel(QPoint percent) const;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

  // The palette the picture is shown with. A control that shares another
  // control's palette (a zoom view) clears OwnPalette in its constructor,
  // takes the other's Palette and gives it to its bitmap; the palette lives
  // as long as any control holds it.
  std::shared_ptr<TLogPalette> Palette;
  bool OwnPalette = true;
  TLogPalette LogPal{};

private:
  void Listen();
  void StopListening();

  std::unique_ptr<TV4Bitmap> bitmap_;
  TPaletteColours *colours_ = nullptr;
  QPointer<QObject> coloursObject_; // the colour set as a QObject, when it is one
  QMetaObject::Connection coloursGone_;
  bool ready_ = false;
  bool listening_ = false;
  QImage screen_;
};
