#pragma once

#include "host/Host.h"

#include <QString>

#include <memory>
#include <string>

namespace fuzz {

// Starts Qt offscreen once for the whole fuzzing run and makes the working folder,
// with the sample's form and report files in it.
void start(int* argc, char*** argv);
// The working folder, the same for every input.
const QString& workDir();
std::string file(const std::string& name);

// Answers every box without showing it: questions No.
class SilentResponder : public host::DialogResponder {
public:
    std::string answer(const host::Box& box) override;
};

// A host with the application registered, on the working folder, answering its own
// boxes.
struct FuzzHost {
    FuzzHost();
    ~FuzzHost();
    SilentResponder responder;
    std::unique_ptr<host::Host> host;
};

// Lets Qt run what is posted, deferred deletions included.
void settle();

} // namespace fuzz
