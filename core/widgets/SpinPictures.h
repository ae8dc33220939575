#pragma once
// TSpinPictures: the program's own pictures of a spin panel, drawn in code
// in the image-list order TSpinImgPanel reads: the face (+0: a raised panel
// with a left and a right arrow button either side of a sunken caption
// box), the tint mask (+1: black wherever the face shows the face colour),
// the caption marker (+2: white, the caption box black), and the pressed
// masks of the left (+3) and right (+4) buttons (black over the button's
// face, its arrow left white so it stays in view while the button is
// tinted).
//
// A panel given pictures of its own keeps them as high as itself: they are
// drawn again whenever its height changes (fitting to the width is the
// image panel's own work, which keeps both buttons at the ends and widens
// the caption box).

#include "core/widgets/ImageList.h"

class TSpinImgPanel;

class TSpinPictures : public TImageList {
  Q_OBJECT

public:
  // The width the pictures are drawn at; panels of other widths fit them.
  static constexpr int kDesignWidth = 64;

  // Pictures owned by the panel and set as its image list.
  explicit TSpinPictures(TSpinImgPanel *panel);

  // Draws the five pictures at a size (the list's contents are replaced).
  void Draw(int width, int height);
  // The width of each button in pictures of that size.
  static int ButtonWidth(int width, int height);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  TSpinImgPanel *panel_;
};
