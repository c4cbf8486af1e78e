#pragma once

#include <QString>

#include <string>
#include <vector>

namespace host {

// A rectangle in twips (1440 to the inch), inside the object that holds it.
struct TwipRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A grid's column that shows, for the value of its field, a field of the record of
// another table that holds that value in its field `key`: a loan's member number
// shown as the member's name.
struct GridLookup {
    std::string field; // the grid's field
    std::string table;
    std::string key;
    std::string show;
};

// An object of a form's page, as its form file describes it.
struct FormObject {
    enum class Type { Text, Box, Field, Button, Lookup, Grid };
    Type type = Type::Text;
    std::string name;
    TwipRect rect;
    std::string text;                // text objects
    std::string label;               // fields and buttons
    TwipRect labelRect;              // fields and buttons
    TwipRect editRect;               // fields: the edit area
    std::vector<FormObject> objects; // boxes
    std::string field;               // fields and lookups of a bound form: the table's field shown
    // Lookups: the table whose records are offered, the field stored, the field shown.
    // Grids: the table listed, its index ("" for the key order), the fields shown.
    std::string table;
    std::string key;
    std::string show;
    std::string index;
    std::vector<std::string> fields;
    // Grids: only the records whose field `blank` is blank, and whose field
    // `beforeToday` (an ISO date, YYYY-MM-DD) is before today; "" for no such test.
    std::string blank;
    std::string beforeToday;
    std::vector<GridLookup> lookups; // grids
};

// A form file: NAME.form, a JSON document (docs/forms.md gives its format).
struct FormDesign {
    std::string title;
    std::string code;
    std::string table; // a bound form: the table whose records it shows and edits
    std::string index; // ... in the order of this index ("" for the key order)
    int pageWidth = 0, pageHeight = 0;
    std::vector<FormObject> objects;
};

// The most objects one form may hold, boxes' objects counted too, and how deep boxes
// may nest. Each object is a widget, and Qt paints a widget's siblings and children
// recursively: tens of thousands of them overflow the stack.
constexpr int MaxFormObjects = 2000;
constexpr int MaxFormNesting = 16;

// Reads a form file; throws a Failure (FormFileUnreadable, FormFileTooLarge,
// FormFileMalformed, FormTooManyObjects) saying what is wrong with it, before any
// window is made.
FormDesign readFormDesign(const QString& path);

} // namespace host
