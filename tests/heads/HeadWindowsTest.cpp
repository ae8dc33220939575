// The head node's two small windows: the status window of a responder head
// and the head-code chooser.
#include "CfgDialogFixtures.h"
#include "HeadFixtures.h"
#include "LayoutCheck.h"
#include "TestSupport.h"
#include "WhenModal.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"
#include "heads/dialogs/GetHeadCodeForm.h"
#include "heads/dialogs/StatusForm.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace heads_test;
using testing_support::LayoutFaults;
using testing_support::MessageRecorder;

namespace {

using Faults = std::vector<std::string>;

// A status alive of the responder at 85: voltage, flags, charger bits,
// encoder.
TConMsg StatusAliveMsg(uint16_t millivolts, uint8_t charger, uint8_t encoder) {
  std::vector<uint8_t> body(11, 0);
  body[5] = uint8_t(millivolts);
  body[6] = uint8_t(millivolts >> 8);
  body[7] = 0x80;
  body[9] = charger;
  body[10] = encoder;
  return Reply(85, mtAlive, body);
}

} // namespace

TEST(StatusWindow, ShowsTheChargerBitsVoltageAndSwitchOfTheLatestStatusAlive) {
  TConGlobals globals;
  TBasicConExchange x;
  TConHead head;
  head.SetNode(85);
  head.SetPriority(1);
  head.SetConnection(&x);
  head.SetActive(true);
  x.Send(nullptr, 85, StatusAliveMsg(12345, 0x15, 7), false);

  head.ShowStatus();
  ASSERT_TRUE(head.StatusForm);
  TStatusForm *f = head.StatusForm;
  EXPECT_EQ(f->windowTitle(), "Status");
  EXPECT_TRUE(f->isModal());
  // 0x15: PCB detected, charging, external power; the other two dark.
  EXPECT_TRUE(f->ledPCBDetect->Lit());
  EXPECT_FALSE(f->ledReady->Lit());
  EXPECT_TRUE(f->ledCharging->Lit());
  EXPECT_FALSE(f->ledFault->Lit());
  EXPECT_TRUE(f->ledExtPower->Lit());
  EXPECT_EQ(f->panVoltage->GetCaption(), "12345");
  EXPECT_EQ(f->panEncoder->GetCaption(), "7");
  EXPECT_EQ(LayoutFaults(f), Faults{});

  // Refreshed on every status alive while shown; a second ShowStatus keeps
  // the one window.
  x.Send(nullptr, 85, StatusAliveMsg(11000, 0x0A, 3), false);
  EXPECT_FALSE(f->ledPCBDetect->Lit());
  EXPECT_TRUE(f->ledReady->Lit());
  EXPECT_TRUE(f->ledFault->Lit());
  EXPECT_EQ(f->panVoltage->GetCaption(), "11000");
  head.ShowStatus();
  EXPECT_EQ(head.StatusForm, f);

  // Closed, it goes and the node forgets it.
  QTest::mouseClick(f->btnOK, Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(head.StatusForm);

  // A window without a head shows zeros.
  TStatusForm alone(nullptr);
  alone.Refresh();
  EXPECT_EQ(alone.panVoltage->GetCaption(), "0");
  head.SetActive(false);
}

TEST(HeadCodeChooser, PicksAFileInAFolderThatExists) {
  MessageRecorder boxes;
  const QString folder = QString::fromStdString(testing_support::TempDir());
  cfg_test::FileAnswers files;
  const auto &asked = files.requests;
  TGetHeadCodeForm form;
  form.SetInitialFolder(folder);
  EXPECT_EQ(form.windowTitle(), "Get Head Code");
  EXPECT_EQ(form.BtnProceed->text(), "Save To File");
  EXPECT_EQ(form.EditHeadCodeFile->text(), "Select File To Save To...");
  form.show();
  EXPECT_EQ(LayoutFaults(&form), Faults{});

  // Nothing chosen: proceeding says so and the window stays.
  form.BtnProceedClick();
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, "Invalid Path or File not selected!");
  EXPECT_EQ(boxes.messages[0].caption, "Save File");
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_TRUE(form.isVisible());

  // A file in a folder that does not exist is not taken.
  files.names = {folder + "/no-such-folder/x.HdCode"};
  form.btnHeadCodeFileClick();
  EXPECT_TRUE(form.FileName().isEmpty());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].save);
  EXPECT_EQ(asked[0].folder, folder);
  EXPECT_EQ(asked[0].fileName, "V7Code.HdCode");
  EXPECT_EQ(asked[0].filter, "All Supported Files (*.HdCode)|*.HdCode|HDCODE (*.HdCode)|*.HdCode");

  files.names = {folder + "/x.HdCode"};
  form.btnHeadCodeFileClick();
  EXPECT_EQ(form.FileName(), folder + "/x.HdCode");
  EXPECT_EQ(form.EditHeadCodeFile->text(), folder + "/x.HdCode");
  form.BtnProceedClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);

  // Open mode, for programming.
  TGetHeadCodeForm open;
  open.SetInitialFolder(folder);
  open.SetSaveMode(false);
  EXPECT_EQ(open.windowTitle(), "Program Head Code");
  EXPECT_EQ(open.BtnProceed->text(), "Open File");
  EXPECT_EQ(open.EditHeadCodeFile->text(), "Select File To Open...");
  open.show();
  EXPECT_EQ(LayoutFaults(&open), Faults{});
  open.BtnProceedClick();
  EXPECT_EQ(boxes.messages.back().text, "File Not Selected or Found!");
  EXPECT_EQ(boxes.messages.back().caption, "Open File");
  open.btnHeadCodeFileClick();
  EXPECT_FALSE(asked.back().save);
  EXPECT_TRUE(asked.back().fileName.isEmpty());
  open.BtnCancelClick();
  EXPECT_EQ(open.result(), QDialog::Rejected);
}

// Picking an existing file to read the code into is not questioned by the
// save dialog: the read-out asks, once, when it comes to replace the file.
TEST(HeadCodeChooser, TheSaveDialogLeavesTheOverwriteQuestionToTheReadOut) {
  const QString existing = QString::fromStdString(testing_support::TempDir()) + "/Old.HdCode";
  testing_support::WriteFile(existing.toStdString(), "old code");
  TGetHeadCodeForm form;
  form.SetInitialFolder(QFileInfo(existing).absolutePath());
  int questions = 0;
  testing_support::WhenModal<QFileDialog>([&questions, existing](QFileDialog *d) {
    // A question the dialog would ask comes up inside its accept.
    QTimer::singleShot(0, qApp, [&questions] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        ++questions;
        if (QAbstractButton *yes = box->button(QMessageBox::Yes))
          yes->click();
        else
          box->reject();
      }
    });
    d->selectFile(existing);
    QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
  });
  form.btnHeadCodeFileClick();
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(form.FileName(), existing);
}
