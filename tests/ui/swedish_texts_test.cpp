/*
 * Checks that Qt's own texts are Swedish while a SwedishTexts object lives and return to what they
 * were once it is destroyed. The first two tests read them before, inside and after a block
 * holding the object, building the menu or box anew for each reading. The last keeps the object
 * throughout and searches what the command line writes.
 */
#include "ui/swedish_texts.h"

#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include <gtest/gtest.h>

#include "command_line/command_line.h"

namespace pelmora::ui {
namespace {

// Drops the mnemonic mark and the shortcut after the tab: "&Undo\tCtrl+Z" becomes "Undo". The
// caller owns the menu Qt creates, hence the unique_ptr.
QStringList MenuTexts(QLineEdit& field) {
  const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
  QStringList texts;
  for (const QAction* action : menu->actions()) {
    if (!action->isSeparator())
      texts << action->text().remove(QLatin1Char('&')).section('\t', 0, 0);
  }
  return texts;
}

TEST(SwedishTextsTest, TheFieldsContextMenuSpeaksSwedishWhileInstalled) {
  QLineEdit field(QStringLiteral("ABC123"));
  const QStringList english = MenuTexts(field);
  // Without English to begin with, the checks below for missing English words would prove nothing.
  ASSERT_TRUE(english.contains(QStringLiteral("Undo"))) << english.join('|').toStdString();
  {
    const SwedishTexts swedish;
    const QStringList texts = MenuTexts(field);
    EXPECT_TRUE(texts.contains(QString::fromUtf8("Ångra"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Klipp ut"))) << texts.join('|').toStdString();
    for (const char* word : {"Undo", "Cut", "Copy", "Paste", "Select All"}) {
      EXPECT_FALSE(texts.contains(QLatin1String(word))) << word;
    }
  }
  EXPECT_EQ(english, MenuTexts(field));
}

// A question's buttons are Qt's own: "Ja" and "Nej", as on a Swedish desktop, and English again
// without the catalogue.
TEST(SwedishTextsTest, AQuestionsButtonsAreSwedish) {
  const auto buttons = [] {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Pelmora"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // The mnemonic marks stay in here, so "&Ja" is expected with its mark and "Avbryt" without.
    return QStringList{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
                       box.button(QMessageBox::Cancel)->text()};
  };
  const QStringList english = buttons();
  {
    const SwedishTexts swedish;
    EXPECT_EQ(
        (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nej"), QStringLiteral("Avbryt")}),
        buttons());
  }
  EXPECT_EQ(english, buttons());
}

// The command line's own headings and mistakes come from Qt's parser, in Swedish.
TEST(SwedishTextsTest, TheCommandLinesHeadingsAndMistakesAreSwedish) {
  const SwedishTexts swedish;
  const struct {
    const char* argument;
    const char* expected;  // UTF-8, in the output or the error
  } cases[] = {
      {"--help", "Användning: "},
      {"--help", "Flaggor:"},
      {"--bogus", "pelmora: Okänd flagga 'bogus'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    // Fresh for each case, so that one case's output cannot satisfy the next.
    std::string out;
    std::string err;
    HandleCommandLine({QStringLiteral("pelmora"), QLatin1String(c.argument)}, out, err);
    // Joined, so a case need not say which of the two strings holds its text.
    EXPECT_NE(std::string::npos, (out + err).find(c.expected)) << out << err;
  }
}

}  // namespace
}  // namespace pelmora::ui
