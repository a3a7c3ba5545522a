#include "ui/swedish_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstring>

namespace pelmora::ui {
namespace {

// The command line's texts that Qt's Swedish catalogue does not have.
class CommandLineTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;

  bool isEmpty() const override { return false; }

  QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (std::strcmp(context, "QCommandLineParser") != 0) return {};
    static const struct {
      const char* source;
      const char* swedish;  // UTF-8
    } kTexts[] = {
        {"Usage: %1", "Användning: %1"},
        {"Options:", "Flaggor:"},
        {"Arguments:", "Argument:"},
        {"[options]", "[flaggor]"},
        {"Displays help on commandline options.", "Visar hjälp om kommandoradens flaggor."},
        {"Displays help, including generic Qt options.",
         "Visar hjälp, också om Qts allmänna flaggor."},
        {"Displays version information.", "Visar programmets version."},
        {"Unknown option '%1'.", "Okänd flagga '%1'."},
        {"Unknown options: %1.", "Okända flaggor: %1."},
        {"Missing value after '%1'.", "Värde saknas efter '%1'."},
        {"Unexpected value after '%1'.", "Oväntat värde efter '%1'."},
    };
    for (const auto& text : kTexts) {
      if (std::strcmp(source, text.source) == 0) return QString::fromUtf8(text.swedish);
    }
    return {};
  }
};

}  // namespace

SwedishTexts::SwedishTexts()
    : qt_(std::make_unique<QTranslator>()), own_(std::make_unique<CommandLineTexts>()) {
  // Beside the program first (the Windows program carries its own), then Qt's own folder.
  if (qt_->load(QStringLiteral("qt_sv"),
                QCoreApplication::applicationDirPath() + QStringLiteral("/translations")) ||
      qt_->load(QStringLiteral("qt_sv"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt_.get());
  }
  // Asked before Qt's: translators are asked newest first.
  QCoreApplication::installTranslator(own_.get());
}

SwedishTexts::~SwedishTexts() {
  QCoreApplication::removeTranslator(own_.get());
  QCoreApplication::removeTranslator(qt_.get());
}

}  // namespace pelmora::ui
