#pragma once

// The desktop's open windows, as the host keeps them (HostPrivate's window calls,
// Windows.cpp), and the message boxes it shows.

#include "HostPrivate.h"

#include <QMdiSubWindow>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

class QMessageBox;

namespace host {

// The message box showBox shows for box: wide enough for its caption.
std::unique_ptr<QMessageBox> messageBox(const Box& box, QWidget* parent);

// An open form or report window, in the desktop's stacking order.
struct WindowEntry {
    using Kind = WindowKind;
    std::uint64_t id = 0;
    Kind kind = Kind::Form;
    QPointer<QMdiSubWindow> sub;
    FormWindow* form = nullptr; // forms only; owned by sub
    std::string title;          // whole; the window shows at most WindowTitleShown characters of it
};

// The most characters of a title that a window's frame and the Window menu show: Qt
// elides a title to its frame's width again on every paint, which took half a minute
// for a title of megabytes. Lookups by title compare the whole title.
inline constexpr std::size_t WindowTitleShown = 100;
// The same for the text of a message box, which Qt lays out whole: a box of 10 MB
// took over a minute to show. A responder is given the whole text.
inline constexpr std::size_t BoxTextShown = 2000;

} // namespace host
