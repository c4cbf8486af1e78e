// The second baseline of start_bench: a bare Qt program that draws, by hand-written
// code, the first frame that `menudesk --exit-after-show` draws on the sample. The
// same main window, fitted to the screen as the desktop fits itself: the sample's six menu titles, the speed bar's five
// buttons (text beside icon) with the same PNGs, a status bar with its two labels,
// and the launcher in an MDI window: its texts wrapped at the same sizes, the box,
// the field with its label and the codes in it, the hint, the two buttons with their
// labels; the field has the focus. Nothing is read from a file or a table and no
// menu is built beyond the titles: what menudesk does on top of this is what its
// machinery costs. It exits after the launcher's first paint, as the desktop does
// with --exit-after-show. It links Qt Widgets alone.
//
//   same_screen_desktop [--screenshot FILE] [MYFORM]
//       FILE: the desktop as drawn, to set beside menudesk --screenshot on the sample;
//       MYFORM: the screen of the sample's scripted form instead of the launcher's

#include "ExitAfterPaint.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <memory>
#include <vector>

namespace {

// The form's twips at the screen's resolution, as the desktop places them.
struct Twips {
    double perTwip;
    QRect operator()(int x, int y, int width, int height) const
    {
        const auto px = [this](int twips) { return int(twips * perTwip + 0.5); };
        return QRect(px(x), px(y), px(width), px(height));
    }
};

QLabel* text(const QString& shown, QWidget* parent, const QRect& rect)
{
    auto* label = new QLabel(shown, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(rect);
    return label;
}

QPushButton* button(const QString& shown, QWidget* parent, const QRect& rect, const QRect& labelRect)
{
    auto* button = new QPushButton(parent);
    button->setAutoDefault(true);
    auto* label = new QLabel(shown, button);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(labelRect);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->setGeometry(rect);
    return button;
}

// The launcher's page, at the places its form file gives.
QWidget* launcherPage(double perTwip)
{
    const Twips at { perTwip };
    auto* page = new QWidget;
    page->setFixedSize(at(0, 0, 6135, 5670).size());
    text("This window represents your launcher form used to launch other forms", page, at(330, 225, 5385, 975));
    auto* box = new QFrame(page);
    box->setFrameShape(QFrame::Box);
    box->setGeometry(at(555, 1515, 4920, 2580));
    text("If you want to see the affect of the security code on which menu items appear in the menu, you can change "
         "the user security code using the field below.  By default, the menu will be built for a user with all "
         "three codes.",
         box, at(135, 180, 4635, 1635));
    auto* field = new QWidget(box);
    auto* fieldLabel = new QLabel("User's Security code:", field);
    fieldLabel->setGeometry(at(165, 140, 1935, 255));
    auto* edit = new QLineEdit(field);
    edit->setGeometry(at(2250, 125, 930, 300));
    fieldLabel->setBuddy(edit);
    field->setGeometry(at(285, 1965, 3324, 565));
    text("(A, B, C)", box, at(3600, 2112, 750, 270));
    button("Rebuild Menu", page, at(555, 4537, 1965, 480), at(262, 97, 1440, 285));
    button("Close", page, at(3510, 4537, 1965, 480), at(697, 97, 570, 285));
    edit->setText("ABC");
    edit->setFocus(Qt::OtherFocusReason);
    return page;
}

// The sample's scripted form MYFORM's page, as launcherPage.
QWidget* scriptedPage(double perTwip)
{
    const Twips at { perTwip };
    auto* page = new QWidget;
    page->setFixedSize(at(0, 0, 6135, 3300).size());
    text("This form's code is the script MYFORM.js in the application's folder.", page, at(330, 225, 5385, 540));
    auto* field = new QWidget(page);
    auto* fieldLabel = new QLabel("Your name:", field);
    fieldLabel->setGeometry(at(0, 90, 1400, 270));
    auto* edit = new QLineEdit(field);
    edit->setGeometry(at(1500, 45, 3000, 330));
    fieldLabel->setBuddy(edit);
    field->setGeometry(at(330, 900, 5385, 450));
    text("", page, at(330, 1560, 5385, 600));
    button("Greet", page, at(555, 2400, 1965, 480), at(650, 97, 700, 285));
    button("Close", page, at(3510, 2400, 1965, 480), at(697, 97, 570, 285));
    edit->setFocus(Qt::OtherFocusReason);
    return page;
}

// An icon with the one picture the bar draws, read as PNG: the cheapest way Qt offers.
QIcon icon(const char* name, int size)
{
    QIcon icon;
    QImage image;
    if (image.load(QString(":/icons/%1-%2.png").arg(name).arg(size), "PNG"))
        icon.addPixmap(QPixmap::fromImage(std::move(image)));
    return icon;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const qsizetype option = arguments.indexOf("--screenshot");
    const QString screenshot = option > 0 && option + 1 < arguments.size() ? arguments[option + 1] : QString();
    // MYFORM: the screen of the sample's scripted form, which opens under the desktop's
    // own bar; otherwise the launcher's, under the application's bar.
    const bool scripted = arguments.contains("MYFORM");
    const char* title = scripted ? "Scripted Form" : "Launcher";
    // The window icon, drawn in the launcher's title bar.
    QApplication::setWindowIcon(icon("menudesk", 16));
    QMainWindow desktop;
    desktop.setWindowTitle(title);
    auto* area = new QMdiArea(&desktop);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    desktop.setCentralWidget(area);
    const auto titles = scripted ? std::vector<const char*> { "&File", "&Edit", "&View", "&Window", "&Tools", "&Help" }
                                 : std::vector<const char*> { "&File", "&Edit", "F&orms", "&Tools", "&Window", "&Help" };
    for (const char* menu : titles)
        desktop.menuBar()->addMenu(menu);

    QToolBar* bar = desktop.addToolBar("Speed Bar");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const int iconSize = bar->iconSize().width();
    const auto add = [&](const char* shown, const char* name, bool enabled) {
        QAction* action = bar->addAction(icon(name, iconSize), shown);
        action->setEnabled(enabled);
    };
    // Cut and Copy have no selection to act on, Paste an empty clipboard.
    add("Cut", "edit-cut", false);
    add("Copy", "edit-copy", false);
    add("Paste", "edit-paste", false);
    bar->addSeparator();
    add("Tile", "view-tile", true);
    add("Cascade", "view-cascade", true);

    desktop.statusBar()->showMessage(QString());
    // The codes the menu was built for, and the signed-in user (none).
    desktop.statusBar()->addPermanentWidget(new QLabel(scripted ? "" : "Security code: ABC", desktop.statusBar()));
    desktop.statusBar()->addPermanentWidget(new QLabel(desktop.statusBar()));
    // 1024 x 720 where the screen has room, as the desktop fits itself (offscreen, whose
    // screen is 800 x 600, it is 784 wide).
    const QRect room = desktop.screen()->availableGeometry();
    desktop.resize(QSize(1024, 720).boundedTo(room.size() - QSize(16, 40)).expandedTo(QSize(200, 150)));
    desktop.show();

    std::unique_ptr<ExitAfterPaint> exit;
    QTimer::singleShot(0, &desktop, [&] {
        const double perTwip = desktop.logicalDpiX() / 1440.0;
        QWidget* page = scripted ? scriptedPage(perTwip) : launcherPage(perTwip);
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
        QMdiSubWindow* sub = area->addSubWindow(scroll);
        sub->setWindowTitle(title);
        sub->show();
        const QSize frame = sub->size() - sub->contentsRect().size();
        sub->resize((page->size() + frame).boundedTo(area->viewport()->size()));
        area->setActiveSubWindow(sub);
        exit = std::make_unique<ExitAfterPaint>(page, [&desktop, screenshot] {
            return screenshot.isEmpty() || desktop.grab().save(screenshot, "PNG") ? 0 : 1;
        });
    });
    return QApplication::exec();
}
