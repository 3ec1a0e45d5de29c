#pragma once
// The language a program speaks in the GUI layer: Qt's own texts (standard
// buttons, print and file dialogs) from Qt's translations, the GUI layer's own
// standard texts (navigator hints, the delete question) and the locale of
// Qt's dialogs (the file dialog's dates). The application holds it
// (Application::setLanguage); each program's start sets it.

namespace vesk::ui {

enum class Language { english, german };

// Installs the language's translations and locale in the application in place
// of the ones before. False when Qt's translations of it are not installed:
// Qt's buttons then stay English.
bool useLanguage(Language language);

} // namespace vesk::ui
