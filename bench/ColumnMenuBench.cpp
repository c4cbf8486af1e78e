// Opening a popup of many items in columns, beside the same items in one plain QMenu.
// Both sides go through the desktop: the bar is shown with a single lazy popup, and
// one iteration is its first opening from the bar (the fill, the layout, the show and
// one paint), as a user's first click on it.
#include "BenchSupport.h"

#include "ColumnMenu.h"
#include "Desktop.h"
#include "HostPrivate.h"
#include "host/Constants.h"
#include "host/Host.h"
#include "host/Menu.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace {

constexpr int kSizes[] = { 1000, 10000 };
constexpr int kColumnItems = 25;

enum class Shape {
    Columns,  // a break or a bar after every kColumnItems items
    OneQMenu, // a separator in their place: the same actions, no columns
};

host::PopUpMenu popupOf(int items, Shape shape)
{
    host::PopUpMenu popup;
    for (int i = 0; i < items; ++i) {
        if (i > 0 && i % kColumnItems == 0) {
            if (shape == Shape::OneQMenu)
                popup.addSeparator();
            else if ((i / kColumnItems) % 2)
                popup.addBreak();
            else
                popup.addBar();
        }
        // Now and then a shortcut text, a grayed item and a bold one, as menus have.
        std::string text = "Item &" + std::to_string(i);
        if (i % 5 == 0)
            text += "\t    Ctrl+" + std::string(1, char('A' + i % 26));
        const std::int16_t attributes = i % 11 == 0 ? host::MenuGrayed : i % 13 == 0 ? host::MenuHiLited : host::MenuEnabled;
        popup.addText(std::move(text), attributes, std::int16_t(host::UserMenu + 1 + i % 2000));
    }
    return popup;
}

void processDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

[[gnu::noinline]] QMenu* openIteration(QMenuBar* bar, QAction* item)
{
    bar->setActiveAction(item); // opens the popup, which fills on its way
    QMenu* popup = item->menu();
    popup->repaint();
    return popup;
}

void openBench(benchmark::State& state, Shape shape)
{
    const int items = int(state.range(0));
    QTemporaryDir dir;
    bench::CountingResponder responder;
    host::Host host(host::HostOptions { dir.path().toStdString(), false });
    host.setDialogResponder(&responder);
    host::Desktop& desktop = host.d().desktop();
    desktop.show();
    QCoreApplication::processEvents();
    QMenuBar* bar = desktop.menuBar();
    host::Menu menu(host);
    menu.addPopUp("&Popup", popupOf(items, shape));

    int columns = 0;
    qsizetype actions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bar->setActiveAction(nullptr);
        menu.show(); // a new, unfilled popup
        processDeferredDeletes();
        QAction* item = bar->actions().front();
        state.ResumeTiming();

        QMenu* popup = openIteration(bar, item);

        state.PauseTiming();
        if (!popup->isVisible()) {
            state.SkipWithError("the popup did not open");
            break;
        }
        auto* inColumns = qobject_cast<host::ColumnMenu*>(popup);
        if ((shape == Shape::Columns) != (inColumns != nullptr)) {
            state.SkipWithError("the popup is not the widget its entries call for");
            break;
        }
        columns = inColumns ? inColumns->columns() : 1;
        actions = popup->actions().size();
        popup->hide();
        state.ResumeTiming();
    }
    bar->setActiveAction(nullptr);
    state.counters["rows"] = items; // the summary's key
    state.counters["columns"] = columns;
    state.counters["qactions"] = double(actions);
    if (shape == Shape::Columns && columns != (items + kColumnItems - 1) / kColumnItems)
        state.SkipWithError("the popup does not show the columns its entries make");
}

void columnsOpen(benchmark::State& state) { openBench(state, Shape::Columns); }
void oneQMenuOpen(benchmark::State& state) { openBench(state, Shape::OneQMenu); }

void registerAll()
{
    const auto timed = [](const char* name, void (*function)(benchmark::State&)) {
        for (int items : kSizes)
            benchmark::RegisterBenchmark(name, function)
                ->Arg(items)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
    };
    timed("ColumnPopupOpen", columnsOpen);
    timed("OneQMenuOpen", oneQMenuOpen);
}

void summarize(const bench::SummaryReporter& report)
{
    using bench::cell;
    std::printf("\nFirst opening of a popup from the bar, CPU ms (median of the repetitions)\n"
                "columns:   a break or a bar every %d items, shown as columns\n"
                "one QMenu: a separator in their place, shown by Qt's own QMenu\n",
                kColumnItems);
    std::printf("%7s %10s %10s %7s\n", "items", "columns", "one QMenu", "ratio");
    for (int items : kSizes) {
        const double columns = report.time("ColumnPopupOpen", items), plain = report.time("OneQMenuOpen", items);
        std::printf("%7d %10s %10s %7s\n", items, cell(columns, 3).c_str(), cell(plain, 3).c_str(),
                    cell(columns > 0 && plain > 0 ? columns / plain : -1.0, 2).c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    return bench::runBenchmarks(argc, argv, summarize);
}
