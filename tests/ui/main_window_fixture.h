#pragma once
// The main window on a session of the test's own, opened as the program opens it, with its
// controls found by their names from the form.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "ui/main_window.h"
#include "ui/mask_edit.h"
#include "ui_test_support.h"

namespace pelmora::ui::testing_support {

inline const QString kLaggPa = QString::fromUtf8("L\u00e4gg P\u00e5");
inline const QString kInvalidInput =
    QStringLiteral("Invalid input value.  Use escape key to abandon changes.");

class MainWindowTest : public WindowTest {
 protected:
  void TearDown() override {
    window_.reset();
    WindowTest::TearDown();
  }

  // A fax number so that calls can be made, on COM1 leading to ModemPath().
  void WriteCallableIni(const std::string& extra = "") {
    WriteIni("[Config]\r\nFaxNr=08123456\r\nAutoHangUp=1\r\nAutoHangUpSek=3\r\n" + extra +
             "[Ports]\r\nCOM1=" + ModemPath() + "\r\n");
  }

  // Where COM1 leads: a plain file, which takes what a call writes, for the tests of the window's
  // own rules.
  virtual std::string ModemPath() { return folder_.File("modem.txt"); }

  void Open() {
    window_ = std::make_unique<TfrmMain>(session_);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    Regnr()->setFocus();
    QCoreApplication::processEvents();
  }

  MaskEdit* Regnr() { return window_->findChild<MaskEdit*>("Regnr"); }
  QPushButton* Button(const char* name) { return window_->findChild<QPushButton*>(name); }
  QString Code() { return window_->findChild<QLabel*>("RegNrOmv")->text(); }
  QTimer* Timer1() { return window_->findChild<QTimer*>("Timer1"); }
  QProgressBar* Bar() { return window_->findChild<QProgressBar*>("ProgressBar1"); }

  // Another window comes to the front and goes again, as a modal box or the About box does.
  void DeactivateAndReactivate() {
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.hide();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }

  std::unique_ptr<TfrmMain> window_;
};

}  // namespace pelmora::ui::testing_support
