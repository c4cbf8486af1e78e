// Random script files through the engine under its limits: the file is a library
// whose top level runs when it opens, then its function main, if it has one, as a
// "Method" row runs it. Whatever the script does must end in a box or a failure:
// never a crash, a sanitizer report, or a run past the limits.
#include "FuzzSupport.h"

#include "Deliverables.h"
#include "host/Failure.h"
#include "host/Library.h"

#include <QFile>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        QFile file(QString::fromStdString(fuzz::file("FUZZ.js")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    host::HostOptions options(fuzz::workDir().toStdString());
    // Short limits, so that endless loops and hungry scripts end well within the
    // fuzzer's own time limit for an input.
    options.scriptTimeLimitMs = 300;
    options.scriptMemoryLimitMiB = 64;
    fuzz::SilentResponder responder;
    {
        host::Host host(options);
        registerDeliverables(host);
        host.setDialogResponder(&responder);
        host::Library lib(host);
        if (lib.open("FUZZ") && host.hasMethod("FUZZ", "main")) {
            try {
                lib.execMethod("main");
            } catch (const host::Failure&) {
            }
        }
    }
    fuzz::settle();
    return 0;
}
