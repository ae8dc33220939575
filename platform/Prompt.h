#pragma once
// Message boxes and input prompts. The program shows real dialogs; tests
// install a handler that records each request and answers it, so that no
// test ever blocks on a dialog.

#include <QColor>
#include <QString>
#include <functional>

namespace platform {

enum class MsgKind { Information, Warning, Error, Confirmation };

// Buttons as a bit set; the answer is one of them.
enum MsgButton : unsigned {
  mbNone = 0,
  mbOK = 1u << 0,
  mbCancel = 1u << 1,
  mbYes = 1u << 2,
  mbNo = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
};

struct MessageRequest {
  QString text;
  QString caption;
  MsgKind kind = MsgKind::Information;
  unsigned buttons = mbOK;
  bool topMost = false;
  // Shown without waiting for the operator (a report that needs no answer,
  // such as a warning at start-up, while servers and links must keep
  // running): the box stays over the other windows until it is closed and
  // the answer is at once mbOK.
  bool modeless = false;
};

struct InputRequest {
  QString caption;
  QString prompt;
  QString value; // initial text
};

using MessageHandler = std::function<MsgButton(const MessageRequest &)>;
// Returns true when the user accepted; the answer goes into value.
using InputHandler = std::function<bool(const InputRequest &, QString &value)>;

MsgButton ShowMessage(const MessageRequest &request);
// The caption of a message that gives none: the program's title. Only
// messages take it; a window's own title is never lengthened by it.
void SetDefaultCaption(const QString &caption);
QString DefaultCaption();
MsgButton ShowMessage(const QString &text, const QString &caption = QString(), MsgKind kind = MsgKind::Information,
                      unsigned buttons = mbOK);
bool InputQuery(const QString &caption, const QString &prompt, QString &value);
// The same, for a caller with a dialog of its own: the program shows that
// dialog (it edits value and returns true when accepted); an installed
// handler answers instead, as for every prompt.
using InputDialog = std::function<bool(QString &value)>;
bool InputQuery(const QString &caption, const QString &prompt, QString &value, const InputDialog &dialog);

// A file to open or to save as.
struct FileRequest {
  bool save = false; // a save dialog (any name) or an open dialog (the file must exist)
  QString title;
  QString filter;           // "Configuration files (*.UserBBCfg)|*.UserBBCfg"
  QString folder;           // where the dialog starts
  QString fileName;         // the name proposed
  QString defaultExtension; // added to a name typed without one ("UserBBCfg")
  // A save dialog asks before an existing file is chosen; off for a caller
  // that asks itself when it comes to replace the file.
  bool confirmOverwrite = true;
  bool folderOnly = false;  // a folder to choose instead of a file
};
// Returns true with the chosen full name; false when the user cancelled.
using FileHandler = std::function<bool(const FileRequest &, QString &fileName)>;
bool ChooseFile(const FileRequest &request, QString &fileName);

// A colour (any colour allowed), starting at colour; true with the chosen
// one in colour, false when the user cancelled.
using ColourHandler = std::function<bool(QColor &colour)>;
bool ChooseColour(QColor &colour);

// Replace the dialogs (tests); pass an empty function to restore them.
ColourHandler SetColourHandler(ColourHandler handler);
MessageHandler SetMessageHandler(MessageHandler handler);
InputHandler SetInputHandler(InputHandler handler);
FileHandler SetFileHandler(FileHandler handler);

} // namespace platform
