// Every caption whole: each label's, check box's, radio button's and group box's text measured
// against the room its window gives it, in the font a Debian system draws the forms in when it
// has nothing but DejaVu Sans (fonts-dejavu-core), or on Windows in the font the program chooses
// there.

#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "history/sqlite_history.h"
#include "ui/about_box.h"
#include "ui/history_window.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"
#include "ui_test_support.h"

namespace pelmora::ui {
namespace {

using testing_support::WindowTest;

class NoLinks : public LinkOpener {
 public:
  void Open(const QString&) override {}
};

// A text's box in its widget's parent: where the letters go, from the top of the line to its
// baseline (a descender may reach into what lies below, as on the forms' own system).
struct Placed {
  QRect text;  // in the parent's coordinates
  QRect room;  // the widget's room for it, in the parent's coordinates
};

QString Plain(const QString& caption) {
  QString text = caption;
  return text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

std::optional<Placed> LabelText(const QLabel& label) {
  if (label.text().isEmpty() || !label.pixmap().isNull()) return std::nullopt;
  const QFontMetrics metrics(label.font());
  QRect room = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(),
                                             -label.margin());
  room.translate(label.pos());
  const Qt::Alignment align = label.alignment();
  QRect text;
  if (label.wordWrap()) {
    text = metrics.boundingRect(room, static_cast<int>(align) | Qt::TextWordWrap, label.text());
  } else {
    const int width = metrics.horizontalAdvance(label.text());
    const int left = (align & Qt::AlignRight)     ? room.right() + 1 - width
                     : (align & Qt::AlignHCenter) ? room.x() + (room.width() - width) / 2
                                                  : room.x();
    const int top = (align & Qt::AlignTop)      ? room.y()
                    : (align & Qt::AlignBottom) ? room.bottom() + 1 - metrics.height()
                                                : room.y() + (room.height() - metrics.height()) / 2;
    text = QRect(left, top, width, metrics.height());
  }
  text.setHeight(text.height() - metrics.descent());
  room.setHeight(room.height() - metrics.descent());
  return Placed{text, room};
}

std::optional<Placed> ButtonText(const QAbstractButton& button, QStyle::SubElement contents) {
  if (button.text().isEmpty()) return std::nullopt;
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  QRect room = button.style()->subElementRect(contents, &option, &button);
  room.translate(button.pos());
  const QFontMetrics metrics(button.font());
  const int width = metrics.size(Qt::TextShowMnemonic, button.text()).width();
  const QRect text(room.x(), room.y() + (room.height() - metrics.height()) / 2, width,
                   metrics.ascent());
  return Placed{text, room};
}

std::optional<Placed> GroupBoxTitle(const QGroupBox& box) {
  if (box.title().isEmpty()) return std::nullopt;
  QStyleOptionGroupBox option;
  option.initFrom(&box);
  option.text = box.title();
  option.lineWidth = 1;
  option.textAlignment = box.alignment();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  const QRect label =
      box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
  const QFontMetrics metrics(box.font());
  // The title sits on the frame's top line, inside its left and right lines.
  QRect text(label.x(), label.y(), metrics.size(Qt::TextShowMnemonic, box.title()).width(),
             metrics.ascent());
  text.translate(box.pos());
  const QRect room = box.geometry().adjusted(1, 0, -1, 0);
  return Placed{text, room};
}

// What each caption needs beyond its room, one line each; empty when every one is whole.
std::vector<std::string> CaptionsCut(const QWidget& window) {
  std::vector<std::string> cut;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&window) || widget->parentWidget() == nullptr) continue;
    std::optional<Placed> placed;
    QString caption;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      placed = LabelText(*label);
      caption = label->text();
    } else if (const auto* check = qobject_cast<const QCheckBox*>(widget)) {
      placed = ButtonText(*check, QStyle::SE_CheckBoxContents);
      caption = check->text();
    } else if (const auto* radio = qobject_cast<const QRadioButton*>(widget)) {
      placed = ButtonText(*radio, QStyle::SE_RadioButtonContents);
      caption = radio->text();
    } else if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
      placed = GroupBoxTitle(*box);
      caption = box->title();
    }
    if (!placed) continue;
    const QWidget* parent = widget->parentWidget();
    const QString where =
        widget->objectName() + QStringLiteral(" \"") + Plain(caption) + QStringLiteral("\": ");
    const QRect& text = placed->text;
    if (!placed->room.contains(text)) {
      cut.push_back((where + QStringLiteral("needs %1 x %2, has %3 x %4")
                                 .arg(text.width())
                                 .arg(text.height())
                                 .arg(placed->room.width())
                                 .arg(placed->room.height()))
                        .toStdString());
      continue;
    }
    // Inside the parent's contents: a group box's frame and the window's edge cut what runs on.
    if (!parent->contentsRect().contains(text)) {
      cut.push_back(
          (where + QStringLiteral("runs past %1").arg(parent->objectName())).toStdString());
      continue;
    }
    // Nor under a field beside it.
    for (const QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (sibling == widget || !sibling->isVisibleTo(&window) ||
          qobject_cast<const QLabel*>(sibling) != nullptr ||
          qobject_cast<const QGroupBox*>(sibling) != nullptr) {
        continue;
      }
      if (sibling->geometry().intersects(text)) {
        cut.push_back(
            (where + QStringLiteral("runs into %1").arg(sibling->objectName())).toStdString());
      }
    }
  }
  return cut;
}

class LabelRoomTest : public WindowTest {
 protected:
#ifndef _WIN32
  // As on a Debian system with no other font: DejaVu Sans stands in for the forms' font.
  void SetUp() override {
    WindowTest::SetUp();
    saved_ = QFont::substitutes(kFormsFont);
    QFont::removeSubstitutions(kFormsFont);
    QFont::insertSubstitution(kFormsFont, QStringLiteral("DejaVu Sans"));
  }
  void TearDown() override {
    QFont::removeSubstitutions(kFormsFont);
    QFont::insertSubstitutions(kFormsFont, saved_);
    WindowTest::TearDown();
  }
#endif

  void ExpectEveryCaptionWhole(QWidget& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
#ifndef _WIN32
    ASSERT_EQ(QStringLiteral("DejaVu Sans"), QFontInfo(window.font()).family());
#endif
    EXPECT_THAT(CaptionsCut(window), ::testing::IsEmpty())
        << QFontInfo(window.font()).family().toStdString();
  }

  static inline const QString kFormsFont = QStringLiteral("MS Sans Serif");
  QStringList saved_;
  std::unique_ptr<TfrmMain> main_;
};

TEST_F(LabelRoomTest, MainWindow) {
  main_ = std::make_unique<TfrmMain>(session_);
  // The converted number shown, as after typing a registration.
  auto* regnr = main_->findChild<QWidget*>(QStringLiteral("Regnr"));
  ASSERT_NE(nullptr, regnr);
  ExpectEveryCaptionWhole(*main_);
  regnr->setFocus();
  QTest::keyClicks(regnr, QStringLiteral("WWW999"));
  EXPECT_THAT(CaptionsCut(*main_), ::testing::IsEmpty());
}

TEST_F(LabelRoomTest, SettingsDialog) {
  main_ = std::make_unique<TfrmMain>(session_);
  TfrmSettings dialog(*main_, session_);
  ExpectEveryCaptionWhole(dialog);
}

TEST_F(LabelRoomTest, AboutBox) {
  main_ = std::make_unique<TfrmMain>(session_);
  NoLinks links;
  TAboutBox box(*main_, links);
  ExpectEveryCaptionWhole(box);
}

TEST_F(LabelRoomTest, HistoryWindow) {
  SqliteHistory store(folder_.File("history.sqlite"), [](std::string_view) {});
  const LookupId lookup = store.AddLookup(1'800'000'000, "ABC123", "212223123").value();
  store.SetOutcome(lookup, "Samtalet \xE4r avslutat");
  TfrmHistory window(nullptr, store);
  ExpectEveryCaptionWhole(window);
  auto* list = window.findChild<QTableView*>(QStringLiteral("grdLookups"));
  ASSERT_NE(nullptr, list);
  list->selectRow(0);
  EXPECT_THAT(CaptionsCut(window), ::testing::IsEmpty());
}

}  // namespace
}  // namespace pelmora::ui
