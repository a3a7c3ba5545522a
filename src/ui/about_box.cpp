#include "ui/about_box.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFont>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>

#include "ui/application.h"
#include "ui/jpeg_picture.h"
#include "ui_about_box.h"

namespace pelmora::ui {

void DesktopLinkOpener::Open(const QString& url) {
  QDesktopServices::openUrl(QUrl(url));
}

TAboutBox::TAboutBox(QWidget& main_window, LinkOpener& opener, const QString& picture_path)
    : QDialog(&main_window, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::AboutBox>()),
      main_window_(main_window),
      opener_(opener) {
  ui_->setupUi(this);
  setFixedSize(size());
  // The stand-in for the form's font runs a little wider than the one the form was laid out for;
  // tightened, the comment breaks into the same two lines, the second ending before the address.
  QFont tighter = ui_->Comments->font();
  tighter.setLetterSpacing(QFont::PercentageSpacing, 97);
  ui_->Comments->setFont(tighter);
  // Centred on the screen the first time; every activation then moves it to the main window.
  if (const QScreen* screen = main_window.screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  Guarded([&] { ui_->ProgramIcon->setPixmap(QPixmap::fromImage(LoadJpeg(picture_path))); });
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each showing starts on OK, so Enter closes the box even if a link had the focus last time.
  if (!event->spontaneous()) ui_->OKButton->setFocus();
}

bool TAboutBox::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) Guarded([this] { SetPos(); });
  return QDialog::event(event);
}

void TAboutBox::SetPos() {
  move(main_window_.pos());
}

// Each label opens exactly what it shows.
void TAboutBox::Label1Click() {
  Guarded([this] { opener_.Open(QStringLiteral("mailto:") + ui_->Label1->text()); });
}

void TAboutBox::lblWebClick() {
  Guarded([this] { opener_.Open(ui_->lblWeb->text()); });
}

void TAboutBox::OKButtonClick() {
  Guarded([this] { accept(); });
}

}  // namespace pelmora::ui
