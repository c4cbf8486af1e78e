// Popups holding bars and breaks, shown in columns on the real desktop, offscreen:
// where the items stand, the mouse and the keys, a choice carried out, the pixels.
#include "TestSupport.h"

#include "ColumnMenu.h"
#include "Deliverables.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "host/Form.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <map>

namespace test {
namespace {

using host::ColumnMenu;

// The name goes into `param` and the library is fixed as AUXLIB. `keys` is set after `item()` has
// built the row, while `state` passes through it: "H" on &Gamma, "D" on Disabled.
MenuRow method(std::string parent, std::string text, double order, std::string tag, std::string name,
               std::string keys = {}, std::string state = {})
{
    MenuRow r = item(std::move(parent), std::move(text), 2, order, std::move(tag), {}, std::move(state));
    r.exec = "Method";
    r.lib = "AUXLIB";
    r.param = std::move(name);
    r.keys = std::move(keys);
    return r;
}

// `formParam` holds two parts split by a bar, as in "FORMB|Form B". `multi` stays empty except on
// &Delta, where "Y" goes with the click test that expects a second Form B window beside one
// already open.
MenuRow form(std::string parent, std::string text, double order, std::string tag, std::string formParam,
             std::string multi = {})
{
    MenuRow r = item(std::move(parent), std::move(text), 2, order, std::move(tag));
    r.exec = "Form";
    r.param = std::move(formParam);
    r.multi = std::move(multi);
    return r;
}

// "&Cols": three columns, a break between the first two and a bar before the third;
// beside it plain popups, one of which holds a column popup.
std::vector<MenuRow> columnRows()
{
    // Within &Cols the orders 1 to 4, 6 to 8 and 10 to 11 are the three columns, with the dividers
    // at 5 and 9. &Gamma and G&amma share their letters and differ in state, so the pixel test can
    // compare bold ink with plain ink. Changing a row here shifts the expectations of several
    // tests.
    return {
        method("&Sub", "Sub &one", 1, "41", "DoMethodA"),
        method("&Sub", "Sub &two", 2, "42", "DoMethodB"),
        method("&Inner", "Inner &left", 3, "43", "DoMethodA"),
        row("&Inner", "Break", 2, 4),
        method("&Inner", "Inner &right", 5, "44", "DoMethodB"),
        form("&Cols", "&Alpha", 1, "11", "FORMA|Form A"),
        method("&Cols", "&Beta", 2, "12", "DoMethodA", "Ctrl+B"),
        row("&Cols", "Separator", 2, 3),
        method("&Cols", "&Gamma", 4, "13", "DoMethodB", {}, "H"),
        row("&Cols", "Break", 2, 5),
        form("&Cols", "&Delta", 6, "14", "FORMB|Form B", "Y"),
        row("&Cols", "&Sub", 2, 7),
        method("&Cols", "Disabled", 8, "15", "DoMethodB", {}, "D"),
        row("&Cols", "Bar", 2, 9),
        method("&Cols", "&Omega", 10, "16", "DoMethodA", "Ctrl+O"),
        method("&Cols", "G&amma", 11, "17", "DoMethodB"),
        method("&First", "First one", 12, "21", "DoMethodA"),
        method("&Plain", "Plain one", 13, "22", "DoMethodA"),
        row("&Plain", "&Inner", 2, 14),
        method("&Next", "Next one", 15, "23", "DoMethodA"),
        row("Main", "&First", 9, 1), row("Main", "&Cols", 9, 2), row("Main", "&Plain", 9, 3), row("Main", "&Next", 9, 4),
    };
}

// Records, with each box, whether a popup was still open when the command ran.
class PopupWatchingResponder : public RecordingResponder {
public:
    // The popup state is noted before the base class answers, so it is the state at the moment the
    // box came up.
    std::string answer(const host::Box& box) override
    {
        popupOpenAtBox.push_back(QApplication::activePopupWidget() != nullptr);
        return RecordingResponder::answer(box);
    }
    // One entry per answered box, in the order of the answers. A command that ran after its popup
    // closed leaves false.
    std::vector<bool> popupOpenAtBox;
};

// A test starts its own desktop, since the menu rows differ from case to case. The helpers take
// item texts with their ampersands, as written in the rows.
class ColumnMenuTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        work.copySampleFiles();
    }

    // Writes the rows, then builds the host on that folder, and waits until the desktop is exposed
    // because later clicks and geometry need a window on screen. It returns void because ASSERT
    // macros use a bare return; a failed one leaves this function but not the calling test.
    void startDesktop(const std::vector<MenuRow>& rows = columnRows())
    {
        work.writeMenu(rows);
        host = std::make_unique<host::Host>(host::HostOptions { work.path(), false });
        registerDeliverables(*host);
        host->setDialogResponder(&watcher);
        // This object ends with the function, yet the Launcher window stays: a later test still
        // finds "Launcher" among the window titles.
        host::Form launcher(*host);
        ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
        desktop().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop()));
        processEvents();
    }
    host::Desktop& desktop() const { return host->d().desktop(); }
    QMenuBar* bar() const { return desktop().menuBar(); }

    // The match is exact, ampersand included. A missing title is recorded as a failure and gives
    // null, which `open()` passes on to its caller.
    QAction* barItem(const QString& title) const
    {
        for (QAction* action : bar()->actions())
            if (action->text() == title)
                return action;
        ADD_FAILURE() << "no popup " << title.toStdString();
        return nullptr;
    }
    // Opens a popup of the bar as a click on it does.
    QMenu* open(const QString& title)
    {
        QAction* action = barItem(title);
        if (!action)
            return nullptr;
        // The click lands in the middle of the bar item, so the popup is placed and opened by the
        // menu bar itself and not by a direct call to show it.
        QTest::mouseClick(bar(), Qt::LeftButton, {}, bar()->actionGeometry(action).center());
        QMenu* popup = action->menu();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popup)) << title.toStdString();
        return popup;
    }
    // Compares the part before the tab, because a shortcut follows the text there: "&Beta" finds
    // an action whose text is "&Beta", a tab and "Ctrl+B". The ampersand counts, which keeps
    // &Gamma and G&amma apart.
    static QAction* find(const QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions())
            if (action->text().section('\t', 0, 0) == text)
                return action;
        ADD_FAILURE() << "no item " << text.toStdString();
        return nullptr;
    }
    // The cast gives null both for a null menu and for a plain QMenu. The failure recorded here
    // does not stop the test, so a caller has to check the result before using it.
    static ColumnMenu* columns(QMenu* menu)
    {
        auto* columns = qobject_cast<ColumnMenu*>(menu);
        EXPECT_NE(columns, nullptr) << "not shown in columns: " << (menu ? menu->title().toStdString() : "(none)");
        return columns;
    }
    // The mouse over `position`, moved there in steps as a hand moves it.
    static void hover(QMenu* menu, QPoint position)
    {
        // Nine moves are sent, from 8 pixels below down to offset 0, so the last is exactly at
        // `position`. `sendEvent` delivers each before it returns, so the highlight can be checked
        // straight afterwards.
        for (int step = 8; step >= 0; --step) {
            const QPoint at = position + QPoint(0, step);
            QMouseEvent move(QEvent::MouseMove, at, menu->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(menu, &move);
        }
    }
    // The key goes to whichever popup is active at that moment. Once Right has opened a submenu,
    // the next key therefore reaches the submenu and not the popup below it.
    static void key(int key)
    {
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr) << "no popup open for the key";
        QTest::keyClick(popup, Qt::Key(key));
    }
    // Column popups are asked through `highlighted()` and plain ones through `activeAction()`, so
    // one helper serves both &Cols and its plain submenu &Sub. The shortcut after the tab is cut
    // off.
    static QString highlighted(QMenu* menu)
    {
        auto* columns = qobject_cast<ColumnMenu*>(menu);
        const QAction* action = columns ? columns->highlighted() : menu->activeAction();
        return action ? action->text().section('\t', 0, 0) : QString("(none)");
    }
    // Mapping the corner alone is enough, as going from widget to screen coordinates shifts a
    // rectangle without resizing it. Rectangles of different popups can be compared only after
    // this step.
    static QRect global(const QWidget* widget, const QRect& rect) { return QRect(widget->mapToGlobal(rect.topLeft()), rect.size()); }
    // Each entry of the shown popup as text@column; "-", "|" and "~" for separators,
    // bars and breaks.
    std::string shownColumns(const std::string& popup)
    {
        // Reads the desktop's menu entries, not the widgets, so it works while the popup is
        // closed. Only top-level entries are searched, so a nested popup such as &Inner would not
        // be found.
        for (const host::MenuEntry& entry : desktop().shownMenu()) {
            if (entry.text != popup || !entry.entries)
                continue;
            std::string out;
            for (const host::MenuEntry& inner : *entry.entries) {
                // A null divider means an ordinary item, whose text is then used up to its tab, or
                // whole when it has none.
                const char* divider = inner.kind == host::MenuEntry::Kind::Separator ? "-"
                    : inner.kind == host::MenuEntry::Kind::Bar                       ? "|"
                    : inner.kind == host::MenuEntry::Kind::Break                     ? "~"
                                                                                     : nullptr;
                out += (out.empty() ? "" : " ") + (divider ? std::string(divider) : inner.text.substr(0, inner.text.find('\t')))
                    + "@" + std::to_string(inner.column);
            }
            return out;
        }
        // The name in the result makes a failed comparison say which popup was missing.
        return "(no popup " + popup + ")";
    }

    PopupWatchingResponder watcher;
};

TEST_F(ColumnMenuTest, ColumnsAndTheBarLineStandWhereTheRowsPutThem)
{
    startDesktop();
    // A break or bar carries the number of the column it opens, so the one after &Gamma is @1 and
    // the one after Disabled @2. The separator opens none and stays @0 with its neighbours.
    EXPECT_EQ(shownColumns("&Cols"),
              "&Alpha@0 &Beta@0 -@0 &Gamma@0 ~@1 &Delta@1 &Sub@1 Disabled@1 |@2 &Omega@2 G&amma@2");
    QMenu* popup = open("&Cols");
    ColumnMenu* menu = columns(popup);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->columns(), 3);

    const QRect alpha = menu->itemGeometry(find(menu, "&Alpha")), beta = menu->itemGeometry(find(menu, "&Beta"));
    const QRect gamma = menu->itemGeometry(find(menu, "&Gamma")), delta = menu->itemGeometry(find(menu, "&Delta"));
    const QRect sub = menu->itemGeometry(find(menu, "&Sub")), omega = menu->itemGeometry(find(menu, "&Omega"));
    // A column goes down; the next one starts to the right, level with the first.
    EXPECT_EQ(beta.left(), alpha.left());
    EXPECT_GT(gamma.top(), beta.bottom());
    EXPECT_GT(delta.left(), alpha.right());
    EXPECT_EQ(delta.top(), alpha.top());
    EXPECT_EQ(sub.left(), delta.left());
    EXPECT_GT(omega.left(), delta.right());
    EXPECT_EQ(omega.top(), alpha.top());
    // Omega stands in the last column and Gamma is the lowest item of the longest one, so together
    // they show that the popup is wide and tall enough.
    EXPECT_TRUE(popup->rect().contains(omega) && popup->rect().contains(gamma));
    EXPECT_EQ(popup->size(), popup->sizeHint());

    // The separator is a row of the first column; the bar is a line between the last two.
    const QRect separator = menu->itemGeometry(popup->actions().at(2));
    EXPECT_GT(separator.top(), beta.bottom());
    EXPECT_LT(separator.bottom(), gamma.top());
    // This has to stop the test on failure, since `front()` on an empty list is undefined.
    ASSERT_EQ(menu->barLines().size(), 1);
    const QRect line = menu->barLines().front();
    EXPECT_GT(line.left(), delta.right());
    EXPECT_LT(line.right(), omega.left());
    // The line must reach down to Gamma although Gamma is not next to it: the first column is the
    // tallest, and the bar runs the height of the whole popup, not that of its neighbours.
    EXPECT_LE(line.top(), alpha.top());
    EXPECT_GE(line.bottom(), gamma.bottom());
    EXPECT_EQ(menu->itemAt(omega.center()), find(menu, "&Omega"));
    EXPECT_EQ(menu->itemAt(line.center()), nullptr);
}

struct LayoutCase {
    // Becomes the suffix of the test's name through the lambda at the instantiation, so it must be
    // unique and hold only letters, digits and underscores.
    const char* name;
    std::vector<std::string> rows; // item texts, "Break", "Bar", "Separator"
    std::string shown;             // shownColumns()
    // Also sizes the list of column spans in the test, so each column number the menu reports has
    // to be below it.
    int columns;
    int barLines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `LayoutCase`. Without it a failing case would be printed as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from the GoogleTest base class, so only the parameter interface is
// added; `TestWithParam` would bring in that base a second time.
class ColumnLayoutTest : public ColumnMenuTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ColumnLayoutTest, EachColumnStandsRightOfTheLast)
{
    const LayoutCase& c = GetParam();
    std::vector<MenuRow> rows;
    std::map<std::string, int> seen;
    int order = 0;
    for (const std::string& text : c.rows) {
        ++order;
        const bool divider = text == "Break" || text == "Bar" || text == "Separator";
        // "Item" is a key: a divider's second row is written in lower case, as it may be.
        std::string written = text;
        // The count is read before it goes up: the first "Separator" is kept as it is and the
        // second becomes "separator". A third would be lower case too and clash with the second,
        // so a case may repeat a divider once. The cast to unsigned char keeps `tolower` within
        // its defined range.
        if (seen[text]++ > 0)
            std::transform(written.begin(), written.end(), written.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        // The position serves as both order and tag, so the third text of a case gets order 3 and
        // tag "3".
        rows.push_back(divider ? row("&P", written, 2, order) : method("&P", text, order, std::to_string(order), "DoMethodA"));
    }
    rows.push_back(row("Main", "&P", 9, 1));
    startDesktop(rows);
    EXPECT_EQ(shownColumns("&P"), c.shown);
    ColumnMenu* menu = columns(open("&P"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->columns(), c.columns);
    EXPECT_EQ(menu->barLines().size(), c.barLines);
    // Every shown item of a column starts where the column's first does, and further
    // right than everything in the column before.
    std::vector<QRect> spans(std::size_t(c.columns));
    // A null rectangle means the action has no place in the popup, as with a separator at a
    // column's edge. It is skipped so that it cannot become the start of a span.
    for (QAction* action : menu->actions()) {
        const QRect rect = menu->itemGeometry(action);
        if (rect.isNull())
            continue;
        QRect& span = spans[std::size_t(menu->columnOf(action))];
        if (span.isNull())
            span = rect;
        EXPECT_EQ(rect.left(), span.left()) << action->text().toStdString();
        // The span grows to the widest item, so the check below compares a column's left edge with
        // the furthest right edge of the column before, not just with that of its first item.
        span |= rect;
    }
    for (std::size_t i = 1; i < spans.size(); ++i) {
        EXPECT_GT(spans[i].left(), spans[i - 1].right()) << "column " << i;
        EXPECT_EQ(spans[i].top(), spans[0].top()) << "column " << i;
    }
}

// In the third case both the break and the bar between "a" and "b" are @1: two dividers in a row
// make one step to the right, giving two columns and not three, and the bar among them still draws
// its line.
INSTANTIATE_TEST_SUITE_P(Dividers, ColumnLayoutTest, ::testing::Values(
    LayoutCase { "BreakAndBar", { "a", "Break", "b", "Bar", "c" }, "a@0 ~@1 b@1 |@2 c@2", 3, 1 },
    LayoutCase { "LeadingAndTrailingDividersMakeNoEmptyColumn", { "Bar", "a", "b", "Break" }, "|@0 a@0 b@0 ~@0", 1, 0 },
    LayoutCase { "ABarAmongRepeatedDividersDrawsItsLine", { "a", "Break", "Bar", "b" }, "a@0 ~@1 |@1 b@1", 2, 1 },
    LayoutCase { "SeparatorsAtAColumnsEdgeDoNotShow", { "a", "Separator", "Break", "Separator", "b", "c" },
                 "a@0 -@0 ~@1 -@1 b@1 c@1", 2, 0 }),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(ColumnMenuTest, APopupTooTallForOneColumnStillOpensUnderItsBarItem)
{
    // 60 items would not fit the screen in one column, so QMenu itself would place the
    // popup at the top of the screen; in six columns it fits below its bar item.
    // "Item" is a key, so the dividers differ in letter case.
    const std::vector<std::string> dividers { "Break", "Bar", "break", "bar", "BREAK" };
    std::vector<MenuRow> rows;
    // The dividers fall at 11, 22, 33, 44 and 55, where `i / 11 - 1` runs from 0 to 4 through the
    // list. That leaves 60 items, ten in each of six columns.
    for (int i = 1; i <= 65; ++i)
        rows.push_back(i % 11 == 0 ? row("&Tall", dividers[std::size_t(i / 11 - 1)], 2, i)
                                   : method("&Tall", "Item " + std::to_string(i), i, std::to_string(i), "DoMethodA"));
    rows.push_back(row("Main", "&Tall", 9, 1));
    startDesktop(rows);
    QMenu* popup = open("&Tall");
    ColumnMenu* menu = columns(popup);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->columns(), 6);
    // Guards the premise of the test: six times the present height stands for the height of a
    // single column. On a screen tall enough to hold that, the placement checks would prove
    // nothing.
    ASSERT_GT(popup->sizeHint().height() * 6, popup->screen()->availableGeometry().height()) << "not too tall for one column";
    const QRect item = bar()->actionGeometry(barItem("&Tall"));
    // `QRect::bottom()` is the last row inside the rectangle, so one more is the first row beneath
    // the bar item.
    const QPoint under = bar()->mapToGlobal(QPoint(item.left(), item.bottom() + 1));
    EXPECT_EQ(popup->geometry().left(), under.x());
    EXPECT_EQ(popup->geometry().top(), under.y());
}

TEST_F(ColumnMenuTest, KeysMoveDownAColumnAcrossColumnsIntoASubmenuAndOnAlongTheBar)
{
    startDesktop();
    QMenu* popup = open("&Cols");
    ASSERT_NE(columns(popup), nullptr);
    // Each move starts where the one before ended, so the order matters. The first Down starts
    // with nothing highlighted and lands on &Alpha. From &Sub, Down skips Disabled, the last of
    // its column, and wraps to &Delta. From G&amma, second in its column, Left reaches &Sub, also
    // second.
    const std::vector<std::pair<int, QString>> moves {
        { Qt::Key_Down, "&Alpha" }, { Qt::Key_Down, "&Beta" }, { Qt::Key_Down, "&Gamma" }, // past the separator
        { Qt::Key_Down, "&Alpha" }, { Qt::Key_Up, "&Gamma" },                              // wrapping in the column
        { Qt::Key_Right, "&Sub" },                                                        // level with Gamma
        { Qt::Key_Down, "&Delta" },                                                       // past the disabled item
        { Qt::Key_Right, "&Omega" }, { Qt::Key_Down, "G&amma" }, { Qt::Key_Left, "&Sub" },
    };
    // The trace is needed because a failed ASSERT inside `key()` reports only its own line, which
    // would not tell which move it was.
    for (const auto& [pressed, expected] : moves) {
        SCOPED_TRACE(expected.toStdString());
        key(pressed);
        EXPECT_EQ(highlighted(popup).toStdString(), expected.toStdString()) << "after key " << pressed;
    }
    // Highlighted by keyboard, the submenu stays shut until Right opens it beside its item.
    QMenu* sub = find(popup, "&Sub")->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(sub->isVisible());
    key(Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
    EXPECT_EQ(QApplication::activePopupWidget(), sub);
    // Opened by key, the submenu already has its first item highlighted, so the following Down
    // goes to the second.
    EXPECT_EQ(highlighted(sub).toStdString(), "Sub &one");
    const QRect item = global(popup, columns(popup)->itemGeometry(find(popup, "&Sub")));
    EXPECT_GE(sub->geometry().left(), item.right() - 5);
    EXPECT_LE(sub->geometry().left(), item.right() + 5);
    // The first item's top is compared, not the submenu's own, since a popup's frame may put some
    // pixels between the two.
    EXPECT_EQ(sub->mapToGlobal(sub->actionGeometry(sub->actions().front()).topLeft()).y(), item.top());
    key(Qt::Key_Down);
    EXPECT_EQ(highlighted(sub).toStdString(), "Sub &two");
    key(Qt::Key_Left); // back out of the submenu
    EXPECT_FALSE(sub->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), popup);

    // Past the last column the bar's next popup opens; past the first, the one before.
    key(Qt::Key_Down); // Disabled is skipped: Delta
    // The first Right goes from Delta to Omega in the last column. The second finds no column
    // further right and moves on to &Plain.
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(QApplication::activePopupWidget(), barItem("&Plain")->menu());
    key(Qt::Key_Left);
    ASSERT_EQ(QApplication::activePopupWidget(), popup);
    key(Qt::Key_Left);
    EXPECT_EQ(QApplication::activePopupWidget(), barItem("&First")->menu());
    EXPECT_FALSE(popup->isVisible());
    // One Escape is enough, as the popup of &First is open with no submenu over it.
    key(Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(ColumnMenuTest, EnterAndMnemonicsRunTheirItemsAsAnyMenu)
{
    startDesktop();
    QMenu* popup = open("&Cols");
    ASSERT_NE(columns(popup), nullptr);
    key(Qt::Key_Down);
    key(Qt::Key_Right); // Delta
    key(Qt::Key_Return);
    // The choice is carried out from the event loop, so the window list is complete only after
    // this.
    processEvents();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(host->d().windowTitles(), (std::vector<std::string> { "Form B", "Launcher" }));

    open("&Cols");
    // Sent without Alt, since the popup is already open. Nothing has been highlighted there, so
    // the mnemonic must be found in a column other than the first.
    key(Qt::Key_O); // the mnemonic of &Omega, in the last column
    processEvents();
    EXPECT_EQ(describe(watcher.boxes), std::vector<std::string> { "iA: You've executed Method A in the Auxilary Library." });
    EXPECT_EQ(watcher.popupOpenAtBox, std::vector<bool> { false });
}

TEST_F(ColumnMenuTest, AClickInTheSecondColumnIsDeliveredAfterThePopupCloses)
{
    startDesktop();
    // Delivered as from any menu: the active form (Form B) gets the choice, and the
    // handler it passes it to runs the row.
    host::Form formB(*host);
    ASSERT_TRUE(formB.open("FORMB"));
    processEvents();
    QMenu* popup = open("&Cols");
    ColumnMenu* menu = columns(popup);
    ASSERT_NE(menu, nullptr);
    QStringList hovered;
    QObject::connect(popup, &QMenu::hovered, popup, [&hovered](QAction* action) { hovered << action->text(); });

    const QRect disabled = menu->itemGeometry(find(popup, "Disabled"));
    hover(popup, disabled.center());
    QTest::mouseClick(popup, Qt::LeftButton, {}, disabled.center());
    processEvents();
    EXPECT_TRUE(popup->isVisible()) << "a disabled item runs nothing";
    EXPECT_TRUE(watcher.boxes.empty());

    // Form B is already open here, so one more title afterwards means that a second window was
    // made and the first was not merely brought forward.
    const std::size_t windowsBefore = host->d().windowTitles().size();
    const QRect delta = menu->itemGeometry(find(popup, "&Delta"));
    hover(popup, delta.center());
    // A single entry shows two things: the moves over Disabled emitted no `hovered`, and the nine
    // moves onto Delta emitted it once, not once per move.
    EXPECT_EQ(hovered, QStringList { "&Delta" });
    EXPECT_EQ(highlighted(popup).toStdString(), "&Delta");
    QTest::mouseClick(popup, Qt::LeftButton, {}, delta.center());
    // Checked before events are processed on purpose: the popup must close within the click
    // itself, while the command waits for the event loop.
    EXPECT_FALSE(popup->isVisible()) << "closed before the command runs";
    processEvents();
    const std::vector<std::string> titles = host->d().windowTitles();
    EXPECT_EQ(titles.size(), windowsBefore + 1);
    EXPECT_EQ(titles.front(), "Form B");

    // `menu` is used again below, which relies on the bar item still having the same popup object
    // as at the first opening.
    popup = open("&Cols");
    const QRect omega = menu->itemGeometry(find(popup, "&Omega"));
    hover(popup, omega.center());
    QTest::mouseClick(popup, Qt::LeftButton, {}, omega.center());
    processEvents();
    EXPECT_EQ(describe(watcher.boxes), std::vector<std::string> { "iA: You've executed Method A in the Auxilary Library." });
    EXPECT_EQ(watcher.popupOpenAtBox, std::vector<bool> { false });
}

TEST_F(ColumnMenuTest, TheMouseOpensASubmenuBesideItsItemInBothDirections)
{
    startDesktop();
    // A plain submenu of a column popup.
    QMenu* popup = open("&Cols");
    ASSERT_NE(columns(popup), nullptr);
    QMenu* sub = find(popup, "&Sub")->menu();
    const QRect subItem = columns(popup)->itemGeometry(find(popup, "&Sub"));
    hover(popup, subItem.center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
    const QRect item = global(popup, subItem);
    EXPECT_NEAR(sub->geometry().left(), item.right(), 5);
    EXPECT_EQ(sub->mapToGlobal(sub->actionGeometry(sub->actions().front()).topLeft()).y(), item.top());
    // A choice in the submenu has to close the whole chain, so it is the parent popup that is
    // checked afterwards.
    QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(find(sub, "Sub &two")).center());
    processEvents();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(describe(watcher.boxes), std::vector<std::string> { "iB: You've executed Method B in the Auxilary Library." });

    // A column popup as the submenu of a plain one.
    QMenu* plain = open("&Plain");
    EXPECT_EQ(qobject_cast<ColumnMenu*>(plain), nullptr) << "a popup without dividers stays a plain QMenu";
    QMenu* inner = find(plain, "&Inner")->menu();
    // The polling that follows waits 200 times 10 ms at most, about two seconds, and then leaves
    // it to the ASSERT to fail.
    hover(plain, plain->actionGeometry(find(plain, "&Inner")).center());
    // A plain QMenu opens a submenu after its hover delay.
    for (int polls = 0; polls < 200 && !inner->isVisible(); ++polls)
        QTest::qWait(10);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inner));
    ColumnMenu* innerColumns = columns(inner);
    ASSERT_NE(innerColumns, nullptr);
    EXPECT_EQ(innerColumns->columns(), 2);
    const QRect innerItem = global(plain, plain->actionGeometry(find(plain, "&Inner")));
    EXPECT_NEAR(inner->geometry().left(), innerItem.right(), 5);
    EXPECT_EQ(inner->size(), inner->sizeHint());
    const QRect right = innerColumns->itemGeometry(find(inner, "Inner &right"));
    hover(inner, right.center());
    QTest::mouseClick(inner, Qt::LeftButton, {}, right.center());
    processEvents();
    EXPECT_FALSE(plain->isVisible());
    EXPECT_EQ(describe(watcher.boxes).back(), "iB: You've executed Method B in the Auxilary Library.");
}

// The screen as pixels, and what differs from the popup's background in a rectangle.
class Shot {
public:
    // Grabs the whole screen, so global coordinates are used directly as image coordinates. This
    // holds for a screen at the origin with one image pixel per logical pixel.
    explicit Shot(const QWidget* popup)
        : m_image(popup->screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32))
    {
        // The background is the commonest colour inside the popup.
        const QRect area = QRect(popup->mapToGlobal(QPoint()), popup->size()) & m_image.rect();
        // The area was clipped to the image, since `pixel()` outside it is invalid. It must not be
        // empty, or there would be no commonest colour to take.
        std::map<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ++counts[m_image.pixel(x, y)];
        m_background = std::max_element(counts.begin(), counts.end(), [](auto a, auto b) { return a.second < b.second; })->first;
    }
    // Anything far enough from the background is ink, a highlight as well as text. A grey
    // differing by 20 in each channel sums to 60 and is not ink; 21 in each gives 63 and is.
    bool ink(int x, int y) const { return distance(m_image.pixel(x, y), m_background) > 60; }
    int inkIn(const QRect& rect) const
    {
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                count += ink(x, y);
        return count;
    }
    // The rightmost column of `rect` that holds ink; -1 when none does.
    int rightmostInk(const QRect& rect) const
    {
        // Goes leftwards from the right edge and stops at the first hit. The result is a screen
        // coordinate, not an offset within `rect`.
        for (int x = rect.right(); x >= rect.left(); --x)
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                if (ink(x, y))
                    return x;
        return -1;
    }
    // The darkest grey level of the ink in `rect`.
    int darkestInk(const QRect& rect) const
    {
        // Stays at 255, the value of white, when the rectangle holds no ink.
        int darkest = 255;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (ink(x, y))
                    darkest = std::min(darkest, qGray(m_image.pixel(x, y)));
        return darkest;
    }
    // The rectangle must not be empty, as its area is the divisor.
    double share(const QRect& rect, QColor colour) const
    {
        int near = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                near += distance(m_image.pixel(x, y), colour.rgb()) < 40;
        return double(near) / double(rect.width() * rect.height());
    }
    const QImage& image() const { return m_image; }

private:
    // The sum over the three channels runs from 0 to 765; alpha is left out.
    static int distance(QRgb a, QRgb b)
    {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
    QImage m_image;
    QRgb m_background = 0;
};

TEST_F(ColumnMenuTest, TheScreenShowsTheColumnsTheLineAndTheStates)
{
    startDesktop();
    QMenu* popup = open("&Cols");
    ColumnMenu* menu = columns(popup);
    ASSERT_NE(menu, nullptr);
    const auto at = [&](const char* text) { return global(popup, menu->itemGeometry(find(popup, text))); };
    hover(popup, menu->itemGeometry(find(popup, "&Delta")).center());
    // Paints at once instead of waiting for the event loop, so the grab on the next line already
    // shows the hovered item.
    popup->repaint();
    const Shot shot(popup);
    const QRect alpha = at("&Alpha"), beta = at("&Beta"), gamma = at("&Gamma"), gamma2 = at("G&amma");
    const QRect delta = at("&Delta"), sub = at("&Sub"), disabled = at("Disabled"), omega = at("&Omega");
    // Alpha gives the top left, Gamma the bottom of the tallest column and Omega the right edge,
    // so the union covers the items of all columns.
    const QRect content = global(popup, menu->itemGeometry(find(popup, "&Alpha")))
                              .united(gamma).united(omega).united(global(popup, menu->barLines().front()));

    // Text in every item.
    for (const QRect& rect : { alpha, beta, gamma, gamma2, delta, sub, disabled, omega })
        EXPECT_GT(shot.inkIn(rect), 20) << rect.x() << "," << rect.y();
    // The bar: one column of pixels down the whole height between the last two columns.
    const QRect line = global(popup, menu->barLines().front());
    // The bar's rectangle may be wider than the stroke drawn in it, so each x is tried alone. Nine
    // tenths of the height is enough: with a height of 100, 90 inked pixels.
    bool lineFound = false;
    for (int x = line.left(); x <= line.right() && !lineFound; ++x)
        lineFound = shot.inkIn(QRect(x, content.top(), 1, content.height())) >= content.height() * 9 / 10;
    EXPECT_TRUE(lineFound) << "no vertical line at x " << line.left() << ".." << line.right();
    // The break: nothing between the first two columns, and nothing below the short last
    // one (inside the popup's border, which the style draws over the outer items' edges).
    const QRect inside = global(popup, popup->rect().adjusted(2, 2, -2, -2));
    EXPECT_EQ(shot.inkIn(QRect(QPoint(alpha.right() + 1, content.top()), QPoint(delta.left() - 1, content.bottom())) & inside), 0);
    EXPECT_EQ(shot.inkIn(QRect(QPoint(gamma2.left(), gamma2.bottom() + 1), QPoint(gamma2.right(), content.bottom())) & inside), 0);
    // The hovered item in the style's highlight.
    EXPECT_GT(shot.share(delta, popup->palette().color(QPalette::Highlight)), 0.6);
    EXPECT_LT(shot.share(sub, popup->palette().color(QPalette::Highlight)), 0.1);
    // Disabled text is fainter; bold text has more ink than the same text plain.
    EXPECT_GT(shot.darkestInk(disabled), shot.darkestInk(alpha) + 40);
    EXPECT_GT(shot.inkIn(gamma), shot.inkIn(gamma2) * 11 / 10);
    // Shortcut texts end at the same distance from their own column's right edge.
    const int betaEnd = beta.right() - shot.rightmostInk(beta & inside);
    // Clipping to `inside` matters most here: Omega reaches the popup's border, which would
    // otherwise count as its rightmost ink.
    const int omegaEnd = omega.right() - shot.rightmostInk(omega & inside);
    EXPECT_NEAR(betaEnd, omegaEnd, 2);
    // Without a shortcut the rightmost ink would be the end of the label, far from the edge. This
    // and the next check make sure that the equal distances come from shortcuts really drawn at
    // the right.
    EXPECT_LT(betaEnd, beta.width() / 4);
    EXPECT_GT(shot.inkIn(QRect(beta.right() - beta.width() / 3, beta.top(), beta.width() / 3, beta.height())), 10);
    // The grab is kept only when a check has failed, at the path in MENUDESK_SHOT or else as
    // columns.png in the work folder.
    if (HasFailure())
        shot.image().save(qEnvironmentVariable("MENUDESK_SHOT", QString::fromStdString(work.file("columns.png"))));
}

TEST_F(ColumnMenuTest, TheSamplesFormsPopupShowsTwoColumns)
{
    QFile tables(QString(MENUDESK_SAMPLE_SOURCE) + "/tables.sql");
    ASSERT_TRUE(tables.open(QIODevice::ReadOnly));
    // Loads the sample's own tables in place of `startDesktop()`, which would write test rows. It
    // has to run before the host is created on the folder.
    work.sql(tables.readAll().toStdString());
    host = std::make_unique<host::Host>(host::HostOptions { work.path(), false });
    registerDeliverables(*host);
    host->setDialogResponder(&watcher);
    host::Form launcher(*host);
    ASSERT_TRUE(launcher.open("LAUNCHER")) << host->errorMessage();
    desktop().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop()));

    EXPECT_EQ(shownColumns("F&orms"),
              "Form &A@0 Form &B@0 -@0 &More@0 ~@1 Form A (&disabled)@1 Form B (&grayed)@1 &Scripted Form@1");
    ColumnMenu* forms = columns(open("F&orms"));
    ASSERT_NE(forms, nullptr);
    EXPECT_EQ(forms->columns(), 2);
    EXPECT_GT(forms->itemGeometry(find(forms, "Form A (&disabled)")).left(),
              forms->itemGeometry(find(forms, "Form &A")).right());
    // An open popup takes the mouse, so it is closed first to let the click on &File reach the
    // bar.
    key(Qt::Key_Escape);
    ColumnMenu* file = columns(open("&File"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->columns(), 2);
    EXPECT_EQ(file->barLines().size(), 1);
}

} // namespace
} // namespace test
