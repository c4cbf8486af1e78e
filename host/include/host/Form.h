#pragma once

#include <cstdint>
#include <string>

namespace host {

class Host;

// A handle on an open form window. The handle does not own the window: closing the
// handle's window makes every handle on it unassigned. Titles compare exactly; where
// several windows share a title, attach takes the top one.
class Form {
public:
    explicit Form(Host& host) : m_host(&host) { }

    // Opens the form file NAME.form of the working folder (name without path, letter
    // case ignored) and makes it the active window. False, with the host's error code
    // and message, for a missing, unreadable or malformed file or unregistered code.
    bool open(const std::string& formName);
    // Attaches to the open form of that title; attach() to the current form.
    bool attach(const std::string& title);
    bool attach();
    bool isAssigned() const;

    bool setTitle(const std::string& title);
    std::string getTitle() const;
    bool bringToTop();
    // Closes the window: the form gets its close event and no other event after it.
    // Safe from inside the form's own handlers: the window goes once the current
    // event has finished.
    bool close();

private:
    friend class FormCode;
    Host* m_host;
    std::uint64_t m_window = 0;
};

// A handle on an open report window: a read-only listing of a table.
class Report {
public:
    explicit Report(Host& host) : m_host(&host) { }

    // Opens the report file NAME.report of the working folder.
    bool open(const std::string& reportName);
    bool attach(const std::string& title);
    bool isAssigned() const;
    std::string getTitle() const;
    bool close();

private:
    Host* m_host;
    std::uint64_t m_window = 0;
};

} // namespace host
