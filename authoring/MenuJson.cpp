#include "MenuJson.h"

#include "host/Constants.h"

#include <QStringList>
#include <QUtf8StringView>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

QString kindName(host::MenuEntry::Kind kind)
{
    using K = host::MenuEntry::Kind;
    switch (kind) {
    case K::Item: return "item";
    case K::Separator: return "separator";
    case K::Bar: return "bar";
    case K::Break: return "break";
    case K::PopUp: return "popup";
    }
    return "item";
}

QString boxKind(host::Box::Kind kind)
{
    switch (kind) {
    case host::Box::Kind::Stop: return "stop";
    case host::Box::Kind::Info: return "info";
    case host::Box::Kind::Question: return "question";
    }
    return "stop";
}

QString quoted(const std::string& text)
{
    QString escaped = QString::fromStdString(text);
    escaped.replace('\\', "\\\\").replace('"', "\\\"").replace('\t', "\\t").replace('\n', "\\n");
    return '"' + escaped + '"';
}

// The attributes as words: "enabled", "disabled, grayed", "enabled, highlighted".
QString attributeWords(std::int16_t attributes)
{
    QStringList words;
    if (attributes & host::MenuEnabled) words << "enabled";
    if (attributes & host::MenuDisabled) words << "disabled";
    if (attributes & host::MenuGrayed) words << "grayed";
    if (attributes & host::MenuHiLited) words << "highlighted";
    // No attribute at all is an enabled item too (a state of C alone).
    if (!(attributes & (host::MenuEnabled | host::MenuDisabled | host::MenuGrayed)))
        words.prepend("enabled");
    return words.join(", ");
}

// How many columns a popup with these entries shows in.
int columnCount(const std::vector<host::MenuEntry>* entries)
{
    int columns = 1;
    if (entries)
        for (const host::MenuEntry& entry : *entries)
            columns = std::max(columns, entry.column + 1);
    return columns;
}

// `inColumns`: the entries' popup shows in more than one column, so each names its own.
void tree(const std::vector<host::MenuEntry>& entries, int depth, bool inColumns, QString& out)
{
    const QString indent(depth * 2, ' ');
    for (const host::MenuEntry& entry : entries) {
        out += indent + kindName(entry.kind);
        if (entry.kind == host::MenuEntry::Kind::Item)
            out += QString(" %1  id %2  attributes %3 (%4)")
                       .arg(quoted(entry.text))
                       .arg(entry.id)
                       .arg(entry.attributes)
                       .arg(attributeWords(entry.attributes));
        else if (entry.kind == host::MenuEntry::Kind::PopUp)
            out += ' ' + quoted(entry.text);
        if (inColumns)
            out += QString("  column %1").arg(entry.column);
        const int columns = columnCount(entry.entries.get());
        if (columns > 1)
            out += QString("  columns %1").arg(columns);
        out += '\n';
        if (entry.entries)
            tree(*entry.entries, depth + 1, columns > 1, out);
    }
}

} // namespace

namespace {

// Writes JSON text as it goes, through a small buffer: the document is never held
// whole. Output is indented as QJsonDocument::Indented lays it out.
class JsonWriter {
public:
    explicit JsonWriter(std::FILE* out)
        : m_out(out)
    {
    }
    ~JsonWriter() { flush(); }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(std::string_view name)
    {
        item();
        string(name);
        m_text += ": ";
        m_afterKey = true;
    }
    void value(std::string_view text)
    {
        item();
        string(text);
    }
    void value(int number)
    {
        item();
        m_text += std::to_string(number);
    }
    void value(bool flag)
    {
        item();
        m_text += flag ? "true" : "false";
    }
    void null()
    {
        item();
        m_text += "null";
    }
    void flush()
    {
        std::fwrite(m_text.data(), 1, m_text.size(), m_out);
        m_text.clear();
    }

private:
    void open(char bracket)
    {
        item();
        m_text += bracket;
        m_first.push_back(true);
    }
    void close(char bracket)
    {
        const bool empty = m_first.back();
        m_first.pop_back();
        if (!empty) {
            m_text += '\n';
            indent();
        }
        m_text += bracket;
        if (m_first.empty())
            m_text += '\n';
        if (m_text.size() >= kFlushAt)
            flush();
    }
    // Before a value or a key: the comma and line of the enclosing list.
    void item()
    {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        if (m_first.empty())
            return;
        if (!m_first.back())
            m_text += ',';
        m_first.back() = false;
        m_text += '\n';
        indent();
    }
    void indent() { m_text.append(4 * m_first.size(), ' '); }
    void string(std::string_view text)
    {
        // Text that is no valid UTF-8 goes out as Qt reads it, with replacement characters.
        std::string valid;
        if (!QUtf8StringView(text).isValidUtf8()) {
            valid = QString::fromUtf8(text.data(), qsizetype(text.size())).toStdString();
            text = valid;
        }
        m_text += '"';
        for (const char c : text) {
            switch (c) {
            case '"': m_text += "\\\""; break;
            case '\\': m_text += "\\\\"; break;
            case '\b': m_text += "\\b"; break;
            case '\f': m_text += "\\f"; break;
            case '\n': m_text += "\\n"; break;
            case '\r': m_text += "\\r"; break;
            case '\t': m_text += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                    m_text += escaped;
                } else {
                    m_text += c;
                }
            }
        }
        m_text += '"';
    }

    static constexpr std::size_t kFlushAt = 1 << 16;
    std::FILE* m_out;
    std::string m_text;
    std::vector<bool> m_first; // per open object or array: nothing in it yet
    bool m_afterKey = false;
};

// `inColumns`: the entries' popup shows in more than one column, so each names its own.
void writeEntries(JsonWriter& json, const std::vector<host::MenuEntry>& entries, bool inColumns)
{
    json.beginArray();
    for (const host::MenuEntry& entry : entries) {
        // Keys in the order QJsonDocument writes them.
        json.beginObject();
        if (entry.kind == host::MenuEntry::Kind::Item) {
            json.key("attributes");
            json.value(int(entry.attributes));
        }
        if (inColumns) {
            json.key("column");
            json.value(entry.column);
        }
        if (entry.kind == host::MenuEntry::Kind::PopUp) {
            const int columns = columnCount(entry.entries.get());
            if (columns > 1) {
                json.key("columns");
                json.value(columns);
            }
            json.key("entries");
            writeEntries(json, entry.entries ? *entry.entries : std::vector<host::MenuEntry>(), columns > 1);
        }
        if (entry.kind == host::MenuEntry::Kind::Item) {
            json.key("id");
            json.value(int(entry.id));
        }
        json.key("kind");
        json.value(kindName(entry.kind).toStdString());
        if (entry.kind == host::MenuEntry::Kind::Item || entry.kind == host::MenuEntry::Kind::PopUp) {
            json.key("text");
            json.value(entry.text);
        }
        json.endObject();
    }
    json.endArray();
}

} // namespace

void writeMenuDocument(std::FILE* out, bool built, const std::vector<host::MenuEntry>* menu,
                       const std::vector<host::Box>& boxes)
{
    JsonWriter json(out);
    json.beginObject();
    json.key("built");
    json.value(built);
    json.key("menu");
    if (menu)
        writeEntries(json, *menu, false);
    else
        json.null();
    json.key("messages");
    json.beginArray();
    for (const host::Box& box : boxes) {
        json.beginObject();
        json.key("box");
        json.value(boxKind(box.kind).toStdString());
        json.key("caption");
        json.value(box.caption);
        json.key("text");
        json.value(box.text);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

QString menuTree(const std::vector<host::MenuEntry>& entries)
{
    QString out;
    tree(entries, 0, false, out);
    return out;
}

QJsonObject boxJson(const host::Box& box)
{
    return { { "box", boxKind(box.kind) },
             { "caption", QString::fromStdString(box.caption) },
             { "text", QString::fromStdString(box.text) } };
}

QString boxLine(const host::Box& box)
{
    return boxKind(box.kind) + " box " + quoted(box.caption) + ": " + quoted(box.text);
}
