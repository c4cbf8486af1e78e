// lBuildMenu from a real menu table through the real host to the shown menu bar,
// beside the same tree built straight in Qt from an in-memory list.
#include "BenchSupport.h"

#include "Deliverables.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "host/Host.h"
#include "host/Library.h"
#include "host/TCursor.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

namespace {

using bench::MenuTree;
using bench::TreeEntry;
using bench::TreePopUp;

constexpr host::Declared<bool(host::TCursor&, const std::string&)> lBuildMenu { "lBuildMenu" };
constexpr int kSizes[] = { 100, 1000, 10000 };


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

// What a user can reach in a bar or popup, filling lazy popups on the way; the two
// sides must show the same.
QString describe(const QWidget* menu)
{
    QString out;
    for (const QAction* action : menu->actions()) {
        if (!out.isEmpty())
            out += ',';
        if (QMenu* popup = action->menu()) {
            if (auto* lazy = qobject_cast<host::LazyMenu*>(popup))
                lazy->fill();
            out += action->text() + '[' + describe(popup) + ']';
        } else if (action->isSeparator()) {
            out += '-';
        } else {
            out += action->text() + '#' + QString::number(action->data().toInt());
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

// Both sides must put the same menu in front of the user, in a shown bar: checked
// once per size, outside the timing.
void sameTree(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const bench::MenuTable& table = bench::menuTable(rows);
    HostRig rig(table);
    HandBuiltMenu live(table.tree, BarUpdates::Live);
    HandBuiltMenu hidden(table.tree, BarUpdates::HiddenWhileBuilt);
    const QRect place = rig.desktop().menuBar()->geometry();
    for (auto _ : state) {
        if (!rig.ok || !rig.build()) {
            state.SkipWithError("the host could not build the menu");
            break;
        }
        live.build();
        hidden.build();
        QMenuBar* bar = rig.desktop().menuBar();
        if (!bar->isVisible() || !live.bar()->isVisible() || !hidden.bar()->isVisible()) {
            state.SkipWithError("a bar is not shown");
            break;
        }
        const QString shown = describe(bar);
        if (shown != describe(live.bar()) || shown != describe(hidden.bar()) || rig.responder.boxes != 0) {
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
    const auto timed = [](const char* name, void (*function)(benchmark::State&)) {
        for (int rows : kSizes)
            benchmark::RegisterBenchmark(name, function)
                ->Arg(rows)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
    };
    timed("Builder", builderAsShown);
    timed("BuilderEveryPopupFilled", builderEveryPopup);
    timed("Baseline", baselineLive);
    timed("BaselineBarHiddenWhileBuilt", baselineHidden);
}

void summarize(const bench::SummaryReporter& report)
{
    using bench::cell;
    const auto t = [&](const char* name, int rows) { return report.time(name, rows); };
    const auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : -1.0; };
    const auto scaling = [&](const char* name) { return ratio(t(name, 10000), t(name, 1000)); };

    std::printf("\nMenu build, CPU ms per build (median of the repetitions)\n"
                "builder:  lBuildMenu through the host to the shown bar (popups fill when first opened)\n"
                "baseline: the same tree built eagerly in Qt, straight into the shown bar\n");
    std::printf("%7s %12s %12s %7s\n", "rows", "builder", "baseline", "ratio");
    for (int rows : kSizes)
        std::printf("%7d %12s %12s %7s\n", rows, cell(t("Builder", rows), 3).c_str(), cell(t("Baseline", rows), 3).c_str(),
                    cell(ratio(t("Builder", rows), t("Baseline", rows)), 2).c_str());

    std::printf("\nStricter: the builder with every popup filled (all actions made, as the baseline makes them);\n"
                "the baseline with its bar hidden while it is rebuilt, as the desktop does\n");
    std::printf("%7s %14s %14s %16s %18s\n", "rows", "builder, all", "baseline, hid", "builder / hid",
                "builder, all / hid");
    for (int rows : kSizes) {
        const double all = t("BuilderEveryPopupFilled", rows), hidden = t("BaselineBarHiddenWhileBuilt", rows);
        std::printf("%7d %14s %14s %16s %18s\n", rows, cell(all, 3).c_str(), cell(hidden, 3).c_str(),
                    cell(ratio(t("Builder", rows), hidden), 2).c_str(), cell(ratio(all, hidden), 2).c_str());
    }

    std::printf("\nScaling, time at 10,000 rows / time at 1,000: builder %s, builder all filled %s, baseline %s, "
                "baseline bar hidden %s\n",
                cell(scaling("Builder"), 2).c_str(), cell(scaling("BuilderEveryPopupFilled"), 2).c_str(),
                cell(scaling("Baseline"), 2).c_str(), cell(scaling("BaselineBarHiddenWhileBuilt"), 2).c_str());
    const double goal = ratio(t("Builder", 10000), t("Baseline", 10000));
    const double strict = ratio(t("Builder", 10000), t("BaselineBarHiddenWhileBuilt", 10000));
    const double grows = scaling("Builder");
    if (goal > 0 && strict > 0 && grows > 0)
        std::printf("Goals: at 10,000 rows builder/baseline %.2f and builder/baseline bar hidden %.2f, at most 1.25: %s; "
                    "scaling %.2f, at most 11: %s\n",
                    goal, strict, std::max(goal, strict) <= 1.25 ? "met" : "NOT met", grows,
                    grows <= 11 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    return bench::runBenchmarks(argc, argv, summarize);
}
