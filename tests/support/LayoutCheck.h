#pragma once
// The geometry check of a window's layout: nothing the operator should see
// is clipped or hidden under something else. Call it on a shown window
// (widgets placed without a size get theirs when shown), once for each
// state of the window that shows other controls.

#include <QTableView>
#include <QWidget>
#include <string>
#include <vector>

namespace testing_support {

// What is wrong with the layout of the visible controls under root, one
// line each ("seBarometerHeight 78,51 80x21 outside gbBarometer 0,16 212x54");
// empty when nothing is. Checked, for every visible widget below root:
// - it lies inside its parent's contents rectangle (a group box's frame and
//   title are not room for controls), and inside root;
// - it overlaps no visible sibling, except the widgets named in `overlays`
//   (a panel shown over the others on purpose), which are checked inside
//   themselves only;
// - a text it shows fits: labels, check boxes, radio and push buttons are
//   at least as large as the text needs, a word-wrapped label as tall as
//   its text at its width, a group box as wide as its title;
// - an edit, spin box or list is at least as tall as one line of its text;
// - a control that draws texts of its own and says where (an invokable
//   `QList<QRect> TextBoxes() const`, in its own coordinates) draws them
//   inside itself and none over another.
// The parts of compound controls (the line edit in a spin box) are the
// controls' own business and are not walked into; the controls a window
// holds in a scroll area so that it fits a small screen (TFitScrollArea)
// are the window's own, and are.
std::vector<std::string> LayoutFaults(const QWidget *root, const std::vector<const QWidget *> &overlays = {});

// The cells and headings of a grid whose text is wider than its column
// leaves room for, one line each ("grNavigation 0,3 '037°' needs 38, has 33");
// empty when every text fits. A grid's cells are filled as the window
// runs: call it once the grid shows the values it is sized for.
std::vector<std::string> GridTextFaults(const QTableView *grid);

} // namespace testing_support
