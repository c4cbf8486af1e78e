// lBuildMenu from a real menu table through the real host to the shown menu bar,
// beside the same tree built straight in Qt from an in-memory list.
#include "BenchSupport.h"

#include "Deliverables.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "TableWatcher.h"
#include "host/Constants.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/Menu.h"
#include "host/TCursor.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include <algorithm>
#include <iterator>
#include <memory>
#include <cstdio>

namespace {

using bench::MenuTree;
using bench::TreeEntry;
using bench::TreePopUp;

constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
constexpr int kSizes[] = { 1000, 10000, 100000 };
// The baseline that builds into the visible bar costs the square of the popups; it
// is kept as a note at the sizes where it ends in reasonable time.
constexpr int kLiveSizes[] = { 1000, 10000 };
constexpr int kBrowseSizes[] = { 1000, 10000 };
constexpr int kBigPopup = 10000;


// Deletes what the last build let go of (deleteLater), so that each iteration pays
// for tearing down the previous menu and nothing piles up.
void processDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Makes every popup's actions, as opening every popup would.
void fillAll(const QWidget* menu)
{
    for (const QAction* action : menu->actions()) {
        if (QMenu* popup = action->menu()) {
            if (auto* lazy = qobject_cast<host::LazyMenu*>(popup))
                lazy->fill();
            fillAll(popup);
        }
    }
}

// How a side tells the id an item delivers: the desktop carries it on its own
// actions, the hand-built menu in QAction::data.
using IdOf = int (*)(const QAction*);
int desktopId(const QAction* action) { return host::menuItemId(action); }
int dataId(const QAction* action) { return action->data().toInt(); }

// What a user can reach in a bar or popup, filling lazy popups on the way; the two
// sides must show the same.
QString describe(const QWidget* menu, IdOf idOf)
{
    QString out;
    for (const QAction* action : menu->actions()) {
        if (!out.isEmpty())
            out += ',';
        if (QMenu* popup = action->menu()) {
            if (auto* lazy = qobject_cast<host::LazyMenu*>(popup))
                lazy->fill();
            out += action->text() + '[' + describe(popup, idOf) + ']';
        } else if (action->isSeparator()) {
            out += '-';
        } else {
            out += action->text() + '#' + QString::number(idOf(action));
            if (!action->isEnabled())
                out += "/off";
            if (action->font().bold())
                out += "/bold";
        }
    }
    return out;
}

// Menus that are still children of the bar but no longer on it: left over from
// earlier builds when deferred deletes do not run. The bar's own overflow popup
// (the menu of its extension button) is no leftover.
qsizetype leftoverMenus(const QMenuBar* bar)
{
    const auto* extension = bar->findChild<QToolButton*>("qt_menubar_ext_button", Qt::FindDirectChildrenOnly);
    const QList<QAction*> shown = bar->actions();
    qsizetype leftovers = 0;
    for (const QMenu* menu : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        if (!shown.contains(menu->menuAction()) && !(extension && extension->menu() == menu))
            ++leftovers;
    return leftovers;
}

void setCounters(benchmark::State& state, int rows, const QMenuBar* bar)
{
    state.counters["rows"] = rows;
    state.counters["qactions"] = double(bar->findChildren<QAction*>().size());
}

// The host side: the launcher's calls, without the launcher form.
struct HostRig {
    explicit HostRig(const bench::MenuTable& table)
        : host(host::HostOptions { table.workDir(), false })
        , libUtil(host)
        , tcMenu(host)
    {
        registerDeliverables(host);
        host.setDialogResponder(&responder);
        desktop().show();
        QCoreApplication::processEvents();
        ok = libUtil.open("MENU") && tcMenu.open("MENU");
    }
    ~HostRig() { processDeferredDeletes(); }
    host::Desktop& desktop() { return host.d().desktop(); }
    bool build() { return libUtil.call(lBuildMenu, tcMenu, std::string("ABC")); }

    bench::CountingResponder responder;
    host::Host host;
    host::Library libUtil;
    host::TCursor tcMenu;
    bool ok = false;
};

// What a commit to tables.db that wrote another table costs a desktop: the watcher's
// digest of the menu table, which finds it unchanged, in place of the rebuild
// (Builder) that every commit used to cost.
void reloadDigest(benchmark::State& state)
{
    const int rows = int(state.range(0));
    HostRig rig(bench::menuTable(rows));
    if (!rig.ok) {
        state.SkipWithError("the host could not open the menu table");
        return;
    }
    host::Database& database = rig.host.d().database();
    const std::string first = host::tableDigest(database, "MENU");
    for (auto _ : state)
        if (host::tableDigest(database, "MENU") != first)
            state.SkipWithError("the digest of an unchanged table changed");
    state.counters["rows"] = rows;
    if (first.empty())
        state.SkipWithError("the table could not be read");
}

enum class Fill { AsShown, EveryPopup };

// One timed build of each side, each a function of its own so that a profiler
// (callgrind --toggle-collect='*Iteration*') can count exactly what is timed.
[[gnu::noinline]] void builderIteration(HostRig& rig, Fill fill)
{
    benchmark::DoNotOptimize(rig.build());
    if (fill == Fill::EveryPopup)
        fillAll(rig.desktop().menuBar());
    processDeferredDeletes();
}

void builderBench(benchmark::State& state, Fill fill)
{
    const int rows = int(state.range(0));
    const bench::MenuTable& table = bench::menuTable(rows);
    HostRig rig(table);
    if (!rig.ok || !rig.build()) {
        state.SkipWithError("the host could not build the menu");
        return;
    }
    QMenuBar* bar = rig.desktop().menuBar();
    processDeferredDeletes();

    for (auto _ : state)
        builderIteration(rig, fill);

    setCounters(state, rows, bar);
    if (!bar->isVisible())
        state.SkipWithError("the bar is not shown");
    else if (rig.responder.boxes != 0)
        state.SkipWithError("the build raised message boxes");
    else if (leftoverMenus(bar) != 0)
        state.SkipWithError("old menus were not deleted");
}

void builderAsShown(benchmark::State& state) { builderBench(state, Fill::AsShown); }
void builderEveryPopup(benchmark::State& state) { builderBench(state, Fill::EveryPopup); }

// How the hand-written program replaces its bar.
enum class BarUpdates {
    Live,             // straight into the shown bar, as most programs do
    HiddenWhileBuilt, // hidden meanwhile, as the desktop does
};

// The hand-written program: the bar cleared as the desktop clears it, then every
// popup and action made at once.
class HandBuiltMenu {
public:
    HandBuiltMenu(const MenuTree& tree, BarUpdates updates)
        : m_tree(tree)
        , m_updates(updates)
    {
        // The bar is made before the window shows, as the desktop's is, so that it
        // shows with the window.
        m_window.menuBar();
        m_window.resize(1024, 720);
        m_window.show();
        QCoreApplication::processEvents();
    }
    QMenuBar* bar() { return m_window.menuBar(); }

    void clear()
    {
        QMenuBar* menuBar = bar();
        const QList<QAction*> actions = menuBar->actions();
        menuBar->clear();
        for (QAction* action : actions) {
            if (QMenu* menu = action->menu())
                menu->deleteLater();
            else if (action->parent() == menuBar)
                action->deleteLater();
        }
    }

    void build()
    {
        QMenuBar* menuBar = bar();
        const bool hide = m_updates == BarUpdates::HiddenWhileBuilt && menuBar->isVisible();
        if (hide)
            menuBar->hide();
        clear();
        for (int popup : m_tree.bar)
            fill(menuBar->addMenu(m_tree.popups[std::size_t(popup)].title), m_tree.popups[std::size_t(popup)]);
        if (hide)
            menuBar->show();
    }

private:
    void fill(QMenu* menu, const TreePopUp& popup)
    {
        for (const TreeEntry& entry : popup.entries) {
            switch (entry.kind) {
            case TreeEntry::Kind::Item: {
                QAction* action = menu->addAction(entry.text);
                action->setData(int(entry.id));
                action->setEnabled(entry.enabled);
                if (entry.bold) {
                    QFont font = action->font();
                    font.setBold(true);
                    action->setFont(font);
                }
                QObject::connect(action, &QAction::triggered, &m_window, [this, id = entry.id] { m_chosen = id; });
                break;
            }
            case TreeEntry::Kind::Separator:
                menu->addSeparator();
                break;
            case TreeEntry::Kind::PopUp:
                fill(menu->addMenu(entry.text), m_tree.popups[std::size_t(entry.popup)]);
                break;
            }
        }
    }

    const MenuTree& m_tree;
    const BarUpdates m_updates;
    QMainWindow m_window;
    std::int16_t m_chosen = 0;
};

[[gnu::noinline]] void baselineIteration(HandBuiltMenu& menu)
{
    menu.build();
    processDeferredDeletes();
}

void baselineBench(benchmark::State& state, BarUpdates updates)
{
    const int rows = int(state.range(0));
    const bench::MenuTable& table = bench::menuTable(rows);
    HandBuiltMenu menu(table.tree, updates);
    menu.build();
    processDeferredDeletes();

    for (auto _ : state)
        baselineIteration(menu);

    setCounters(state, rows, menu.bar());
    if (!menu.bar()->isVisible())
        state.SkipWithError("the bar is not shown");
    else if (leftoverMenus(menu.bar()) != 0)
        state.SkipWithError("old menus were not deleted");
}

void baselineLive(benchmark::State& state) { baselineBench(state, BarUpdates::Live); }
void baselineHidden(benchmark::State& state) { baselineBench(state, BarUpdates::HiddenWhileBuilt); }

// Opens every popup once, nested ones from their parent, as a user browsing the
// whole menu would: a lazy popup fills, and each popup lays out its items.
void openEvery(const QWidget* menu)
{
    for (const QAction* action : menu->actions()) {
        if (QMenu* popup = action->menu()) {
            popup->popup(QPoint(0, 0));
            openEvery(popup);
            popup->hide();
        }
    }
}

[[gnu::noinline]] void browseBuilderIteration(HostRig& rig)
{
    benchmark::DoNotOptimize(rig.build());
    openEvery(rig.desktop().menuBar());
    processDeferredDeletes();
}

[[gnu::noinline]] void browseBaselineIteration(HandBuiltMenu& menu)
{
    menu.build();
    openEvery(menu.bar());
    processDeferredDeletes();
}

void browseBuilder(benchmark::State& state)
{
    const int rows = int(state.range(0));
    HostRig rig(bench::menuTable(rows));
    if (!rig.ok || !rig.build()) {
        state.SkipWithError("the host could not build the menu");
        return;
    }
    processDeferredDeletes();
    for (auto _ : state)
        browseBuilderIteration(rig);
    setCounters(state, rows, rig.desktop().menuBar());
    if (rig.responder.boxes != 0)
        state.SkipWithError("the build raised message boxes");
}

void browseBaseline(benchmark::State& state)
{
    const int rows = int(state.range(0));
    HandBuiltMenu menu(bench::menuTable(rows).tree, BarUpdates::HiddenWhileBuilt);
    menu.build();
    processDeferredDeletes();
    for (auto _ : state)
        browseBaselineIteration(menu);
    setCounters(state, rows, menu.bar());
}

// The largest popup: kBigPopup items in one popup of the bar, as an application with
// one long list would have. Items vary as the generated table's do.
struct BigItem {
    QString text;
    std::int16_t id;
    std::int16_t attributes;
};
std::vector<BigItem> bigItems()
{
    std::vector<BigItem> items;
    for (int i = 1; i <= kBigPopup; ++i) {
        const QString keys = i % 3 == 0 ? QString("\t    Ctrl+%1").arg(QChar('A' + i % 26)) : QString();
        const std::int16_t attributes = i % 13 == 6 ? host::MenuHiLited : i % 7 == 3 ? host::MenuDisabled : host::MenuEnabled;
        items.push_back({ QString("&Item %1").arg(i) + keys, std::int16_t(host::UserMenu + 1 + i % 2000), attributes });
    }
    return items;
}

// Pops the popup up, lets it lay out and paint, and closes it.
void showOnce(QMenu* popup)
{
    popup->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    popup->hide();
}

[[gnu::noinline]] void firstShowIteration(QMenu* popup) { showOnce(popup); }

// An item's action as the hand-built menus make it: text, id, state, bold font.
QAction* bigItemAction(const BigItem& item, QMenu* popup)
{
    auto* action = new QAction(item.text, popup);
    action->setData(int(item.id));
    action->setEnabled(!(item.attributes & host::MenuDisabled));
    if (item.attributes & host::MenuHiLited) {
        QFont font = action->font();
        font.setBold(true);
        action->setFont(font);
    }
    return action;
}

// Adds the actions last to first, each before the one added last: the order in which
// QWidget::insertAction finds the place at once (it still looks the action up among
// those added, whatever the order).
void addLastToFirst(QMenu* popup, const std::vector<QAction*>& actions)
{
    QAction* before = nullptr;
    for (auto action = actions.rbegin(); action != actions.rend(); ++action) {
        popup->insertAction(before, *action);
        before = *action;
    }
}

[[gnu::noinline]] void addAndShowIteration(QMenu* popup, const std::vector<QAction*>& actions)
{
    addLastToFirst(popup, actions);
    showOnce(popup);
}

// The desktop's lazy popup, shown for the first time: it makes its actions then.
void bigPopupLazy(benchmark::State& state)
{
    HostRig rig(bench::menuTable(1000));
    host::PopUpMenu big;
    for (const BigItem& item : bigItems())
        big.addText(item.text.toStdString(), item.attributes, item.id);
    host::Menu bar(rig.host);
    bar.addPopUp("&Big", big);
    for (auto _ : state) {
        state.PauseTiming();
        bar.show();
        processDeferredDeletes();
        QMenu* popup = rig.desktop().menuBar()->actions().front()->menu();
        state.ResumeTiming();
        firstShowIteration(popup);
    }
    state.counters["items"] = double(rig.desktop().menuBar()->actions().front()->menu()->actions().size());
}

// The same items in a QMenu made beforehand, shown for its first time.
void bigPopupEager(benchmark::State& state)
{
    const std::vector<BigItem> items = bigItems();
    QMainWindow window;
    window.show();
    QCoreApplication::processEvents();
    int chosen = 0;
    std::unique_ptr<QMenu> popup;
    for (auto _ : state) {
        state.PauseTiming();
        popup = std::make_unique<QMenu>("&Big", &window);
        for (const BigItem& item : items) {
            QAction* action = popup->addAction(item.text);
            action->setData(int(item.id));
            action->setEnabled(!(item.attributes & host::MenuDisabled));
            if (item.attributes & host::MenuHiLited) {
                QFont font = action->font();
                font.setBold(true);
                action->setFont(font);
            }
            QObject::connect(action, &QAction::triggered, &window, [&chosen, id = item.id] { chosen = id; });
        }
        state.ResumeTiming();
        firstShowIteration(popup.get());
    }
    state.counters["items"] = double(popup->actions().size());
}

// Qt's floor for a popup filled at its first show: the same actions, made before the
// timing (in the popup, not yet added to it), are added when it first shows, in the
// cheapest order, and it shows. Over the eager popup this is only what Qt's public
// API costs to add them: QWidget::insertAction looks each action up among those
// already added (n²/2 comparisons for n actions) and QMenu connects two of its signals.
void bigPopupQtFloor(benchmark::State& state)
{
    const std::vector<BigItem> items = bigItems();
    QMainWindow window;
    window.show();
    QCoreApplication::processEvents();
    std::unique_ptr<QMenu> popup;
    std::vector<QAction*> actions;
    for (auto _ : state) {
        state.PauseTiming();
        popup = std::make_unique<QMenu>("&Big", &window);
        actions.clear();
        for (const BigItem& item : items)
            actions.push_back(bigItemAction(item, popup.get()));
        state.ResumeTiming();
        addAndShowIteration(popup.get(), actions);
    }
    state.counters["items"] = double(popup->actions().size());
}

// The least a hand-written lazy popup does: a QMenu that makes plain actions (text,
// id, state, bold font; one connection for all, on the menu) when it first shows.
void bigPopupHandLazy(benchmark::State& state)
{
    const std::vector<BigItem> items = bigItems();
    QMainWindow window;
    window.show();
    QCoreApplication::processEvents();
    int chosen = 0;
    std::unique_ptr<QMenu> popup;
    for (auto _ : state) {
        state.PauseTiming();
        popup = std::make_unique<QMenu>("&Big", &window);
        QMenu* menu = popup.get();
        QObject::connect(menu, &QMenu::triggered, &window, [&chosen](QAction* action) { chosen = action->data().toInt(); });
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &items] {
            if (!menu->isEmpty())
                return;
            std::vector<QAction*> actions;
            actions.reserve(items.size());
            for (const BigItem& item : items)
                actions.push_back(bigItemAction(item, menu));
            addLastToFirst(menu, actions);
        });
        state.ResumeTiming();
        firstShowIteration(menu);
    }
    state.counters["items"] = double(popup->actions().size());
}

// Heap held by a filled bar: made, every popup filled, then measured against the
// heap before, with the previous bar gone. The hand-built side's in-memory tree is
// its input, made before; the builder's input is the file.
void heldBuilder(benchmark::State& state)
{
    const int rows = int(state.range(0));
    HostRig rig(bench::menuTable(rows));
    if (!rig.ok || !rig.build()) {
        state.SkipWithError("the host could not build the menu");
        return;
    }
    fillAll(rig.desktop().menuBar());
    double held = 0;
    for (auto _ : state) {
        rig.desktop().showOwnMenu();
        processDeferredDeletes();
        const std::size_t before = bench::heapInUse();
        rig.build();
        fillAll(rig.desktop().menuBar());
        processDeferredDeletes();
        held = double(bench::heapInUse()) - double(before);
    }
    setCounters(state, rows, rig.desktop().menuBar());
    state.counters["heldBytes"] = held;
}

void heldBaseline(benchmark::State& state)
{
    const int rows = int(state.range(0));
    HandBuiltMenu menu(bench::menuTable(rows).tree, BarUpdates::HiddenWhileBuilt);
    menu.build();
    double held = 0;
    for (auto _ : state) {
        menu.clear();
        processDeferredDeletes();
        const std::size_t before = bench::heapInUse();
        menu.build();
        processDeferredDeletes();
        held = double(bench::heapInUse()) - double(before);
    }
    setCounters(state, rows, menu.bar());
    state.counters["heldBytes"] = held;
}

// Both sides must put the same menu in front of the user, in a shown bar: checked
// once per size, outside the timing.
void sameTree(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const bench::MenuTable& table = bench::menuTable(rows);
    HostRig rig(table);
    std::unique_ptr<HandBuiltMenu> live;
    if (std::find(std::begin(kLiveSizes), std::end(kLiveSizes), rows) != std::end(kLiveSizes))
        live = std::make_unique<HandBuiltMenu>(table.tree, BarUpdates::Live);
    HandBuiltMenu hidden(table.tree, BarUpdates::HiddenWhileBuilt);
    const QRect place = rig.desktop().menuBar()->geometry();
    for (auto _ : state) {
        if (!rig.ok || !rig.build()) {
            state.SkipWithError("the host could not build the menu");
            break;
        }
        if (live)
            live->build();
        hidden.build();
        QMenuBar* bar = rig.desktop().menuBar();
        if (!bar->isVisible() || (live && !live->bar()->isVisible()) || !hidden.bar()->isVisible()) {
            state.SkipWithError("a bar is not shown");
            break;
        }
        const QString shown = describe(bar, desktopId);
        if ((live && shown != describe(live->bar(), dataId)) || shown != describe(hidden.bar(), dataId) || rig.responder.boxes != 0) {
            state.SkipWithError("the builder's menu differs from the hand-built one");
            break;
        }
        processDeferredDeletes();
        QCoreApplication::processEvents();
        if (bar->geometry() != place) {
            state.SkipWithError("the bar moved");
            break;
        }
    }
}

void registerAll()
{
    for (int rows : kSizes)
        benchmark::RegisterBenchmark("SameTreeCheck", sameTree)->Arg(rows)->Iterations(1);
    const auto timed = [](const char* name, void (*function)(benchmark::State&), const auto& sizes) {
        for (int rows : sizes)
            benchmark::RegisterBenchmark(name, function)
                ->Arg(rows)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
    };
    timed("Builder", builderAsShown, kSizes);
    timed("ReloadDigest", reloadDigest, kSizes);
    timed("BuilderEveryPopupFilled", builderEveryPopup, kSizes);
    timed("BaselineBarHiddenWhileBuilt", baselineHidden, kSizes);
    timed("Baseline", baselineLive, kLiveSizes);
    timed("BrowseAllBuilder", browseBuilder, kBrowseSizes);
    timed("BrowseAllBaseline", browseBaseline, kBrowseSizes);
    using Function = void (*)(benchmark::State&);
    for (auto [name, function] : { std::pair<const char*, Function> { "BigPopupFirstShowLazy", bigPopupLazy },
                                   std::pair<const char*, Function> { "BigPopupFirstShowEager", bigPopupEager },
                                   std::pair<const char*, Function> { "BigPopupFirstShowQtFloor", bigPopupQtFloor },
                                   std::pair<const char*, Function> { "BigPopupFirstShowHandLazy", bigPopupHandLazy } })
        benchmark::RegisterBenchmark(name, function)
            ->Arg(kBigPopup)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    for (int rows : kSizes) {
        benchmark::RegisterBenchmark("HeldBuilder", heldBuilder)->Arg(rows)->Iterations(1);
        benchmark::RegisterBenchmark("HeldBaseline", heldBaseline)->Arg(rows)->Iterations(1);
    }
}

void summarize(const bench::SummaryReporter& report)
{
    using bench::cell;
    using bench::ratio;
    const auto t = [&](const char* name, int rows) { return report.time(name, rows); };
    const auto scaling = [&](const char* name, int from, int to) { return ratio(t(name, to), t(name, from)); };

    std::printf("\nMenu build, equal work, CPU ms per build (median of the repetitions)\n"
                "builder:  lBuildMenu from the table file through the host to the shown bar, then every popup filled\n"
                "baseline: the same tree built eagerly in Qt from an in-memory list, the bar hidden while built\n");
    std::printf("%7s %12s %12s %7s\n", "rows", "builder", "baseline", "ratio");
    // The goal holds for the large tables; at 1,000 rows a build takes 2 to 3 ms and
    // the ratio is shown only.
    bool met = true;
    int measured = 0;
    for (int rows : kSizes) {
        const double r = ratio(t("BuilderEveryPopupFilled", rows), t("BaselineBarHiddenWhileBuilt", rows));
        if (r > 0 && rows >= 10000) {
            ++measured;
            met = met && r <= 1.25;
        }
        std::printf("%7d %12s %12s %7s\n", rows, cell(t("BuilderEveryPopupFilled", rows), 2).c_str(),
                    cell(t("BaselineBarHiddenWhileBuilt", rows), 2).c_str(), cell(r, 2).c_str());
    }
    if (measured == 2)
        std::printf("Goal: at most 1.25 at 10,000 and 100,000 rows: %s\n", met ? "met" : "NOT met");
    std::printf("Scaling 10x rows (1k->10k, 10k->100k): builder %s, %s; baseline %s, %s\n",
                cell(scaling("BuilderEveryPopupFilled", 1000, 10000), 1).c_str(),
                cell(scaling("BuilderEveryPopupFilled", 10000, 100000), 1).c_str(),
                cell(scaling("BaselineBarHiddenWhileBuilt", 1000, 10000), 1).c_str(),
                cell(scaling("BaselineBarHiddenWhileBuilt", 10000, 100000), 1).c_str());

    std::printf("\nA commit that wrote another table: the watcher's digest of the menu table against the\n"
                "rebuild (Builder, as shown) it saves\n");
    std::printf("%7s %12s %12s %7s\n", "rows", "digest", "rebuild", "ratio");
    for (int rows : kSizes)
        std::printf("%7d %12s %12s %7s\n", rows, cell(t("ReloadDigest", rows), 2).c_str(), cell(t("Builder", rows), 2).c_str(),
                    cell(ratio(t("ReloadDigest", rows), t("Builder", rows)), 2).c_str());

    std::printf("\nAs a user gets it (popups fill when first opened), and notes:\n"
                "builder as shown: the bar's popups only; live baseline: eager, straight into the visible bar\n");
    std::printf("%7s %14s %16s %18s %14s\n", "rows", "as shown", "as shown / hid", "live baseline", "live / hid");
    for (int rows : kSizes) {
        const double hidden = t("BaselineBarHiddenWhileBuilt", rows);
        std::printf("%7d %14s %16s %18s %14s\n", rows, cell(t("Builder", rows), 2).c_str(),
                    cell(ratio(t("Builder", rows), hidden), 2).c_str(), cell(t("Baseline", rows), 2).c_str(),
                    cell(ratio(t("Baseline", rows), hidden), 2).c_str());
    }

    std::printf("\nBrowse all: build, then open every popup once (ms)\n");
    std::printf("%7s %12s %12s %7s\n", "rows", "builder", "baseline", "ratio");
    for (int rows : kBrowseSizes)
        std::printf("%7d %12s %12s %7s\n", rows, cell(t("BrowseAllBuilder", rows), 2).c_str(),
                    cell(t("BrowseAllBaseline", rows), 2).c_str(),
                    cell(ratio(t("BrowseAllBuilder", rows), t("BrowseAllBaseline", rows)), 2).c_str());

    const double lazy = t("BigPopupFirstShowLazy", kBigPopup), eager = t("BigPopupFirstShowEager", kBigPopup);
    std::printf("\nFirst show of a %d-item popup (ms): lazy popup (fills, then shows) %s, eager QMenu (made before) %s, "
                "ratio %s; goal at most 1.2: %s\n",
                kBigPopup, cell(lazy, 2).c_str(), cell(eager, 2).c_str(), cell(ratio(lazy, eager), 2).c_str(),
                ratio(lazy, eager) < 0 ? "-" : ratio(lazy, eager) <= 1.2 ? "met" : "NOT met");
    const double floor = t("BigPopupFirstShowQtFloor", kBigPopup), hand = t("BigPopupFirstShowHandLazy", kBigPopup);
    std::printf("  Qt's floor (the actions made before, added at the first show) %s, ratio to eager %s; "
                "a hand-written lazy QMenu %s, ratio %s; lazy popup / Qt's floor %s\n",
                cell(floor, 2).c_str(), cell(ratio(floor, eager), 2).c_str(), cell(hand, 2).c_str(),
                cell(ratio(hand, eager), 2).c_str(), cell(ratio(lazy, floor), 2).c_str());

    std::printf("\nHeap held by the filled bar (MB): builder (every popup filled) vs hand-built\n");
    std::printf("%7s %12s %12s %7s\n", "rows", "builder", "baseline", "ratio");
    for (int rows : kSizes) {
        const double builder = report.counter("HeldBuilder", std::to_string(rows), "heldBytes");
        const double baseline = report.counter("HeldBaseline", std::to_string(rows), "heldBytes");
        std::printf("%7d %12s %12s %7s\n", rows, cell(builder / 1e6, 2).c_str(), cell(baseline / 1e6, 2).c_str(),
                    cell(ratio(builder, baseline), 2).c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    return bench::runBenchmarks(argc, argv, summarize);
}
