#pragma once
// TImgPanel: a panel drawn from an image list. Counted from ImageIndex the
// list holds the face image (+0), the tint mask (+1: its black pixels take
// the face colour) and the caption marker (+2: its middle row and middle
// column change colour at the caption box's edges). Images narrower or wider
// than the panel are fitted to its width by stretching or cutting the middle.

#include "core/widgets/Panel.h"

#include <QPointer>
#include <QRect>

#include "core/widgets/ImageList.h"

// Fits a picture to a width: a narrower one keeps its left half, moves its
// right half to the right edge and stretches its middle column over the
// gap; a wider one keeps its left part up to width - width / 2 and fills the
// right half with its rightmost columns.
QImage FitImageToWidth(const QImage &image, int width);

// Tints image through mask with colour: where the mask is black the colour
// shows, where it is white the image stays (bitwise colour ^ (mask & (image ^
// colour)) on each channel).
void TintImage(QImage &image, const QImage &mask, const QColor &colour);

class TImgPanel : public TPanel {
  Q_OBJECT
  Q_PROPERTY(TImageList *ImageList READ ImageList WRITE SetImageList)
  Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
  Q_PROPERTY(bool AutoSizeImageList READ AutoSizeImageList WRITE SetAutoSizeImageList)
  Q_PROPERTY(bool Highlight READ Highlight WRITE SetHighlight)
  Q_PROPERTY(QColor HighlightColor READ HighlightColor WRITE SetHighlightColor)

public:
  explicit TImgPanel(QWidget *parent = nullptr);
  // Stops listening to its image list, which may be one of its own children
  // and go with it.
  ~TImgPanel() override;

  TImageList *ImageList() const { return imageList_; }
  void SetImageList(TImageList *value);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int value);
  bool AutoSizeImageList() const { return autoSize_; }
  void SetAutoSizeImageList(bool value);
  bool Highlight() const { return highlight_; }
  void SetHighlight(bool value);
  QColor HighlightColor() const { return highlightColor_; }
  void SetHighlightColor(const QColor &value);

  // With an image list the caption is the panel's own text, drawn in the
  // caption box; without one it is the control's text.
  QString GetCaption() const override;
  void SetCaption(const QString &value) override;

  virtual QColor GetFaceColour() const;
  // The face image fitted to the panel and tinted with the face colour; a
  // null image without an image list.
  virtual void BuildImage(QImage &bitmap);
  virtual void FindCaptionRect();

  QRect CaptionRect() const { return captionRect_; }

protected:
  // The picture at ImageIndex + offset fitted to the panel's width.
  QImage FittedImage(int offset) const;
  void DrawCaption(QPainter &p);
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void ImageListGone();
  void TakeListSize();

  QPointer<TImageList> imageList_;
  int imageIndex_ = 0;
  bool autoSize_ = false;
  bool highlight_ = false;
  QColor highlightColor_ = QColor(255, 255, 0);
  QString caption_;
  QRect captionRect_;
};
