#pragma once
// Qt's own texts in Swedish, as the rest of the program is: the line edits' context menu, the file
// and print dialogs (Qt's Swedish catalogue, qt_sv.qm from Debian's qt6-translations-l10n, or the
// one shipped beside the Windows program), and the command line's headings and mistakes and the
// message boxes' buttons (Ja, Nej, Avbryt), which that catalogue lacks and ours gives.

#include <memory>

class QTranslator;

namespace pelmora::ui {

// Both catalogues, installed into the running application for as long as this lives. A missing
// qt_sv.qm leaves Qt's own texts in English; nothing fails.
class SwedishTexts {
 public:
  SwedishTexts();
  ~SwedishTexts();
  SwedishTexts(const SwedishTexts&) = delete;
  SwedishTexts& operator=(const SwedishTexts&) = delete;

 private:
  std::unique_ptr<QTranslator> qt_;
  std::unique_ptr<QTranslator> own_;
};

}  // namespace pelmora::ui
