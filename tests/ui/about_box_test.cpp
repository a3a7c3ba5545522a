/*
 * Checks the About box against a real main window: its embedded JPEG picture, its two links, its
 * focus order, its place and how it closes. Create writes a settings file, builds the main window
 * on the fixture's session and then the box on that window, so a test calls it before looking up a
 * child. Clicks end in a recording opener, and a picture that fails to load shows up in the
 * fixture's recorded message boxes. The damaged-picture cases need no window and call the decoder
 * directly.
 */
#include "ui/about_box.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <fstream>
#include <functional>

#include <gmock/gmock.h>

#include "platform/errors.h"
#include "ui/jpeg_picture.h"
#include "ui/labels.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

namespace pelmora::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::WindowTest;

// A failed open is recorded but does not stop the test: the caller then gets an empty array and
// goes on with it.
QByteArray ResourceBytes(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// Keeps the addresses in the order they were asked for and starts no program.
class RecordingOpener : public LinkOpener {
 public:
  void Open(const QString& url) override { opened.push_back(url); }
  std::vector<QString> opened;
};

class AboutBoxTest : public WindowTest {
 protected:
  // As the program does it: the main window on its settings file, then the box.
  void Create(const QString& picture = QString::fromLatin1(kAboutPicture)) {
    // The settings go first, because the main window is built on them.
    WriteIni("[Config]\r\nFaxNr=08123456\r\n");
    main_ = std::make_unique<TfrmMain>(session_);
    box_ = std::make_unique<TAboutBox>(*main_, opener_, picture);
  }

  // Gives null when no child has this name and type. Most callers use the result unchecked, so
  // renaming a widget ends the test in a crash rather than a failed check.
  template <typename Widget = QLabel>
  Widget* Child(const char* name) {
    return box_->findChild<Widget*>(QString::fromLatin1(name));
  }

  // Declared before the windows and so destroyed after them, since the box goes on using this
  // object for its links.
  RecordingOpener opener_;
  std::unique_ptr<TfrmMain> main_;
  std::unique_ptr<TAboutBox> box_;  // after main_: a child of it, so it goes first
};

TEST_F(AboutBoxTest, EmbeddedPictureDecodesThroughLibjpegAndFillsItsPlace) {
  const QImage picture = DecodeJpeg(ResourceBytes(QString::fromLatin1(kAboutPicture)));
  EXPECT_EQ(QSize(215, 119), picture.size());
  EXPECT_EQ(QImage::Format_RGB888, picture.format());
  // The labels' corner is pale sky, so the red name and version read over it.
  const QColor corner = picture.pixelColor(2, 2);
  // Lightness runs from 0 to 255, so above 200 is close to white.
  EXPECT_GT(corner.lightness(), 200);
  // This also catches red and blue swapped in decoding: pale sky would then come out with more red
  // than blue.
  EXPECT_GT(corner.blue(), corner.red());

  Create();
  EXPECT_TRUE(boxes_.shown.empty());
  const QLabel* icon = Child("ProgramIcon");
  // Label and picture have the same size, so nothing is cropped and no margin is left.
  EXPECT_EQ(picture.size(), icon->size());
  EXPECT_EQ(picture.size(), icon->pixmap().size());
}

// One way to spoil the good picture. The name becomes part of the test's name, where gtest takes
// only letters, digits and underscores; the message is searched for as a part of the error's text.
struct DamagedCase {
  const char* name;
  std::function<QByteArray(const QByteArray& good)> damage;
  const char* message_part;
};

class AboutBoxDamagedJpeg : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(AboutBoxDamagedJpeg, GivesAnErrorNotACrash) {
  const QByteArray good = ResourceBytes(QString::fromLatin1(kAboutPicture));
  try {
    DecodeJpeg(GetParam().damage(good));
    // Reached only when the damaged bytes decode without an exception. An exception of a type
    // other than Error is not caught here and fails the test too.
    ADD_FAILURE() << "decoded";
  } catch (const Error& error) {
    EXPECT_THAT(error.what(), HasSubstr(GetParam().message_part));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AboutBoxDamagedJpeg,
    ::testing::Values(
        DamagedCase{"Empty", [](const QByteArray&) { return QByteArray(); }, "Empty input"},
        DamagedCase{
            "NotAJpeg",
            [](const QByteArray&) { return ResourceBytes(QStringLiteral(":/pelmora.png")); },
            "Not a JPEG file"},
        DamagedCase{"OnlyTheStartMarker", [](const QByteArray& good) { return good.left(2); },
                    "Premature end of JPEG file"},
        DamagedCase{"CutInHalf", [](const QByteArray& good) { return good.left(good.size() / 2); },
                    "Premature end of JPEG file"},
        // libjpeg only warns about this and would make up the rest of the picture.
        DamagedCase{"StrayMarkerInTheScan",
                    [](const QByteArray& good) {
                      // The two bytes overwrite others, so the length stays right and only the
                      // content is wrong. In a JPEG scan, FF followed by a byte other than 00 is
                      // not picture data, so the decoder meets a marker where none belongs.
                      QByteArray bytes = good;
                      bytes[bytes.size() / 2] = '\xFF';
                      bytes[bytes.size() / 2 + 1] = '\xD3';
                      return bytes;
                    },
                    "Corrupt JPEG data"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(AboutBoxTest, MissingOrDamagedPictureIsReportedAndTheBoxOpensWithoutIt) {
  const std::string damaged = folder_.File("damaged.jpg");
  {
    // The inner block closes the stream, so the half picture is written out before a box reads it.
    std::ofstream out(damaged, std::ios::binary);
    const QByteArray good = ResourceBytes(QString::fromLatin1(kAboutPicture));
    out.write(good.constData(), good.size() / 2);
  }
  // The first path fails on opening, the second opens and fails in decoding; both have to reach
  // the user as one message box.
  const struct {
    QString path;
    QString message;
  } cases[] = {
      {QStringLiteral(":/no-such-picture.jpg"),
       QStringLiteral("Cannot open :/no-such-picture.jpg.")},
      {QString::fromStdString(damaged), QStringLiteral("Premature end of JPEG file.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // The recorded boxes outlive a round, so without this the second would count two.
    boxes_.shown.clear();
    Create(c.path);
    ASSERT_EQ(1u, boxes_.shown.size());
    EXPECT_EQ(QStringLiteral("Pelmora"), boxes_.shown[0].caption);
    EXPECT_EQ(c.message, boxes_.shown[0].text);
    EXPECT_EQ(MessageIcon::Error, boxes_.shown[0].icon);

    // open() returns at once, where exec() would wait here for the box to close.
    box_->open();
    EXPECT_TRUE(box_->isVisible());
    EXPECT_TRUE(Child("ProgramIcon")->pixmap().isNull());
    // The key goes to the dialog itself, not to a button, so this tests Enter as the dialog
    // handles it.
    QTest::keyClick(box_.get(), Qt::Key_Return);
    EXPECT_FALSE(box_->isVisible());
    // The next Create replaces the main window, which deletes its child windows with it. The box
    // has to be gone by then, or it would be deleted a second time through box_.
    box_.reset();
  }
}

TEST_F(AboutBoxTest, EachLinkOpensExactlyWhatItShows) {
  Create();
  box_->open();
  auto* mail = Child<ClickLabel>("Label1");
  auto* web = Child<ClickLabel>("lblWeb");
  EXPECT_EQ(QStringLiteral("pelmora@example.org"), mail->text());
  EXPECT_EQ(QStringLiteral("http://www.example.org/pelmora/"), web->text());
  EXPECT_EQ(Qt::PointingHandCursor, mail->cursor().shape());
  EXPECT_EQ(Qt::PointingHandCursor, web->cursor().shape());

  QTest::mouseClick(mail, Qt::LeftButton);
  QTest::mouseClick(web, Qt::LeftButton);
  // Exactly one address per click, in click order. The mail label shows the bare address, and
  // mailto: is added on opening.
  EXPECT_THAT(opener_.opened, ElementsAre(QStringLiteral("mailto:pelmora@example.org"),
                                          QStringLiteral("http://www.example.org/pelmora/")));

  // Not a click: the press moves off the label before it is let go, or another button.
  opener_.opened.clear();
  QTest::mousePress(mail, Qt::LeftButton);
  QTest::mouseRelease(mail, Qt::LeftButton, {}, QPoint(-5, -5));
  QTest::mouseClick(web, Qt::RightButton);
  EXPECT_TRUE(opener_.opened.empty());
  EXPECT_TRUE(box_->isVisible());
}

TEST_F(AboutBoxTest, TabReachesTheLinksAndEnterOrAScreenReaderOpensThem) {
  Create();
  const struct {
    const char* name;
    QString opened;
  } links[] = {{"Label1", QStringLiteral("mailto:pelmora@example.org")},
               {"lblWeb", QStringLiteral("http://www.example.org/pelmora/")}};
  // The same box is shown twice, to see that a second showing starts with the focus on OK again.
  for (int showing = 0; showing < 2; ++showing) {
    box_->show();
    box_->activateWindow();
    // A widget has the focus only in the active window, so the focus checks have to wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(box_.get()));
    auto* ok = Child<QPushButton>("OKButton");
    ASSERT_TRUE(ok->hasFocus());  // also after the links had the focus the last time
    for (const auto& link : links) {
      SCOPED_TRACE(link.name);
      // Tab goes to whichever widget has the focus, so the rounds walk from OK to the mail link,
      // then to the web link.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      auto* label = Child<ClickLabel>(link.name);
      ASSERT_TRUE(label->hasFocus());
      opener_.opened.clear();
      QTest::keyClick(label, Qt::Key_Return);
      QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label);
      EXPECT_EQ(QAccessible::Link, reader->role());
      EXPECT_EQ(label->text(), reader->text(QAccessible::Name));
      reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      // The address appears twice: once from Enter, once from the screen reader's press action.
      EXPECT_THAT(opener_.opened, ElementsAre(link.opened, link.opened));
    }
    // Enter on a link must not also reach the dialog, where it would press the default button and
    // close the box.
    EXPECT_TRUE(box_->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(ok->hasFocus());
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_FALSE(box_->isVisible());
  }
  EXPECT_EQ(QString::fromUtf8("En bl\u00e5 bil som ringer upp en faxapparat"),
            QAccessible::queryAccessibleInterface(Child("ProgramIcon"))->text(QAccessible::Name));
}

// In a dark colour scheme the fixed blue of old would hardly show; the palette's link colour does.
TEST_F(AboutBoxTest, LinksAreDrawnInThePalettesLinkColour) {
  Create();
  QPalette dark = box_->palette();
  dark.setColor(QPalette::Window, QColor(40, 40, 40));
  dark.setColor(QPalette::Link, QColor(255, 170, 0));
  // The labels take their colours from the box, as child widgets inherit the palette of their
  // parent.
  box_->setPalette(dark);
  for (const char* name : {"Label1", "lblWeb"}) {
    const QImage drawn = Child(name)->grab().toImage();
    int link_coloured = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        const QColor c = drawn.pixelColor(x, y);
        // The link colour 255, 170, 0 passes and the background 40, 40, 40 fails on red. Smoothed
        // edges halfway between them, about 148, 105, 20, are not counted either, so only solid
        // strokes are.
        if (c.red() > 200 && c.green() > 120 && c.blue() < 60) ++link_coloured;
      }
    }
    EXPECT_GT(link_coloured, 10) << name;
  }
}

TEST_F(AboutBoxTest, StartsCentredThenEveryActivationMovesItToTheMainWindow) {
  Create();
  const QPoint screen_centre = main_->screen()->availableGeometry().center();
  // One pixel is allowed for rounding when a width or height has no exact middle.
  EXPECT_LE((box_->geometry().center() - screen_centre).manhattanLength(), 1);

  // Opened, closed and opened again after the main window has moved.
  for (const QPoint where : {QPoint(40, 30), QPoint(90, 70)}) {
    main_->move(where);
    main_->show();
    box_->open();
    // The move comes with activation, so the position is read only once the box is active.
    box_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box_.get()));
    EXPECT_EQ(where, box_->pos());
    // Hides the box, so that the next round opens and activates it anew.
    box_->accept();
  }
}

TEST_F(AboutBoxTest, IsAFixedBoxThatOKCloses) {
  Create();
  // Equal minimum and maximum sizes leave nothing to resize.
  EXPECT_EQ(QSize(234, 217), box_->minimumSize());
  EXPECT_EQ(QSize(234, 217), box_->maximumSize());
  EXPECT_FALSE(box_->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  box_->open();
  // The window manager may offer to minimise it all the same; it comes straight back.
  box_->setWindowState(box_->windowState() | Qt::WindowMinimized);
  // Pending events run first, so the checks see the state the box settles in.
  QCoreApplication::processEvents();
  EXPECT_FALSE(box_->isMinimized());
  EXPECT_TRUE(box_->isVisible());

  QTest::mouseClick(Child<QPushButton>("OKButton"), Qt::LeftButton);
  EXPECT_FALSE(box_->isVisible());
  EXPECT_EQ(QDialog::Accepted, box_->result());
}

}  // namespace
}  // namespace pelmora::ui
