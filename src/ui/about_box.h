#pragma once
// The About box: the picture, the program's name and version, and two labels that open the
// contact address in the mail program and the home page in the web browser.

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class AboutBox;
}

namespace pelmora::ui {

// Opens a link with the desktop's default program; tests put their own in place.
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  virtual void Open(const QString& url) = 0;
};

class DesktopLinkOpener : public LinkOpener {
 public:
  // Whether the desktop managed is not examined: a link that does not open passes silently.
  void Open(const QString& url) override;
};

inline constexpr char kAboutPicture[] = ":/about.jpg";

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  // `picture_path` is the JPEG to show; one that is missing or damaged is reported, and the box
  // opens without it.
  TAboutBox(QWidget& main_window, LinkOpener& opener,
            const QString& picture_path = QString::fromLatin1(kAboutPicture));
  ~TAboutBox() override;

 public Q_SLOTS:
  void Label1Click();
  void lblWebClick();
  void OKButtonClick();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SetPos();

  std::unique_ptr<Ui::AboutBox> ui_;
  QWidget& main_window_;
  LinkOpener& opener_;
};

}  // namespace pelmora::ui
