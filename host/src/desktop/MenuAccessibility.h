#pragma once

#include <QKeySequence>
#include <QString>

class QAction;

namespace host {

// What a screen reader is told of a menu item. An item's text may carry a column after
// a tab ("Cu&t\tCtrl+X") that shows a key without binding it; read as the text it
// would be "Cut Ctrl+X". So the name is the text before the tab without its &s, the
// key after the tab is the item's shortcut, and the mnemonic is told as Alt and the
// letter in upper case, as every key sequence names its letters.
struct MenuItemSpeech {
    QString name;
    QKeySequence shortcut; // the action's own, else the key that its text names
    QString mnemonic;      // "Alt+T", empty without one
};

MenuItemSpeech menuItemSpeech(const QAction& action);

// Makes the desktop's menu items speak as above; once for the application.
void installMenuAccessibility();

} // namespace host
