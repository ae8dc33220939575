#pragma once
// TLogicalPanel: a plain panel carrying a world ("logical") frame over its
// client area, so that its owner plots points and hears the mouse in world
// coordinates. With top above bottom the vertical axis grows upwards. Its
// picture is kept (a point stays until the owner fills or scrolls it away).
// TLogicalCanvas draws on the panel's picture in world coordinates.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

class TLogicalPanel;

class TLogicalCanvas {
public:
  explicit TLogicalCanvas(TLogicalPanel *panel) : panel_(panel) {}
  // Sets the pixel at (x, y); the vertical value comes first.
  void Plot(const QColor &colour, double y, double x);

private:
  TLogicalPanel *panel_;
};

using TLogicalPanelMouseUpDownEvent =
    std::function<void(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, double X, double Y)>;
using TLogicalPanelMouseMoveEvent =
    std::function<void(QObject *Sender, Qt::KeyboardModifiers Shift, double X, double Y)>;

class TLogicalPanel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double LogicalLeft READ LogicalLeft WRITE SetLogicalLeft)
  Q_PROPERTY(double LogicalRight READ LogicalRight WRITE SetLogicalRight)
  Q_PROPERTY(double LogicalTop READ LogicalTop WRITE SetLogicalTop)
  Q_PROPERTY(double LogicalBottom READ LogicalBottom WRITE SetLogicalBottom)
  Q_PROPERTY(double LogicalWidth READ LogicalWidth WRITE SetLogicalWidth)
  Q_PROPERTY(double LogicalHeight READ LogicalHeight WRITE SetLogicalHeight)

public:
  explicit TLogicalPanel(QWidget *parent = nullptr);
  ~TLogicalPanel() override;

  double LogicalLeft() const { return left_; }
  double LogicalRight() const { return right_; }
  double LogicalTop() const { return top_; }
  double LogicalBottom() const { return bottom_; }
  double LogicalWidth() const { return width_; }
  double LogicalHeight() const { return height_; }
  void SetLogicalLeft(double v);
  void SetLogicalRight(double v);
  void SetLogicalTop(double v);
  void SetLogicalBottom(double v);
  void SetLogicalWidth(double v);
  void SetLogicalHeight(double v);
  double ScaleX() const { return scaleX_; }
  double ScaleY() const { return scaleY_; }

  int LogicalToPixelX(double x) const;
  int LogicalToPixelY(double y) const;
  double PixelToLogicalX(int px) const { return px / scaleX_ + left_; }
  double PixelToLogicalY(int py) const { return py / scaleY_ + top_; }

  TLogicalCanvas &Canvas() { return *canvas_; }
  const QImage &Picture() const;
  QColor Colour() const { return colour_; }
  void SetColour(const QColor &c) { colour_ = c; }
  // Fills the picture with the panel's colour.
  void Fill();
  void SetPixel(int px, int py, const QColor &colour);
  // Copies the picture onto itself moved by (dx, dy), its right and bottom
  // edges kept: (1, 0) moves it one pixel to the right.
  void Scroll(int dx, int dy);

  TLogicalPanelMouseUpDownEvent OnLogicalMouseDown;
  TLogicalPanelMouseUpDownEvent OnLogicalMouseUp;
  TLogicalPanelMouseMoveEvent OnLogicalMouseMove;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;

private:
  void UpdateScales();
  // The picture follows the panel's size, also before the panel shows.
  void EnsurePicture() const;

  double left_ = -1, right_ = 1, top_ = 1, bottom_ = -1, width_ = 2, height_ = 2;
  double scaleX_ = 1, scaleY_ = 1;
  QColor colour_ = Qt::white;
  mutable QImage picture_;
  std::unique_ptr<TLogicalCanvas> canvas_;
};
