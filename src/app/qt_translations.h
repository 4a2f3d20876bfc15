#pragma once
// Qt's own texts (the OK and Cancel of its dialog buttons, its message boxes and edit menus) in
// Chinese: the terminal speaks Chinese throughout.

class QCoreApplication;

namespace lq {

// Loads Qt's simplified-Chinese translations (qtbase_zh_CN from Qt's translation folder) into the
// application. False when they are not installed; the texts then stay Qt's English ones.
bool installQtTranslations(QCoreApplication& app);

}  // namespace lq
