#pragma once
// The colour-scheme editors: the modal dialog in which the operator picks,
// edits, creates and deletes the colour schemes of a colour set.
//
// TBasicColourSetupForm holds all the logic; a descendant per colour set
// lays out the colour patches, one per editable palette entry. Edits are made
// in place in the colour set's palette and reach the pictures only when
// applied, which saves them into the current scheme. The schemes "Default"
// and "Colour1" to "Colour7" are never changed or deleted here.
//
// Message boxes and the scheme-name prompt go through platform/Prompt, so
// tests answer them.

#include "core/widgets/BasicColours.h"
#include "core/widgets/Panel.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollBar;

// A colour patch: a panel showing the palette entry at Tag (mod 256); a
// patch with Tag -1 is not edited. The selected patch has a single border.
class TColourPatch : public TPanel {
  Q_OBJECT
  Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
  explicit TColourPatch(QWidget *parent = nullptr, int tag = -1);

  int Tag() const { return tag_; }
  void SetTag(int value) { tag_ = value; }
  bool Border() const { return border_; }
  void SetBorder(bool value);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  int tag_;
  bool border_ = false;
};

class TBasicColourSetupForm : public QDialog {
  Q_OBJECT

public:
  // The scheme index is the one to show; the colour set may be none (then
  // nothing can be chosen or edited).
  TBasicColourSetupForm(QWidget *owner, int scheme, TBasicColours *colours);
  ~TBasicColourSetupForm() override;

  // "Default" and "Colour1" to "Colour7", exactly (case-sensitive).
  static bool IsDefaultScheme(const QString &name);
  // The proposal of "New": "User" with the first number 1..10 not in the
  // list (exact comparison), else "User10".
  static QString ProposedSchemeName(const std::vector<std::string> &names);

  TBasicColours *Colours() const { return colours_; }
  TColourPatch *SelectedPatch() const { return selected_; }
  // Every patch on the form (Tag not -1), at any depth.
  QList<TColourPatch *> Patches() const;
  void SelectPatch(TColourPatch *patch);
  // Each patch takes the colour set's colour of its palette index.
  void RecolourPatches();

  void btnApplyClick();
  void btnNewClick();
  void btnDeleteClick();
  void btnOKClick();
  void btnCancelClick() { reject(); }
  void CurColourChange(int index);

  // Closing without OK (Cancel, Escape, the window's close) goes back to
  // the scheme shown when the editor opened and drops unapplied edits.
  void reject() override;

  QPushButton *btnApply;
  QPushButton *btnNew;
  QPushButton *btnOK;
  QPushButton *btnCancel;
  QPushButton *btnDelete;
  QScrollBar *ScrollR;
  QScrollBar *ScrollG;
  QScrollBar *ScrollB;
  QComboBox *CurColour;
  QLineEdit *ColR;
  QLineEdit *ColG;
  QLineEdit *ColB;

protected:
  // Descendants place their patches left of this column.
  static constexpr int ControlsLeft = 170;
  TColourPatch *AddPatch(const QString &name, int tag, const QRect &geometry);
  // The descendant's patch to select when the editor is shown.
  virtual TColourPatch *FirstPatch() const { return nullptr; }

  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FirstPaint();
  void ScrollChange();
  void ColKeyUp(QLineEdit *edit);
  void UpdateDeleteButton();
  void FillSchemeList();
  QString ShownScheme() const;
  // Whether a patch's entry differs from the palette as the colour set last
  // gave it (edits made here and not yet applied).
  bool PaletteEdited() const;

  QPointer<TColourPatch> selected_;
  int cancelScheme_ = 0;
  int scheme_ = 0;
  bool loadingPatch_ = false;
  TPaletteEntry patchStart_{};
  bool typedValue_ = false;
  bool firstPaint_ = true;
  QPointer<TBasicColours> colours_;
  TLogPalette baseline_{};
};

// The sonar colour set's editor.
class TSonarColourSetupForm : public TBasicColourSetupForm {
  Q_OBJECT

public:
  TSonarColourSetupForm(QWidget *owner, int scheme, TBasicColours *colours);

  TColourPatch *SonarColour[16];
  TColourPatch *SonarBackColour;
  TColourPatch *SonarRingColour;
  TColourPatch *SonarBearColour;
  TColourPatch *SonarAvgColour;
  TColourPatch *SonarPeakColour;
  TColourPatch *SonarOverlayColour;
  TColourPatch *SonarDetectColour;
  TColourPatch *SonarOverlay2Colour;

protected:
  TColourPatch *FirstPatch() const override { return SonarColour[0]; }
};

// Asks for a scheme name in the small "Scheme Name" dialog; true with the
// edited name when the operator pressed "Ok".
bool InputSchemeName(QWidget *parent, QString &name);

// Opens the sonar editor modally on the colour set, owned by the main
// window, and frees it when it closes (what TSonCols::ShowEditor runs).
void RunSonarColourSetup(TSonCols &colours, int scheme);
