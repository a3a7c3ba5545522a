// Every caption whole: each label's, check box's, radio button's and group box's text measured
// against the room its window gives it, neither cut by its own edge or its parent's nor running
// into a field or another caption, in each font a Debian system may draw the forms in.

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
#include <QTextLayout>
#include <algorithm>
#include <cmath>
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
  QRect text;                // in the parent's coordinates
  QRect room;                // the widget's room for it, in the parent's coordinates
  std::vector<QRect> lines;  // the text line by line, where another caption must not be
};

QString Plain(const QString& caption) {
  QString text = caption;
  return text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

std::optional<Placed> LabelText(const QLabel& label) {
  if (label.text().isEmpty() || !label.pixmap().isNull()) return std::nullopt;
  // A label for a field shows its '&' as the field's shortcut, underlined.
  const QString shown = label.buddy() != nullptr ? Plain(label.text()) : label.text();
  const QFontMetrics metrics(label.font());
  QRect room = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(),
                                             -label.margin());
  room.translate(label.pos());
  const Qt::Alignment align = label.alignment();
  QRect text;
  std::vector<QRect> lines;
  if (label.wordWrap()) {
    // Line by line, so that a short last line leaves room beside it.
    QTextLayout layout(shown, label.font());
    layout.beginLayout();
    int top = room.y();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(room.width());
      lines.emplace_back(room.x(), top, static_cast<int>(std::ceil(line.naturalTextWidth())),
                         metrics.height() - metrics.descent());
      text |= lines.back();
      top += metrics.height();
    }
    layout.endLayout();
  } else {
    const int width = metrics.horizontalAdvance(shown);
    const int left = (align & Qt::AlignRight)     ? room.right() + 1 - width
                     : (align & Qt::AlignHCenter) ? room.x() + (room.width() - width) / 2
                                                  : room.x();
    const int top = (align & Qt::AlignTop)      ? room.y()
                    : (align & Qt::AlignBottom) ? room.bottom() + 1 - metrics.height()
                                                : room.y() + (room.height() - metrics.height()) / 2;
    text = QRect(left, top, width, metrics.height() - metrics.descent());
    lines.push_back(text);
  }
  room.setHeight(room.height() - metrics.descent());
  return Placed{text, room, lines};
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
  return Placed{text, room, {text}};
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
  QRect text(label.x(), label.y(), metrics.size(Qt::TextShowMnemonic, box.title()).width(),
             metrics.ascent());
  text.translate(box.pos());
  // The style may set the line a pixel above the box, where the font's ascent holds only space.
  text.moveTop(std::max(text.top(), box.y()));
  // Inside the frame's left and right lines; it rises above the frame's top by design.
  const QRect room(box.x() + 1, text.y(), box.width() - 2, text.height());
  return Placed{text, room, {text}};
}

// What each caption needs beyond its room, one line each; empty when every one is whole.
std::vector<std::string> CaptionsCut(const QWidget& window) {
  std::vector<std::string> cut;
  struct Drawn {
    const QWidget* parent;
    QString where;
    std::vector<QRect> lines;
  };
  std::vector<Drawn> drawn;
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
    for (const Drawn& other : drawn) {
      if (other.parent != parent) continue;
      for (const QRect& line : placed->lines) {
        for (const QRect& other_line : other.lines) {
          if (line.intersects(other_line)) {
            cut.push_back((where + QStringLiteral("runs into ") + other.where).toStdString());
          }
        }
      }
    }
    drawn.push_back({parent, where, placed->lines});
    if (!placed->room.contains(text)) {
      cut.push_back((where + QStringLiteral("needs %1 x %2 at %5,%6, has %3 x %4 at %7,%8")
                                 .arg(text.width())
                                 .arg(text.height())
                                 .arg(placed->room.width())
                                 .arg(placed->room.height())
                                 .arg(text.x())
                                 .arg(text.y())
                                 .arg(placed->room.x())
                                 .arg(placed->room.y()))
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
      // A frame the caption sits in, as the converted number in its bevel, holds it.
      if (sibling == widget || !sibling->isVisibleTo(&window) ||
          sibling->geometry().contains(widget->geometry()) ||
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

// Run for each font a Debian system may draw the forms in: DejaVu Sans, the one every system has
// (fonts-dejavu-core), and Liberation Sans, which the package recommends. On Windows, the font the
// program chooses there.
class LabelRoomTest : public WindowTest, public ::testing::WithParamInterface<const char*> {
 protected:
#ifndef _WIN32
  // As on a system with no closer font: the one of the case stands in for the forms' font.
  void SetUp() override {
    WindowTest::SetUp();
    saved_ = QFont::substitutes(kFormsFont);
    QFont::removeSubstitutions(kFormsFont);
    QFont::insertSubstitution(kFormsFont, QString::fromLatin1(GetParam()));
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
    ASSERT_EQ(QString::fromLatin1(GetParam()), QFontInfo(window.font()).family())
        << "not installed";
#endif
    EXPECT_THAT(CaptionsCut(window), ::testing::IsEmpty())
        << QFontInfo(window.font()).family().toStdString();
  }

  static inline const QString kFormsFont = QStringLiteral("MS Sans Serif");
  QStringList saved_;
  std::unique_ptr<TfrmMain> main_;
};

TEST_P(LabelRoomTest, MainWindow) {
  main_ = std::make_unique<TfrmMain>(session_);
  // The converted number shown, as after typing a registration.
  auto* regnr = main_->findChild<QWidget*>(QStringLiteral("Regnr"));
  ASSERT_NE(nullptr, regnr);
  ExpectEveryCaptionWhole(*main_);
  regnr->setFocus();
  QTest::keyClicks(regnr, QStringLiteral("WWW999"));
  EXPECT_THAT(CaptionsCut(*main_), ::testing::IsEmpty());
}

TEST_P(LabelRoomTest, SettingsDialog) {
  main_ = std::make_unique<TfrmMain>(session_);
  TfrmSettings dialog(*main_, session_);
  ExpectEveryCaptionWhole(dialog);
}

TEST_P(LabelRoomTest, AboutBox) {
  main_ = std::make_unique<TfrmMain>(session_);
  NoLinks links;
  TAboutBox box(*main_, links);
  ExpectEveryCaptionWhole(box);
}

TEST_P(LabelRoomTest, HistoryWindow) {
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

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Fonts, LabelRoomTest, ::testing::Values("the program's"),
                         [](const auto&) { return std::string("WindowsFont"); });
#else
INSTANTIATE_TEST_SUITE_P(Fonts, LabelRoomTest, ::testing::Values("DejaVu Sans", "Liberation Sans"),
                         [](const auto& test) {
                           std::string name = test.param;
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });
#endif

}  // namespace
}  // namespace pelmora::ui
