#pragma once
// The German face of the GUI layer for a German program: Qt's own texts
// (standard buttons, print and file dialogs) from Qt's German translations,
// and the GUI layer's own standard texts (navigator hints, the delete
// question). Programs that do not ask for it keep the English texts.

namespace vesk::ui {

// Installs both translations in the application. False when Qt's German
// translations are not installed: Qt's buttons then stay English.
bool useGermanTexts();

} // namespace vesk::ui
