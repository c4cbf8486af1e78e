#include "MenuJson.h"

#include "host/Constants.h"

#include <QStringList>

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

void tree(const std::vector<host::MenuEntry>& entries, int depth, QString& out)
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
        out += '\n';
        if (entry.entries)
            tree(*entry.entries, depth + 1, out);
    }
}

} // namespace

QJsonArray menuJson(const std::vector<host::MenuEntry>& entries)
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
            object["entries"] = menuJson(entry.entries ? *entry.entries : std::vector<host::MenuEntry>());
        }
        array.append(object);
    }
    return array;
}

QString menuTree(const std::vector<host::MenuEntry>& entries)
{
    QString out;
    tree(entries, 0, out);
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
