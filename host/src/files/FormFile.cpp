/*
 * Turns a form's JSON file into a FormDesign, throwing a Failure at the first thing found wrong,
 * so a caller gets a whole design or none. Control runs from readFormDesign through the page to
 * readObjects and readObject, which call each other for boxes inside boxes. On the way down
 * `where` grows into a description of the spot for messages, and one Count is shared by the whole
 * descent. Tables, indexes and fields are taken as names only; nothing here looks them up in a
 * database.
 */
#include "FormFile.h"

#include "ApplicationFile.h"
#include "host/Failure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace host {

namespace {

// Does not return, so the code after a failed check can rely on the value checked. `what` comes
// without its full stop, which is added here.
[[noreturn]] void malformed(const QString& path, const std::string& what)
{
    throw Failure(ErrorCode::FormFileMalformed,
                  "Form file " + path.toStdString() + " is malformed: " + what + ".");
}

int integer(const QString& path, const QJsonObject& json, const char* key, const std::string& where)
{
    const QJsonValue value = json.value(key);
    // A missing key reads as undefined, so it fails here just as null or a quoted "12" does.
    if (!value.isDouble())
        malformed(path, where + " has no number \"" + key + "\"");
    // Far beyond any screen, and small enough that no pixel arithmetic overflows.
    constexpr double limit = 1'000'000;
    // The range is tested on the double, before it is narrowed to int. Both ends are accepted:
    // 1000000 twips, about 694 inches, passes and 1000001 is refused.
    if (!(value.toDouble() >= -limit && value.toDouble() <= limit))
        malformed(path, where + ": \"" + key + "\" is out of range");
    return value.toInt();
}

std::string text(const QString& path, const QJsonObject& json, const char* key, const std::string& where)
{
    const QJsonValue value = json.value(key);
    // An empty text passes; only a missing key or a value of another type is refused.
    if (!value.isString())
        malformed(path, where + " has no text \"" + key + "\"");
    return value.toString().toStdString();
}

// A text that may be left out: "" then.
std::string optionalText(const QString& path, const QJsonObject& json, const char* key, const std::string& where)
{
    // Only a missing key counts as left out: one present with null or a number still goes to
    // text() and is malformed.
    return json.contains(key) ? text(path, json, key, where) : std::string();
}

TwipRect rect(const QString& path, const QJsonObject& json, const std::string& where)
{
    // Braces evaluate from left to right, so of several bad numbers the first in this order is the
    // one reported.
    return { integer(path, json, "x", where), integer(path, json, "y", where),
             integer(path, json, "width", where), integer(path, json, "height", where) };
}

// How many objects the form has so far; the limits are checked as the file is read.
struct Count {
    int objects = 0;
};

// Declared ahead because readObjects and readObject call each other.
FormObject readObject(const QString& path, const QJsonValue& value, const std::string& where, Count& count, int depth);

// `depth` is the level of the objects in this list: 1 for the page's own, one more inside each
// box. A missing list means no objects.
std::vector<FormObject> readObjects(const QString& path, const QJsonObject& json, const std::string& where,
                                    Count& count, int depth)
{
    const QJsonValue list = json.value("objects");
    if (list.isUndefined())
        return {};
    if (!list.isArray())
        malformed(path, where + ": \"objects\" is not a list");
    const QJsonArray items = list.toArray();
    // The whole list is counted before any of its items is read, so boxes further down are checked
    // against a total that includes their parents' siblings. With 1990 counted, a list of 10
    // passes and one of 11 is refused.
    if (count.objects + items.size() > MaxFormObjects)
        throw Failure(ErrorCode::FormTooManyObjects, "Form file " + path.toStdString() + " has more than "
                                                         + std::to_string(MaxFormObjects)
                                                         + " objects, the most a form may have.");
    count.objects += int(items.size());
    std::vector<FormObject> objects;
    objects.reserve(std::size_t(items.size()));
    // Numbers start at 1: the second item of the page is "the page, object 2" in messages.
    for (const QJsonValue& item : items)
        objects.push_back(readObject(path, item, where + ", object " + std::to_string(objects.size() + 1), count, depth));
    return objects;
}

FormObject readObject(const QString& path, const QJsonValue& value, const std::string& where, Count& count, int depth)
{
    if (!value.isObject())
        malformed(path, where + " is not an object");
    const QJsonObject json = value.toObject();
    FormObject object;
    const std::string type = text(path, json, "type", where);
    object.name = text(path, json, "name", where);
    // Once the name is known, messages carry it too, as in "the page, object 2 (total)".
    const std::string named = where + " (" + object.name + ")";
    object.rect = rect(path, json, named);
    if (type == "text") {
        object.type = FormObject::Type::Text;
        object.text = text(path, json, "text", named);
    } else if (type == "box") {
        object.type = FormObject::Type::Box;
        // Tested before descending, which bounds the recursion. A box at level 16 is accepted
        // without an "objects" key, but refused with one, even if the list is empty.
        if (depth >= MaxFormNesting && json.contains("objects"))
            throw Failure(ErrorCode::FormTooManyObjects, "Form file " + path.toStdString() + " nests boxes more than "
                                                             + std::to_string(MaxFormNesting) + " deep, the most a form may.");
        object.objects = readObjects(path, json, named, count, depth + 1);
    } else if (type == "grid") {
        object.type = FormObject::Type::Grid;
        object.table = text(path, json, "table", named);
        object.index = optionalText(path, json, "index", named);
        object.blank = optionalText(path, json, "blank", named);
        object.beforeToday = optionalText(path, json, "beforeToday", named);
        const QJsonValue fields = json.value("fields");
        if (!fields.isUndefined()) {
            if (!fields.isArray())
                malformed(path, named + ": \"fields\" is not a list of texts");
            for (const QJsonValue& field : fields.toArray()) {
                if (!field.isString())
                    malformed(path, named + ": \"fields\" is not a list of texts");
                object.fields.push_back(field.toString().toStdString());
            }
        }
        const QJsonValue lookups = json.value("lookups");
        if (!lookups.isUndefined()) {
            if (!lookups.isObject())
                malformed(path, named + ": \"lookups\" is not an object of lookups by field");
            const QJsonObject byField = lookups.toObject();
            // QJsonObject keeps its keys sorted, so the lookups come out in order of field name,
            // not in the order of the file.
            for (auto it = byField.begin(); it != byField.end(); ++it) {
                const std::string where = named + " lookup of \"" + it.key().toStdString() + "\"";
                if (!it.value().isObject())
                    malformed(path, where + " is not an object");
                const QJsonObject lookup = it.value().toObject();
                object.lookups.push_back({ it.key().toStdString(), text(path, lookup, "table", where),
                                           text(path, lookup, "key", where), text(path, lookup, "show", where) });
            }
        }
    } else if (type == "field" || type == "button" || type == "lookup") {
        // These three types share the label; fields and lookups add an edit area, and lookups also
        // their source table.
        object.type = type == "field" ? FormObject::Type::Field
            : type == "lookup"        ? FormObject::Type::Lookup
                                      : FormObject::Type::Button;
        if (!json.value("label").isObject())
            malformed(path, named + " has no \"label\"");
        const QJsonObject label = json.value("label").toObject();
        object.label = text(path, label, "text", named + " label");
        object.labelRect = rect(path, label, named + " label");
        // A button keeps the default empty editRect and field; an "edit" in its JSON is not looked
        // at.
        if (object.type != FormObject::Type::Button) {
            if (!json.value("edit").isObject())
                malformed(path, named + " has no \"edit\" area");
            object.editRect = rect(path, json.value("edit").toObject(), named + " edit area");
            object.field = optionalText(path, json, "field", named);
        }
        if (object.type == FormObject::Type::Lookup) {
            if (!json.value("lookup").isObject())
                malformed(path, named + " has no \"lookup\"");
            const QJsonObject lookup = json.value("lookup").toObject();
            object.table = text(path, lookup, "table", named + " lookup");
            object.key = text(path, lookup, "key", named + " lookup");
            object.show = text(path, lookup, "show", named + " lookup");
        }
    } else {
        // Types match exactly, case included, so "Text" ends here. The name and rectangle were
        // read before, so their faults are reported first.
        malformed(path, named + " has unknown type \"" + type + "\"");
    }
    return object;
}

} // namespace

FormDesign readFormDesign(const QString& path)
{
    const QByteArray content
        = readApplicationFile(path, { "Form file", ErrorCode::FormFileUnreadable, ErrorCode::FormFileTooLarge });
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError)
        malformed(path, "not JSON (" + error.errorString().toStdString() + " at offset "
                            + std::to_string(error.offset) + ")");
    // A file holding just a list is valid JSON, yet has no place for the form's keys.
    if (!document.isObject())
        malformed(path, "not a JSON object");
    const QJsonObject json = document.object();
    FormDesign design;
    design.title = text(path, json, "title", "the form");
    design.code = text(path, json, "code", "the form");
    design.table = optionalText(path, json, "table", "the form");
    design.index = optionalText(path, json, "index", "the form");
    if (!json.value("page").isObject())
        malformed(path, "the form has no \"page\"");
    const QJsonObject page = json.value("page").toObject();
    design.pageWidth = integer(path, page, "width", "the page");
    design.pageHeight = integer(path, page, "height", "the page");
    Count count;
    // Objects are taken from inside "page"; a list beside it at the top level is ignored.
    design.objects = readObjects(path, page, "the page", count, 1);
    return design;
}

} // namespace host
