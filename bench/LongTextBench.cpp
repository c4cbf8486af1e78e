// A popup holding one item of a 10 MiB text, beside the same popup with a short text
// in its place. One iteration hands the bar to the desktop (the host records the
// shortened text), opens the popup from the bar, paints it and reads the item's status
// text, as a user's first look at it. Equal work is the goal: the shortened text is
// what both show.
#include "BenchSupport.h"

#include "Desktop.h"
#include "HostPrivate.h"
#include "host/Constants.h"
#include "host/Host.h"
#include "host/Menu.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kItems = 20;
constexpr std::size_t kLong = 10 * 1024 * 1024;

enum class Text { Long, Short };

// The status texts of the items: the long one's made when asked, as a row's is.
class Hints : public host::HintSource {
public:
    Hints(host::Host& host, std::size_t length)
        : HintSource(host)
        , m_text("Runs " + std::string(length, 'x') + " in AUXLIB")
    {
    }

protected:
    std::string hint(int) const override { return m_text; }

private:
    std::string m_text;
};

void processDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void openBench(benchmark::State& state, Text text)
{
    QTemporaryDir dir;
    bench::CountingResponder responder;
    host::Host host(host::HostOptions { dir.path().toStdString(), false });
    host.setDialogResponder(&responder);
    host::Desktop& desktop = host.d().desktop();
    desktop.show();
    QCoreApplication::processEvents();
    QMenuBar* bar = desktop.menuBar();
    // The short side is as long as the long side shows.
    const std::size_t length = text == Text::Long ? kLong : host::MenuTextShown;
    const std::string item(length, 'x');
    auto hints = std::make_shared<Hints>(host, length);

    std::size_t shown = 0;
    for (auto _ : state) {
        host::PopUpMenu popup;
        for (int i = 0; i < kItems; ++i)
            popup.addText(i == 0 ? item : "Item &" + std::to_string(i), host::MenuEnabled,
                          std::int16_t(host::UserMenu + 1 + i), hints, i);
        host::Menu menu(host);
        menu.addPopUp("&Popup", popup);
        menu.show();
        QAction* opener = bar->actions().front();
        bar->setActiveAction(opener); // opens the popup, which fills on its way
        QMenu* opened = opener->menu();
        opened->repaint();
        const QString status = desktop.statusText();
        const std::string tip = hints->text(0);

        state.PauseTiming();
        if (!opened->isVisible() || opened->actions().size() != kItems) {
            state.SkipWithError("the popup did not open with its items");
            break;
        }
        shown = std::size_t(opened->actions().front()->text().size()) + tip.size() + std::size_t(status.size());
        opened->hide();
        bar->setActiveAction(nullptr);
        processDeferredDeletes();
        state.ResumeTiming();
    }
    state.counters["shown"] = double(shown);
}

void longOpen(benchmark::State& state) { openBench(state, Text::Long); }
void shortOpen(benchmark::State& state) { openBench(state, Text::Short); }

void registerAll()
{
    for (auto [name, function] : { std::pair { "LongTextPopupOpen", &longOpen }, std::pair { "ShortTextPopupOpen", &shortOpen } })
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

void summarize(const bench::SummaryReporter& report)
{
    using bench::cell;
    const double longText = report.time("LongTextPopupOpen", ""), shortText = report.time("ShortTextPopupOpen", "");
    std::printf("\nA popup of %d items shown and opened from the bar, its first item's status text read, CPU ms\n"
                "(median of the repetitions)\n", kItems);
    std::printf("%14s %14s %7s\n", "10 MiB text", "short text", "ratio");
    std::printf("%14s %14s %7s\n", cell(longText, 3).c_str(), cell(shortText, 3).c_str(),
                cell(bench::ratio(longText, shortText), 2).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    return bench::runBenchmarks(argc, argv, summarize);
}
