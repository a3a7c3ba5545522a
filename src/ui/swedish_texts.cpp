/*
 * Gives Qt's own texts in Swedish through two translators installed in the running application:
 * the catalogue qt_sv, when one can be loaded, and the table compiled in here. Qt asks the table
 * first, goes on to the catalogue for a text the table lacks, and shows the English source when
 * neither has it. A QCoreApplication must exist before a SwedishTexts is made, since both the
 * search for the program's folder and the installing go through it.
 */
#include "ui/swedish_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstring>

namespace pelmora::ui {
namespace {

// Qt's texts that its Swedish catalogue does not have: the command line's, and the buttons of the
// message boxes (Qt 6 names them under QPlatformTheme, which that older catalogue never had).
class OwnTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;

  // The base class answers from a loaded catalogue file, and this class loads none. Qt would then
  // take the translator for empty and not announce the language change when it is installed.
  bool isEmpty() const override { return false; }

  // Looks for an entry where both context and source are equal, so "Cancel" under QPlatformTheme
  // gives "Avbryt" while the same word under another context is left to the next translator.
  QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    // A source must match Qt's own text to the byte, its & and %1 included, or the entry is never
    // found. The translation keeps %1, which the caller fills in afterwards.
    static const struct {
      const char* context;
      const char* source;
      const char* swedish;  // UTF-8
    } kTexts[] = {
        {"QCommandLineParser", "Usage: %1", "Användning: %1"},
        {"QCommandLineParser", "Options:", "Flaggor:"},
        {"QCommandLineParser", "Arguments:", "Argument:"},
        {"QCommandLineParser", "[options]", "[flaggor]"},
        {"QCommandLineParser", "Displays help on commandline options.",
         "Visar hjälp om kommandoradens flaggor."},
        {"QCommandLineParser", "Displays help, including generic Qt options.",
         "Visar hjälp, också om Qts allmänna flaggor."},
        {"QCommandLineParser", "Displays version information.", "Visar programmets version."},
        {"QCommandLineParser", "Unknown option '%1'.", "Okänd flagga '%1'."},
        {"QCommandLineParser", "Unknown options: %1.", "Okända flaggor: %1."},
        {"QCommandLineParser", "Missing value after '%1'.", "Värde saknas efter '%1'."},
        {"QCommandLineParser", "Unexpected value after '%1'.", "Oväntat värde efter '%1'."},
        {"QPlatformTheme", "&Yes", "&Ja"},
        {"QPlatformTheme", "&No", "&Nej"},
        {"QPlatformTheme", "Yes to &All", "Ja till &alla"},
        {"QPlatformTheme", "N&o to All", "N&ej till alla"},
        {"QPlatformTheme", "Cancel", "Avbryt"},
        {"QPlatformTheme", "Close", "Stäng"},
        {"QPlatformTheme", "Open", "Öppna"},
        {"QPlatformTheme", "Save", "Spara"},
        {"QPlatformTheme", "Save All", "Spara alla"},
        {"QPlatformTheme", "Discard", "Förkasta"},
        {"QPlatformTheme", "Close without Saving", "Stäng utan att spara"},
        {"QPlatformTheme", "Abort", "Avbryt"},
        {"QPlatformTheme", "Retry", "Försök igen"},
        {"QPlatformTheme", "Ignore", "Ignorera"},
        {"QPlatformTheme", "Apply", "Verkställ"},
        {"QPlatformTheme", "Reset", "Återställ"},
        {"QPlatformTheme", "Restore Defaults", "Återställ standardvärden"},
        {"QPlatformTheme", "Help", "Hjälp"},
    };
    for (const auto& text : kTexts) {
      if (std::strcmp(context, text.context) == 0 && std::strcmp(source, text.source) == 0) {
        return QString::fromUtf8(text.swedish);
      }
    }
    // A null string tells Qt to ask the next translator; an empty but non-null one would be shown
    // as the translation.
    return {};
  }
};

}  // namespace

SwedishTexts::SwedishTexts()
    : qt_(std::make_unique<QTranslator>()), own_(std::make_unique<OwnTexts>()) {
  // Beside the program first (the Windows program carries its own), then Qt's own folder.
  if (qt_->load(QStringLiteral("qt_sv"),
                QCoreApplication::applicationDirPath() + QStringLiteral("/translations")) ||
      qt_->load(QStringLiteral("qt_sv"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Reached when either folder gave a catalogue; otherwise qt_ stays out of the application.
    QCoreApplication::installTranslator(qt_.get());
  }
  // Asked before Qt's: translators are asked newest first.
  QCoreApplication::installTranslator(own_.get());
}

// Both are taken out while they still exist, before the members are deleted. If qt_ was never
// installed, removing it does nothing.
SwedishTexts::~SwedishTexts() {
  QCoreApplication::removeTranslator(own_.get());
  QCoreApplication::removeTranslator(qt_.get());
}

}  // namespace pelmora::ui
