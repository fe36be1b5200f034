#pragma once
// Qt's own texts (the folder chooser's "Suchen in:", the edit fields' context menus, the standard buttons)
// in German, as the rest of the program.
class QTranslator;

// Loads Qt's German translation (qtbase_de from Qt's translations folder) into the application; returns the
// installed translator, or null when the translation is not installed (Qt's texts then stay English).
QTranslator* InstallQtGermanTranslation();
