#pragma once

#include "host/Events.h"
#include "host/Form.h"

#include <functional>
#include <map>
#include <string>

namespace host {

class Host;

// The code of a form: derive from it, override the form's handlers, bind its objects'
// handlers by object name in the constructor, and register a factory with
// Host::registerFormCode under the name that form files give as their "code".
// The host makes one instance for every window it opens and drops it when the
// window has gone.
class FormCode {
public:
    explicit FormCode(Host& host) : m_host(host), m_self(host) { }
    virtual ~FormCode() = default;
    FormCode(const FormCode&) = delete;
    FormCode& operator=(const FormCode&) = delete;

    // The form's own handlers.
    virtual void open(Event&) { }
    virtual void close(Event&) { }
    virtual void menuAction(MenuEvent&) { }
    // A bound form's save (Ctrl+S): called inside the save's transaction, after the
    // form's record is posted and before anything is committed, to write the rows
    // that depend on the record through cursors of its own. They and the record commit
    // together. A nonzero error code (setErrorCode), a post in it that the table
    // refused, or a Failure raised in it rolls all of it back: the form shows the
    // record as edited, "refused", with a box saying why.
    virtual void save(Event&) { }

    // Object handlers, called by the host's dispatch.
    using Handler = std::function<void(Event&)>;
    using KeyHandler = std::function<void(KeyEvent&)>;
    const Handler* openHandler(const std::string& object) const { return find(m_open, object); }
    const Handler* pushButtonHandler(const std::string& object) const { return find(m_pushButton, object); }
    const KeyHandler* keyCharHandler(const std::string& object) const { return find(m_keyChar, object); }

    Host& host() const { return m_host; }
    // A handle on this form's own window.
    Form& self() { return m_self; }
    void bindWindow(std::uint64_t window) { m_self.m_window = window; }

    // An object's value (fields) by object name; a missing object raises a Failure.
    std::string objectValue(const std::string& object) const;
    void setObjectValue(const std::string& object, const std::string& value);

protected:
    void onOpen(const std::string& object, Handler handler) { m_open[object] = std::move(handler); }
    void onPushButton(const std::string& object, Handler handler) { m_pushButton[object] = std::move(handler); }
    void onKeyChar(const std::string& object, KeyHandler handler) { m_keyChar[object] = std::move(handler); }

private:
    template<typename Map>
    static const typename Map::mapped_type* find(const Map& map, const std::string& key)
    {
        auto it = map.find(key);
        return it == map.end() ? nullptr : &it->second;
    }

    Host& m_host;
    Form m_self;
    std::map<std::string, Handler> m_open;
    std::map<std::string, Handler> m_pushButton;
    std::map<std::string, KeyHandler> m_keyChar;
};

} // namespace host
