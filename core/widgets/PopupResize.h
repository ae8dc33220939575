#pragma once
// TfrmPopupResize: a popup whose size the operator may change, and whose
// owner remembers its size as well as its place. ShowResizePopup opens one
// in a rectangle kept by the owner (left, top, width in Right, height in
// Bottom) that then follows every move and resize; a rectangle smaller
// than the frame can be sized to (none kept yet) gives the size the popup
// was built with, and one larger than its parent is cut to the parent.
// Its frame sizes the popup from any edge or corner while Sizeable.

#include "core/base/Geometry.h"
#include "core/widgets/Popup.h"

class TfrmPopupResize : public TfrmPopup {
  Q_OBJECT

public:
  static constexpr int kMinimumSide = 10;
  // How far into the frame an edge can be taken hold of.
  static constexpr int kGrip = 4;

  TfrmPopupResize(QWidget *owner, QObject *data);
  ~TfrmPopupResize() override;

  // Opens a popup of class T for data inside owner with the bounds in
  // *rect, which then follows the popup; form empties itself when it goes.
  // Data of the wrong class shows the error and opens nothing. Without
  // show the popup waits hidden for its owner to show it.
  template <class T>
  static T *ShowResizePopup(QObject *data, QWidget *owner, QPointer<T> &form, TRect *rect, bool show = true) {
    static_assert(std::is_base_of_v<TfrmPopupResize, T>, "ShowResizePopup opens resizable popups");
    QPointer<T> opened;
    T *popup = ShowPopup(data, owner, nullptr, opened, false);
    if (!popup) return nullptr;
    form = popup;
    popup->OpenedIn(rect, show);
    return popup;
  }

  TRect *BoundsRef() const { return boundsRef_; }
  bool Sizeable() const { return sizeable_; }
  void SetSizeable(bool on) { sizeable_ = on; }
  // Borderless in its owner: the frame and caption lie outside the owner
  // and the client fills it, following the owner's size (a dock window
  // that hosts the popup). The bounds kept by the owner stay as they were.
  void SetFillsOwner(bool on);
  bool FillsOwner() const { return fillsOwner_; }
  // The least size its frame can be sized to.
  static constexpr int MinimumWidth() { return 2 * kBorder + kMinimumSide; }
  static constexpr int MinimumHeight() { return 2 * kBorder + kCaptionHeight + kMinimumSide; }
  // Which edges a point of the frame takes hold of (bits: 1 left, 2 top,
  // 4 right, 8 bottom); 0 outside the frame or while not Sizeable.
  int SizingEdges(const QPoint &pt) const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  void OpenedIn(TRect *rect, bool show);
  void StoreBounds();

  TRect *boundsRef_ = nullptr;
  void FillOwner();
  bool sizeable_ = true;
  bool fillsOwner_ = false;
  int sizing_ = 0; // edges being dragged
  QPoint sizeStart_;
  QRect startGeometry_;
};
