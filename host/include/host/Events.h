#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

// An event on its way through a form. When an object inside the form is the target
// (the focused object, for menu choices), the form sees the event first with
// isPreFilter() true, then the object gets it, then the form sees it again as target.
// The default action runs once, after the last handler, unless a handler ran it
// already (doDefault) or dropped it (disableDefault).
class Event {
public:
    explicit Event(std::function<void(Event&)> defaultAction = {})
        : m_default(std::move(defaultAction)) { }
    virtual ~Event() = default;

    bool isPreFilter() const { return m_preFilter; }
    void doDefault()
    {
        if (m_defaultDone || m_defaultDisabled)
            return;
        m_defaultDone = true;
        if (m_default)
            m_default(*this);
    }
    void disableDefault() { m_defaultDisabled = true; }
    // A handler fails the event by giving it a nonzero error code: its default action
    // then does not run. Zero, the start, lets it run.
    void setErrorCode(int code)
    {
        m_errorCode = code;
        m_defaultDisabled = m_defaultDisabled || code != 0;
    }
    int errorCode() const { return m_errorCode; }

    // For the host's dispatch.
    void setPreFilter(bool preFilter) { m_preFilter = preFilter; }
    bool defaultPending() const { return !m_defaultDone && !m_defaultDisabled; }

private:
    std::function<void(Event&)> m_default;
    bool m_preFilter = false;
    bool m_defaultDone = false;
    bool m_defaultDisabled = false;
    int m_errorCode = 0;
};

// A menu choice: the chosen item's id.
class MenuEvent : public Event {
public:
    MenuEvent(std::int16_t id, std::function<void(Event&)> defaultAction)
        : Event(std::move(defaultAction)), m_id(id) { }
    std::int16_t id() const { return m_id; }

private:
    std::int16_t m_id;
};

// A character typed into a field; the default inserts character() where the cursor is.
// (char() of the language: `char` is a C++ keyword.)
class KeyEvent : public Event {
public:
    KeyEvent(std::string character, std::function<void(Event&)> defaultAction)
        : Event(std::move(defaultAction)), m_char(std::move(character)) { }
    const std::string& character() const { return m_char; }
    void setChar(std::string character) { m_char = std::move(character); }

private:
    std::string m_char;
};

} // namespace host
