#include "ui/settings_dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStringListModel>
#include <QWindow>
#include <algorithm>

#include "platform/serial_devices.h"
#include "settings/port_choice.h"
#include "settings/port_map.h"
#include "ui/application.h"
#include "ui/text.h"
#include "ui/text_validator.h"
#include "ui_settings_dialog.h"

namespace pelmora::ui {

int PortItemFor(std::int32_t com_port, int item_count) {
  if (com_port <= 0) return -1;
  return static_cast<int>(std::min<std::int32_t>(com_port, item_count)) - 1;
}

std::int32_t ComPortFor(int item) {
  return item < 0 ? 0 : item + 1;
}

int WaitTimePosition(std::int32_t wait_time, int minimum, int maximum) {
  return static_cast<int>(std::clamp<std::int32_t>(wait_time, minimum, maximum));
}

std::string TrimBlanks(std::string_view text) {
  const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

TfrmSettings::TfrmSettings(QWidget& main_window, Session& session, std::string device_folder)
    : QDialog(&main_window),
      ui_(std::make_unique<Ui::frmSettings>()),
      main_window_(main_window),
      device_folder_(std::move(device_folder)),
      session_(session) {
  ui_->setupUi(this);
  ui_->FaxNr->setValidator(new TextValidator(this));
  ui_->NrTBilreg->setValidator(new TextValidator(this));
  // Item numbers count from 0 in the order of the captions.
  QAbstractButton* const items[] = {ui_->ComSelect1, ui_->ComSelect2, ui_->ComSelect3,
                                    ui_->ComSelect4};
  for (int id = 0; id < 4; ++id) ui_->ComSelectItems->setId(items[id], id);
  // The list follows the port chosen; a stable USB name runs longer than the field, so the list
  // opens as wide as its longest entry.
  connect(ui_->ComSelectItems, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) Guarded([this] { ShowModemChoices(); });
  });
  ui_->cmbModem->view()->setTextElideMode(Qt::ElideNone);
  // A device the list does not offer is typed; completion offers the paths of the devices found,
  // not the entries' captions, which say more than the path.
  ui_->cmbModem->lineEdit()->setValidator(new TextValidator(this));
  found_devices_ = new QStringListModel(this);
  auto* completer = new QCompleter(found_devices_, this);
  completer->setCaseSensitivity(Qt::CaseSensitive);
  // On the field, not the list: the list would take a completion for one of its captions and,
  // finding none, empty the field.
  ui_->cmbModem->lineEdit()->setCompleter(completer);
  // Closed, the field shows the start of the name; its tooltip has the whole.
  connect(ui_->cmbModem, &QComboBox::currentTextChanged, ui_->cmbModem, &QWidget::setToolTip);
  connect(ui_->cmbModem, &QComboBox::currentIndexChanged, ui_->cmbModem->lineEdit(),
          [this] { ui_->cmbModem->lineEdit()->setCursorPosition(0); });
  // This label reaches a pixel into the field below it; drawn over the field rather than under
  // it, the tail of its "g" shows.
  ui_->Label2->raise();
}

TfrmSettings::~TfrmSettings() = default;

void TfrmSettings::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only our own showing; a window coming back from the task bar is not shown anew.
  if (!event->spontaneous()) Guarded([this] { FormShow(); });
}

void TfrmSettings::FormShow() {
  ShowSettings();
  const QPoint corner = main_window_.pos();
  // Frame corner on frame corner. Until the window manager has framed the dialog it has no frame:
  // on its first showing, and again on each later one, since the manager takes the frame away as
  // the dialog hides. Qt may still count the frame of the last showing then, and move() would put
  // the inside where that frame leaves it, which the manager, framing the dialog anew, does not
  // always keep to. The inside goes to the corner and the manager is asked to put the frame there.
  if (windowHandle()->frameMargins().isNull()) {
    setGeometry(QRect(corner, size()));
    windowHandle()->setFramePosition(corner);
  } else {
    move(corner);
  }
}

void TfrmSettings::ShowSettings() {
  const StoredSettings values = ReadStoredSettings(session_.IniPath());
  SelectPortItem(
      PortItemFor(values.ComPort, static_cast<int>(ui_->ComSelectItems->buttons().size())));
  ui_->tbarWaitTime->setValue(WaitTimePosition(values.WaitTime, ui_->tbarWaitTime->minimum(),
                                               ui_->tbarWaitTime->maximum()));
  ui_->FaxNr->setText(ToQString(values.FaxNr));
  ui_->NrTBilreg->setText(ToQString(values.NrTBilReg));
  ui_->chkAutoHangUp->setChecked(values.AutoHangUp);
  ui_->edAutoHangUpSek->SetText(ToQString(values.AutoHangUpSek));
  ShowModemChoices();
}

void TfrmSettings::ShowModemChoices() {
  ui_->cmbModem->clear();
  found_devices_->setStringList({});
  const int port = ComPortFor(SelectedPortItem());
  ui_->cmbModem->setEnabled(port > 0);
  if (port <= 0) return;
  int widest = 0;
  QStringList devices;
  for (const PortChoice& choice : PortChoices(port, session_.IniPath(), device_folder_)) {
    devices.append(ToQString(choice.device));
    ui_->cmbModem->addItem(ToQString(choice.label), ToQString(choice.device));
    ui_->cmbModem->setItemData(ui_->cmbModem->count() - 1, ToQString(choice.label),
                               Qt::ToolTipRole);
    widest =
        std::max(widest, ui_->cmbModem->fontMetrics().horizontalAdvance(ToQString(choice.label)));
  }
  ui_->cmbModem->view()->setMinimumWidth(widest + 24);
  found_devices_->setStringList(devices);
  ui_->cmbModem->lineEdit()->setCursorPosition(0);
}

std::string TfrmSettings::ChosenDevice() const {
  const int item = ui_->cmbModem->currentIndex();
  const QString text = ui_->cmbModem->currentText();
  if (item >= 0 && text == ui_->cmbModem->itemText(item)) {
    return ToCp1252(ui_->cmbModem->itemData(item).toString());
  }
  return TrimBlanks(ToCp1252(text));
}

bool TfrmSettings::KeepsDevice(int port, const std::string& device) const {
  // Only the node is looked at: the line may be another program's just now.
  const ModemDevice found = InspectModemDevice(device, ModemDevice::Look::kNodeOnly);
  std::string what;
  switch (found.kind) {
    case ModemDevice::Kind::kTerminal:
    case ModemDevice::Kind::kDevice:
    case ModemDevice::Kind::kOtherDevice:
    // A device this user may not open or that is busy now is still a device; a call says why.
    case ModemDevice::Kind::kNoPermission:
    case ModemDevice::Kind::kInUse:
      return true;
    case ModemDevice::Kind::kMissing:
      what = " finns inte.";
      break;
    case ModemDevice::Kind::kFolder:
      what = " \xE4r en mapp, ingen enhet.";
      break;
    case ModemDevice::Kind::kPlainFile:
      what = " \xE4r en vanlig fil, ingen enhet.";
      break;
    case ModemDevice::Kind::kFifo:
      what = " \xE4r en FIFO, ingen enhet.";
      break;
    case ModemDevice::Kind::kOtherFile:
      what = " \xE4r ingen teckenenhet.";
      break;
    case ModemDevice::Kind::kFails:
      what = " kan inte l\xE4sas: " + found.words;
      break;
  }
  const std::string question = device + what +
                               "\n\nVill du \xE4nd\xE5 anv\xE4nda den som modem f\xF6r Com" +
                               std::to_string(port) + "?";
  return Application::Boxes().Show("Pelmora", question, MessageIcon::Question,
                                   MessageButtons::YesNo) == MessageAnswer::Ok;
}

int TfrmSettings::SelectedPortItem() const {
  return ui_->ComSelectItems->checkedId();
}

void TfrmSettings::SelectPortItem(int item) {
  if (QAbstractButton* button = ui_->ComSelectItems->button(item)) {
    button->setChecked(true);
    return;
  }
  // An exclusive group never lets its checked button go.
  ui_->ComSelectItems->setExclusive(false);
  for (QAbstractButton* button : ui_->ComSelectItems->buttons()) button->setChecked(false);
  ui_->ComSelectItems->setExclusive(true);
}

StoredSettings TfrmSettings::ControlValues() const {
  StoredSettings values;
  values.ComPort = ComPortFor(SelectedPortItem());
  values.WaitTime = ui_->tbarWaitTime->value();
  values.FaxNr = TrimBlanks(ToCp1252(ui_->FaxNr->text()));
  values.NrTBilReg = TrimBlanks(ToCp1252(ui_->NrTBilreg->text()));
  values.AutoHangUp = ui_->chkAutoHangUp->isChecked();
  // As the field holds it, blanks included: the main window's reload judges it.
  values.AutoHangUpSek = ToCp1252(ui_->edAutoHangUpSek->Text());
  return values;
}

void TfrmSettings::OKClick() {
  Guarded([this] {
    // The port's device is written only when another is chosen: a file the list was not touched
    // for stays as it was.
    const int port = ComPortFor(SelectedPortItem());
    const std::string device = ChosenDevice();
    const bool other_device =
        port > 0 && !device.empty() &&
        device != PortDevicePath("COM" + std::to_string(port) + ":", session_.IniPath());
    // Not kept: the dialog stays open, nothing written, so the user can put the path right.
    if (other_device && !KeepsDevice(port, device)) return;
    WriteStoredSettings(session_.IniPath(), ControlValues());
    if (other_device) WritePortDevice(port, device, session_.IniPath());
    accept();
  });
}

void TfrmSettings::AterstallClick() {
  Guarded([this] {
    const MessageAnswer answer = Application::Boxes().Show(
        "Confirm", "\xC4r du S\xE4ker?", MessageIcon::Question, MessageButtons::OkCancel);
    if (answer == MessageAnswer::Ok) ResetDefaults();
  });
}

void TfrmSettings::ResetDefaults() {
  pelmora::ResetDefaults(session_.IniPath());
  ShowSettings();
}

void TfrmSettings::AvbrytClick() {
  Guarded([this] { reject(); });
}

void TfrmSettings::done(int result) {
  bool may_close = false;
  Guarded([&] {
    FormClose();
    may_close = true;
  });
  // A reload that fails keeps the dialog open, so the user can put the value right.
  if (may_close) QDialog::done(result);
}

void TfrmSettings::FormClose() {
  session_.LoadSettings();
}

void TfrmSettings::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The button panel keeps to the bottom edge, the full width.
  const int panel_height = ui_->Panel1->height();
  ui_->Panel1->setGeometry(0, height() - panel_height, width(), panel_height);
}

void TfrmSettings::keyPressEvent(QKeyEvent* event) {
  // No button is the default: Enter presses the focused button and nothing else.
  if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace pelmora::ui
