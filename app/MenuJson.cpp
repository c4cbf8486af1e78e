/*
 * Turns menu entries and message boxes into JSON for programs and indented text for people. Both
 * menu walks recurse through the nested entry lists and share the helpers for kind words and
 * column counts, so the two forms agree on them. Whether a list stands in columns is worked out at
 * the entry that owns it and handed down as a flag, since a single entry cannot tell.
 */
#include "MenuJson.h"

#include "host/Constants.h"

#include <QStringList>

#include <algorithm>

namespace {

QString kindName(host::MenuEntry::Kind kind)
{
    using K = host::MenuEntry::Kind;
    // There is no default branch, so a value outside the listed kinds falls through to "item"
    // below.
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
    // Backslashes are doubled first. If that came last, the backslashes added for quotes, tabs and
    // line feeds would be doubled too, and a tab would read as two backslashes and a t.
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
    // Columns count from 0, so the highest column plus one is the number of columns: entries in
    // columns 0, 0 and 1 give 2. A null or empty list gives 1, which the callers take as nothing
    // to mention.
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
        // Two different flags meet here: inColumns is about the list this entry stands in, while
        // this count is about the list below it and becomes the flag of the recursive call.
        const int columns = columnCount(entry.entries.get());
        if (columns > 1)
            out += QString("  columns %1").arg(columns);
        out += '\n';
        if (entry.entries)
            tree(*entry.entries, depth + 1, columns > 1, out);
    }
}

QJsonArray entriesJson(const std::vector<host::MenuEntry>& entries, bool inColumns)
{
    QJsonArray array;
    for (const host::MenuEntry& entry : entries) {
        QJsonObject object { { "kind", kindName(entry.kind) } };
        if (entry.kind == host::MenuEntry::Kind::Item) {
            object["text"] = QString::fromStdString(entry.text);
            object["attributes"] = entry.attributes;
            object["id"] = entry.id;
        } else if (entry.kind == host::MenuEntry::Kind::PopUp) {
            object["text"] = QString::fromStdString(entry.text);
            const int columns = columnCount(entry.entries.get());
            if (columns > 1)
                object["columns"] = columns;
            // A popup without a list still gets an "entries" key, with an empty array, so readers
            // need not test for it.
            object["entries"] = entriesJson(entry.entries ? *entry.entries : std::vector<host::MenuEntry>(), columns > 1);
        }
        // Outside the kind branches, so separators, bars and breaks name their column as well.
        if (inColumns)
            object["column"] = entry.column;
        array.append(object);
    }
    return array;
}

} // namespace

QJsonArray menuJson(const std::vector<host::MenuEntry>& entries) { return entriesJson(entries, false); }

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
    // Quoting both parts keeps the result on one line when the box text holds line feeds.
    return boxKind(box.kind) + " box " + quoted(box.caption) + ": " + quoted(box.text);
}
