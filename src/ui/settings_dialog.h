#pragma once
// The settings dialog: shows the settings file's values, writes them back on OK or as the reset
// values, and has the session reload the file whenever it closes. It keeps nothing itself.

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "session/session.h"
#include "settings/settings.h"

class QAbstractButton;
class QStringListModel;

namespace Ui {
class frmSettings;
}

namespace pelmora::ui {

// The port item to select for a stored port number: numbers beyond the last item select the last,
// 0 or less selects none (-1).
int PortItemFor(std::int32_t com_port, int item_count);

// The port number to store for a selected item (-1 for none stores 0).
std::int32_t ComPortFor(int item);

// A stored pause held within the track bar's range.
int WaitTimePosition(std::int32_t wait_time, int minimum, int maximum);

// A typed number without the spaces and control characters around it.
std::string TrimBlanks(std::string_view text);

class TfrmSettings : public QDialog {
  Q_OBJECT

 public:
  // Opens over `main_window`, its corner on the main window's, on `session`'s settings file. The
  // modem list offers the serial devices under `device_folder` and takes any path typed into it.
  TfrmSettings(QWidget& main_window, Session& session, std::string device_folder = "/dev");
  ~TfrmSettings() override;

  // Every closing ends here: OK, Avbryt, Escape and the close box (through reject()).
  void done(int result) override;

 public Q_SLOTS:
  void OKClick();
  void AterstallClick();
  void AvbrytClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormShow();
  void FormClose();
  void ShowSettings();
  // The modem list for the port chosen now; empty and off when none is.
  void ShowModemChoices();
  void ResetDefaults();

  int SelectedPortItem() const;
  void SelectPortItem(int item);
  StoredSettings ControlValues() const;
  // The device the modem list holds: the chosen entry's, or the path typed into it.
  std::string ChosenDevice() const;
  // For a device that is no character device, asks whether to keep it; true to go on.
  bool KeepsDevice(int port, const std::string& device) const;

  std::unique_ptr<Ui::frmSettings> ui_;
  QWidget& main_window_;
  const std::string device_folder_;
  Session& session_;
  QStringListModel* found_devices_ = nullptr;  // what the modem list completes a typed path from
};

}  // namespace pelmora::ui
