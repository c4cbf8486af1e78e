#pragma once

#include "host/DynArray.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class Host;
class CursorPrivate;

// Where a record stands in its table (SQLite's rowid): the same record as long as
// the table is unchanged.
using RecordMark = std::int64_t;

// A cursor on one table of the working database. Records are visited in the order of
// the current index (the table's key until switchIndex), ties broken by the key.
// Field names compare without regard to letter case. Every value reads as text:
// a blank field as "", a number as its shortest decimal form ("12", "12.5"),
// alphanumeric values without trailing blanks.
//
// Editing: insertRecord() or setValue() opens an edit of the current record, which
// postRecord() writes or cancelEdit() drops; nothing else ends it. While a record
// has changes not posted, every move (home, nextRecord, scan, locate, moveTo,
// switchIndex) is refused (RecordNotPosted) and the cursor stays on the record;
// close() drops the changes and answers false saying so. A post writes over the
// record only as this cursor read it: if another cursor, desktop or program changed
// or deleted it since, the post is refused (RecordChanged) and the other change is
// kept. The menu table and the users table are never written (TableReadOnly).
//
// Between events a cursor holds nothing of the file open, so that other programs
// can write it while the desktop runs: once the event is over, a cursor standing on
// a record keeps that record (its fields read as they were read)
// and its place, and the next move finds the record again by its key and goes on
// from where it stands then; from its old place in the order when another program
// deleted it meanwhile. A record posted is kept the same way, as written. A commit
// has every cursor let go of the file first, as at the end of an event, so that
// this desktop's own reads never hold its writes off.
//
// Operations with a bool result answer false on failure and leave the host's
// errorCode()/errorMessage() saying why; field reads raise a Failure instead.
class TCursor {
public:
    explicit TCursor(Host& host);
    ~TCursor();
    TCursor(TCursor&&) noexcept;
    TCursor& operator=(TCursor&&) noexcept;
    TCursor(const TCursor&) = delete;
    TCursor& operator=(const TCursor&) = delete;

    // Opens the table of that name (letter case ignored) on its key order.
    bool open(const std::string& tableName);
    // Makes this cursor a second cursor on other's table, on other's index, before
    // its first record. Fails when other is not open.
    bool attach(const TCursor& other);
    // Orders the records by the table's index of that name; fails for a name that the
    // table has no index of. Leaves the cursor before its first record.
    bool switchIndex(const std::string& indexName);
    bool isAssigned() const;
    // Drops the table; closing an unassigned cursor is harmless and answers true.
    bool close();
    // The table's name as the database spells it; empty when unassigned.
    std::string tableName() const;

    // Navigation in index order: home() moves to the first record and nextRecord()
    // to the next; both answer false when there is no such record (eot() is then true).
    bool home();
    bool nextRecord();
    bool eot() const;
    // Leaves the current record without changing the order: the cursor stands before
    // its first record, as after switchIndex, and holds nothing of the table open
    // even before the event is over.
    void leaveRecord();
    // Lets go of the file now, as every cursor does once the event is over: the
    // current record (read as it was) and its place stay. For a cursor whose record
    // is read and done with before the event goes on to slow work (a box, a form),
    // and for one that rests on a record between events.
    void release();

    // Calls visit for every record in index order, the cursor on that record.
    // Raises a Failure when the table cannot be read.
    template<typename Visit>
    void scan(Visit&& visit)
    {
        for (bool more = scanFirst(); more; more = scanNext())
            visit();
    }
    // The same, reading only the fields of those positions (fieldNo): a faster pass
    // over many records. Reading another field in it, or copying the record, raises
    // a Failure (FieldNotFound), as does a position the table lacks.
    template<typename Visit>
    void scan(const std::vector<int>& fieldNos, Visit&& visit)
    {
        for (bool more = scanFirst(&fieldNos); more; more = scanNext())
            visit();
    }

    // The position of a field, to read it fast in a scan. Raises a Failure
    // (FieldNotFound, naming table and field) for a field the table lacks.
    int fieldNo(const std::string& fieldName) const;
    // The value of the current record's field. Raises a Failure when there is no
    // current record.
    std::string value(int fieldNo) const;
    std::string value(const std::string& fieldName) const { return value(fieldNo(fieldName)); }
    std::string operator[](const std::string& fieldName) const { return value(fieldName); }
    // The same text as value(fieldNo) without a copy: valid until the cursor moves or
    // the same field is read again. For reading many records fast in a scan.
    std::string_view valueView(int fieldNo) const;
    // valueView of several fields at once, views[i] for fieldNos[i] (as many views as
    // fields): the checks once a record instead of once a field.
    void valueViews(std::span<const int> fieldNos, std::span<std::string_view> views) const;

    // The current record's mark; raises a Failure when there is no current record
    // (NoCurrentRecord) or the table has no rowid (DatabaseError: WITHOUT ROWID).
    RecordMark mark() const;
    // Moves straight to the record of that mark, as one indexed lookup; false when no
    // record has it. nextRecord() then goes on in index order from that record.
    bool moveTo(RecordMark mark);
    // The table's fields in table order, and whether one holds numbers (its declared
    // type makes the database keep numbers as numbers, not as text).
    int fieldCount() const;
    std::string fieldName(int fieldNo) const;
    bool isNumberField(int fieldNo) const;

    // Moves to the first record, in index order, whose field equals value; false when
    // none does (the cursor is then at its end).
    bool locate(const std::string& fieldName, double value);
    bool locate(const std::string& fieldName, const std::string& value);
    // The next such record after the one the last locate or locateNext of the same
    // field and value found; without one, the first. Walking all k matches this way
    // costs k steps.
    bool locateNext(const std::string& fieldName, double value);
    bool locateNext(const std::string& fieldName, const std::string& value);
    // Moves to the first record, in index order, whose fields hold these texts, one
    // value a field (for a record's key: "Parent" and "Item").
    bool locate(const std::vector<std::string>& fieldNames, const std::vector<std::string>& values);

    // Fills dict with field name -> value text of the current record. The dictionary
    // is emptied first and compares its keys without regard to case, as field names do.
    bool copyToArray(DynArray<std::string>& dict) const;

    // A new blank record becomes the current one, to be filled by setValue and
    // written by postRecord. Fails while another edit is open.
    bool insertRecord();
    // Sets a field of the current record (beginning its edit); a blank value leaves
    // the field blank (NULL). A number field refuses text that is no number
    // (ConversionFailed); the table's own rules are checked by postRecord.
    bool setValue(const std::string& fieldName, const std::string& value);
    // Writes the new or changed record; with nothing changed, answers true and
    // writes nothing. The cursor then stands on the record as written (the table's
    // defaults and keys filled in). Answers false, the edit kept for another try or
    // cancelEdit, when the table refuses the record (RecordRefused: NOT NULL, UNIQUE,
    // CHECK, a foreign key, a value of the wrong type; DatabaseLocked: a lock held
    // too long), or when the record changed since it was read (RecordChanged).
    bool postRecord();
    // Deletes the current record as read; RecordChanged when it changed since. On a
    // new record not yet posted, drops it as cancelEdit does.
    bool deleteRecord();
    // Drops the edit: the cursor stands on the record as the table now holds it (for
    // a new record, on the one it stood on before).
    bool cancelEdit();
    // Whether the current record has an edit open (new or changed, not posted).
    bool isEdited() const;
    bool isNewRecord() const;

private:
    void checkField(int fieldNo) const;
    void checkRead(int fieldNo) const;
    bool scanFirst(const std::vector<int>* fieldNos = nullptr);
    bool scanNext();
    // The column of fieldName, the cursor ready to look from its record; -1, with the
    // host's error set, when the cursor may not move or has no such field.
    int locateColumn(const std::string& fieldName);
    bool locateNumber(const std::string& fieldName, double value, bool next);
    bool locateText(const std::string& fieldName, const std::string& value, bool next);
    bool mayMove(const char* what);
    bool mayWrite();
    bool beginEdit();
    bool reread();
    Host* m_host;
    std::unique_ptr<CursorPrivate> d;
};

// Runs work inside one write transaction of the working database: what every cursor
// posts or deletes in it is written together when work answers true, or not at all
// when it answers false, a post in it was refused, or it raises a Failure (raised on).
// Answers whether it committed; when not, errorCode()/errorMessage() say why. A
// cursor whose post is rolled back has its edit back, to be posted again or dropped.
// Inside, cursors read what was committed before it began, plus their own posts.
// Called inside another, it joins that one.
bool transaction(Host& host, const std::function<bool()>& work);

} // namespace host
