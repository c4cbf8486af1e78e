// A start to the first shown window, timed from outside: each side a fresh process,
// from its spawn to the "shown" line it prints once its first window is drawn (and,
// apart, to its exit, the teardown included), with the process's peak resident memory. The sides run in alternated pairs (A B, then B A) so that the
// machine's drift falls on both; the figures are medians over the pairs.
//
//   start      menudesk --exit-after-show on the sample (LAUNCHER)  vs  bare_desktop
//              and                                                   vs  same_screen_desktop
//   scripted   the same with the sample's scripted form MYFORM       vs  both
//   server     the sample's menu on a PostgreSQL server, set up     vs  the sample on tables.db
//              with import --server-setup (MENUDESK_TEST_PG_URL;
//              scripts/pg-test-server run sets it)
//
//   bare_desktop draws a menu bar and one small window; same_screen_desktop draws by
//   hand what the desktop's first frame shows on the sample (the launcher, the bar's
//   titles, the speed bar, the status bar; with MYFORM, that form under the desktop's
//   own bar): the first ratio is the start against the least Qt desktop, the second
//   what menudesk's machinery costs over Qt for the same screen.
//
//   start_bench [PAIRS]      default 31 pairs, after 3 pairs not counted

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

struct Sample {
    double ms = 0;     // spawn to the first frame out (the process's "shown" line)
    double exitMs = 0; // spawn to the process's end, its teardown included
    double mb = 0;
};

double since(const timespec& start)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) * 1e3 + double(now.tv_nsec - start.tv_nsec) / 1e6;
}

bool spawnOnce(const std::vector<std::string>& command, Sample& sample)
{
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Qt's offscreen platform warns of what it does not support; failures show as the status.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        std::fprintf(stderr, "start_bench: cannot run %s\n", argv[0]);
        return false;
    }
    // The first frame is out when the process says "shown"; what it prints before
    // that (nothing, as a rule) is passed over.
    std::string text;
    char buffer[256];
    sample.ms = -1;
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0)
            break;
        text.append(buffer, std::size_t(n));
        if (sample.ms < 0 && text.find("shown\n") != std::string::npos)
            sample.ms = since(start);
    }
    close(out[0]);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    sample.exitMs = since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || sample.ms < 0) {
        std::fprintf(stderr, "start_bench: %s failed (status %d%s)\n", argv[0], status,
                     sample.ms < 0 ? ", no first frame reported" : "");
        return false;
    }
    sample.mb = double(usage.ru_maxrss) / 1024.0;
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Comparison {
    const char* name;
    std::vector<std::string> a;
    std::vector<std::string> b;
    const char* against;
};

bool compare(const Comparison& c, int pairs)
{
    std::vector<double> aMs, bMs, aMb, bMb, timeRatios, memoryRatios, aExit, bExit, exitRatios;
    for (int i = -3; i < pairs; ++i) {
        Sample a, b;
        // A B, then B A: neither side always runs first.
        const bool ok = i % 2 == 0 ? spawnOnce(c.a, a) && spawnOnce(c.b, b) : spawnOnce(c.b, b) && spawnOnce(c.a, a);
        if (!ok)
            return false;
        if (i < 0)
            continue; // the page cache and the dynamic linker's caches warm up
        aMs.push_back(a.ms);
        bMs.push_back(b.ms);
        aMb.push_back(a.mb);
        bMb.push_back(b.mb);
        timeRatios.push_back(a.ms / b.ms);
        aExit.push_back(a.exitMs);
        bExit.push_back(b.exitMs);
        exitRatios.push_back(a.exitMs / b.exitMs);
        memoryRatios.push_back(a.mb / b.mb);
    }
    std::printf("| %-9s | %6.1f | %6.1f | **%.3f** | %6.1f | %6.1f | **%.3f** | %6.1f | %6.1f | %.3f | %s |\n", c.name,
                median(aMs), median(bMs), median(timeRatios), median(aMb), median(bMb), median(memoryRatios),
                median(aExit), median(bExit), median(exitRatios), c.against);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string menudesk = MENUDESK_BINARY;
    const std::string bare = BARE_DESKTOP_BINARY;
    const std::string sameScreen = SAME_SCREEN_BINARY;
    const std::string sample = MENUDESK_SAMPLE;
    std::printf("%d pairs, medians; time from spawn to the first window drawn, peak RSS; then spawn to the "
                "process's end\n\n", pairs);
    std::printf("| side      |     ms | base ms | time ratio |     MB | base MB | memory ratio | to end ms | base | "
                "ratio | against |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    std::fflush(stdout);
    const std::vector<std::string> sqliteStart { menudesk, "--exit-after-show", "--work", sample };
    const std::vector<std::string> scriptedStart { menudesk, "--exit-after-show", "--work", sample, "MYFORM" };
    bool ok = compare({ "start", sqliteStart, { bare }, "bare Qt desktop" }, pairs);
    ok = compare({ "start", sqliteStart, { sameScreen }, "same screen by hand" }, pairs) && ok;
    ok = compare({ "scripted", scriptedStart, { bare }, "bare Qt desktop" }, pairs) && ok;
    ok = compare({ "scripted", scriptedStart, { sameScreen, "MYFORM" }, "same screen by hand" }, pairs) && ok;

    const char* url = std::getenv("MENUDESK_TEST_PG_URL");
    if (!url || !*url) {
        std::printf("\nserver: skipped (no MENUDESK_TEST_PG_URL; run under scripts/pg-test-server run)\n");
        return ok ? 0 : 1;
    }
    // The sample's menu table on the server, as import makes it.
    char folder[] = "/tmp/start_bench.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string text = std::string(folder) + "/menu.txt";
    const std::string exportMenu = "'" + menudesk + "' export --work '" + sample + "' '" + text + "' >/dev/null";
    const std::string importMenu = "'" + menudesk + "' import --work '" + sample + "' --database '" + url + "' '" + text + "' >/dev/null";
    // Set up as an office's server is: the change notices' trigger and counters, the
    // code roles.
    const std::string setUp = "'" + menudesk + "' import --server-setup --work '" + sample + "' --database '" + url + "' >/dev/null";
    if (std::system(exportMenu.c_str()) != 0 || std::system(importMenu.c_str()) != 0 || std::system(setUp.c_str()) != 0) {
        std::fprintf(stderr, "start_bench: cannot put the sample's menu on the server\n");
        return 1;
    }
    std::vector<std::string> serverStart = sqliteStart;
    serverStart.insert(serverStart.end(), { "--database", url });
    ok = compare({ "server", serverStart, sqliteStart, "the start on tables.db" }, pairs) && ok;
    std::remove(text.c_str());
    rmdir(folder);
    return ok ? 0 : 1;
}
