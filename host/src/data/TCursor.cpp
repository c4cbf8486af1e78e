#include "host/TCursor.h"

#include "Database.h"
#include "HostPrivate.h"
#include "TableStore.h"
#include "Users.h"
#include "host/Host.h"
#include "host/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace host {

// A record the cursor holds itself, as the store gave it (StoreCursor::Raw): the
// record as read when its edit began, or as posted.
struct HeldRecord {
    StoreCursor::Raw raw;              // each field as the store sent it, then its place
    std::vector<std::string> texts;    // value() of each field
    RecordMark mark = -1;
    bool exists = false;               // false: no record (an insert begun off any record)
};

struct RecordEdit {
    bool inserting = false;
    HeldRecord read;                   // the record as read; for an insert, the one stood on before
    std::vector<std::string> values;   // the record as edited
    std::vector<bool> changed;
};

// One cursor over either store: what it holds itself is the edit and the record as
// it posted it; the reading, and the record it stands on between events, are the
// store's (StoreCursor).
class CursorPrivate final : public Database::RowHolder, public Database::TransactionListener {
public:
    CursorPrivate() = default;
    CursorPrivate(const CursorPrivate&) = delete;
    CursorPrivate& operator=(const CursorPrivate&) = delete;
    ~CursorPrivate()
    {
        if (!db)
            return;
        if (holding)
            db->forgetRow(*this);
        db->unlisten(this);
    }

    std::optional<RecordEdit> edit;        // an edit open on the current record
    std::optional<RecordEdit> beforePost;  // in a transaction: the edit its post wrote, back if it rolls back

    void transactionEnded(bool committed) override
    {
        if (!committed && beforePost) {
            kept.reset();
            edit = std::move(beforePost);
        }
        beforePost.reset();
        db->unlisten(this);
    }

    Database* db = nullptr;
    std::shared_ptr<const TableInfo> table;
    std::unique_ptr<StoreCursor> store;
    // Why the last move found no record when the store failed it (a server that
    // refuses the table, a lock): a read after it says so rather than only that there
    // is no record.
    std::string moveFailure;
    const IndexInfo* index = nullptr; // nullptr: the key order
    std::vector<int> order;           // the fields of the current order: the index's, then the key
    // The record as this cursor posted it (or found it again after a dropped edit's
    // failure), which the next move finds again in the store and goes on from.
    std::optional<HeldRecord> kept;
    bool holding = false;             // registered with the database as standing on a row
    bool narrow = false;              // the store's scan reads only the fields of narrowRead
    std::vector<bool> narrowRead;     // by field: read by that scan
    mutable std::vector<std::string> buffers; // valueView()'s text of numbers, a buffer a field

    bool hasRowid() const { return !table->withoutRowid; }
    bool onRecord() const { return edit || kept || store->onRecord(); }
    bool onNarrow() const
    {
        if (edit || kept)
            return false;
        return narrow && store->onScan();
    }
    std::string text(int field) const
    {
        if (edit)
            return edit->values[std::size_t(field)];
        return kept ? kept->texts[std::size_t(field)] : store->value(field);
    }

    // A move landed on a record: until the event is over, the store holds the file.
    bool landed(bool found)
    {
        if (found && !holding) {
            holding = true;
            db->holdsRow(*this);
        }
        return found;
    }
    void releaseRow() override
    {
        holding = false;
        store->release();
    }

    void setOrder(const IndexInfo* newIndex)
    {
        index = newIndex;
        order.clear();
        // An index column on an expression has no field to order by here.
        for (int column : index ? index->columns : std::vector<int>())
            if (column >= 0)
                order.push_back(column);
        order.insert(order.end(), table->key.begin(), table->key.end());
        kept.reset();
        narrow = false;
        store->setOrder(index);
    }

    // After the store opened its tables anew (another file at the path): the table as
    // it has it now, on the same index; the record posted stays while the fields are
    // the same.
    void follow()
    {
        std::shared_ptr<const TableInfo> now = store->follow();
        if (!now)
            return;
        if (!(now->columns == table->columns && now->key == table->key && now->withoutRowid == table->withoutRowid))
            kept.reset();
        const std::string indexName = index ? index->name : std::string();
        table = std::move(now);
        index = indexName.empty() ? nullptr : table->index(indexName);
        order.clear();
        for (int column : index ? index->columns : std::vector<int>())
            if (column >= 0)
                order.push_back(column);
        order.insert(order.end(), table->key.begin(), table->key.end());
        buffers.clear();
    }
};

TCursor::TCursor(Host& host)
    : m_host(&host)
{
}

TCursor::~TCursor() = default;
TCursor::TCursor(TCursor&&) noexcept = default;
TCursor& TCursor::operator=(TCursor&&) noexcept = default;

bool TCursor::open(const std::string& tableName)
{
    close();
    try {
        Database& db = m_host->d().database();
        auto cursor = std::make_unique<CursorPrivate>();
        cursor->db = &db;
        TableStore& store = db.store();
        cursor->table = store.table(tableName);
        cursor->store = store.cursor(cursor->table);
        cursor->setOrder(nullptr);
        d = std::move(cursor);
        return true;
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
}

bool TCursor::attach(const TCursor& other)
{
    if (!mayMove("attached to another cursor"))
        return false;
    if (!other.d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "Cannot attach to a cursor that is not open on a table.");
    auto cursor = std::make_unique<CursorPrivate>();
    cursor->db = other.d->db;
    try {
        // The table as the store has it now, which other's next move would take too.
        other.d->follow();
        cursor->table = other.d->table;
        cursor->store = cursor->db->store().cursor(cursor->table);
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    cursor->setOrder(other.d->index);
    m_host = other.m_host;
    d = std::move(cursor);
    return true;
}

bool TCursor::switchIndex(const std::string& indexName)
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    if (!mayMove("switch its index"))
        return false;
    try {
        d->follow();
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    const IndexInfo* index = d->table->index(indexName);
    if (!index)
        return m_host->d().failed(ErrorCode::IndexNotFound,
                                  "Table \"" + d->table->name + "\" has no index \"" + indexName + "\".");
    if (index != d->index)
        d->setOrder(index);
    return true;
}

bool TCursor::isAssigned() const { return d != nullptr; }

bool TCursor::close()
{
    if (d && d->edit) {
        const std::string name = d->table->name;
        d.reset();
        return m_host->d().failed(ErrorCode::RecordNotPosted, "Closing the cursor on table \"" + name
                                      + "\" dropped a record whose changes were not posted.");
    }
    d.reset();
    return true;
}

std::string TCursor::tableName() const { return d ? d->table->name : std::string(); }

bool TCursor::scanFirst(const std::vector<int>* fieldNos)
{
    if (!d)
        m_host->fail(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    if (!mayMove("move"))
        m_host->fail(m_host->errorCode(), m_host->errorMessage());
    try {
        d->follow();
        d->narrow = false;
        if (fieldNos) {
            // The fields asked for, and those that tell the records apart; the rest the
            // store need not take out of the record.
            std::vector<bool> read(d->table->columns.size(), false);
            for (int field : *fieldNos) {
                checkField(field);
                read[std::size_t(field)] = true;
            }
            // SQLite orders by the index's fields without taking them into the result,
            // and goes on from a located record, never from one of these scans: the
            // key is all it reads besides. The server's scan reads the whole order.
            for (int column : d->store->scanReadsOrder() ? d->order : d->table->key)
                read[std::size_t(column)] = true;
            d->narrow = std::find(read.begin(), read.end(), false) != read.end();
            if (d->narrow)
                d->narrowRead = std::move(read);
        }
        return d->landed(d->store->first(d->narrow ? &d->narrowRead : nullptr));
    } catch (const Failure& failure) {
        m_host->fail(failure.code(), failure.message());
    }
}

bool TCursor::scanNext()
{
    if (d && d->edit)
        m_host->fail(ErrorCode::RecordNotPosted, "The record of table \"" + d->table->name
                         + "\" has changes that were not posted: post them (postRecord) or drop them (cancelEdit) before moving.");
    if (!d || (!d->kept && !d->store->moved()))
        return scanFirst();
    try {
        if (d->kept) {
            // From the record posted: where the store holds it now, then on in order.
            HeldRecord was = std::move(*d->kept);
            d->kept.reset();
            try {
                return d->landed(d->store->nextAfter(*d->table, was.raw));
            } catch (const Failure&) {
                d->kept = std::move(was);
                throw;
            }
        }
        return d->landed(d->store->next());
    } catch (const Failure& failure) {
        m_host->fail(failure.code(), failure.message());
    }
}

bool TCursor::home()
{
    if (d)
        d->moveFailure.clear();
    try {
        return scanFirst();
    } catch (const Failure& failure) {
        if (d)
            d->moveFailure = failure.message();
        return false;
    }
}

bool TCursor::nextRecord()
{
    if (d)
        d->moveFailure.clear();
    try {
        return scanNext();
    } catch (const Failure& failure) {
        if (d)
            d->moveFailure = failure.message();
        return false;
    }
}

bool TCursor::eot() const { return !d || !d->onRecord(); }

void TCursor::leaveRecord()
{
    // A record being edited stays: only its post or cancel ends the edit.
    if (!d || d->edit)
        return;
    d->kept.reset();
    d->narrow = false;
    d->store->leave(d->index);
}

void TCursor::release()
{
    if (!d)
        return;
    if (d->holding)
        d->db->forgetRow(*d);
    d->releaseRow();
}

int TCursor::fieldNo(const std::string& fieldName) const
{
    if (!d)
        m_host->fail(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    try {
        d->follow();
    } catch (const Failure& failure) {
        m_host->fail(failure.code(), failure.message());
    }
    const int column = d->table->column(fieldName);
    if (column < 0)
        m_host->fail(ErrorCode::FieldNotFound,
                     "Table \"" + d->table->name + "\" has no field \"" + fieldName + "\".");
    return column;
}

void TCursor::checkField(int fieldNo) const
{
    if (fieldNo < 0 || std::size_t(fieldNo) >= d->table->columns.size())
        m_host->fail(ErrorCode::FieldNotFound, "Table \"" + d->table->name + "\" has no field number "
                                                   + std::to_string(fieldNo) + ".");
}

namespace {

std::string noRecord(const CursorPrivate* d)
{
    if (d && !d->moveFailure.empty())
        return "The cursor stands on no record: " + d->moveFailure;
    return "The cursor stands on no record.";
}

} // namespace

void TCursor::checkRead(int fieldNo) const
{
    if (!d || !d->onRecord())
        m_host->fail(ErrorCode::NoCurrentRecord, noRecord(d.get()));
    checkField(fieldNo);
    if (d->onNarrow() && !d->narrowRead[std::size_t(fieldNo)])
        m_host->fail(ErrorCode::FieldNotFound, "Field \"" + d->table->columns[std::size_t(fieldNo)]
                                                   + "\" is not read by this scan of table \"" + d->table->name + "\".");
}

std::string TCursor::value(int fieldNo) const
{
    checkRead(fieldNo);
    return d->text(fieldNo);
}

std::string_view TCursor::valueView(int fieldNo) const
{
    checkRead(fieldNo);
    if (d->edit)
        return d->edit->values[std::size_t(fieldNo)];
    if (d->kept)
        return d->kept->texts[std::size_t(fieldNo)];
    if (d->buffers.empty())
        d->buffers.resize(d->table->columns.size());
    return d->store->view(fieldNo, d->buffers[std::size_t(fieldNo)]);
}

void TCursor::valueViews(std::span<const int> fieldNos, std::span<std::string_view> views) const
{
    if (!d)
        m_host->fail(ErrorCode::NoCurrentRecord, noRecord(d.get()));
    const std::size_t fields = d->table->columns.size();
    if (d->edit || d->kept) {
        // A record the cursor holds as text: its edit, or the record as posted.
        const std::vector<std::string>& texts = d->edit ? d->edit->values : d->kept->texts;
        for (std::size_t i = 0; i < std::min(fieldNos.size(), views.size()); ++i) {
            if (fieldNos[i] < 0 || std::size_t(fieldNos[i]) >= fields)
                checkRead(fieldNos[i]);
            views[i] = texts[std::size_t(fieldNos[i])];
        }
        return;
    }
    if (d->buffers.empty())
        d->buffers.resize(fields);
    // The loop over the fields is the store's, which answers false off any record or
    // for a field that it has not read: the fast path of a scan, its checks in the
    // same loop. After a scan of some fields, a record that a lookup found has
    // every field: the fields are then read one by one.
    if (d->store->views(fieldNos, views, d->buffers.data(), fields, d->narrow ? &d->narrowRead : nullptr))
        return;
    for (std::size_t i = 0; i < std::min(fieldNos.size(), views.size()); ++i) {
        checkRead(fieldNos[i]); // raises the Failure that says why, if any
        views[i] = d->store->view(fieldNos[i], d->buffers[std::size_t(fieldNos[i])]);
    }
}

RecordMark TCursor::mark() const
{
    if (!d || !d->onRecord())
        m_host->fail(ErrorCode::NoCurrentRecord, "The cursor stands on no record.");
    if (d->edit && d->edit->inserting)
        m_host->fail(ErrorCode::NoCurrentRecord, "The new record of table \"" + d->table->name + "\" has no mark until it is posted.");
    if (!d->hasRowid())
        m_host->fail(ErrorCode::DatabaseError, "Table \"" + d->table->name + "\" has no rowid to mark records by.");
    if (d->edit || d->kept) {
        const HeldRecord& held = d->edit ? d->edit->read : *d->kept;
        if (held.mark < 0)
            m_host->fail(ErrorCode::DatabaseError, "Table \"" + d->table->name + "\" has no rowid to mark records by.");
        return held.mark;
    }
    try {
        return d->store->mark();
    } catch (const Failure& failure) {
        m_host->fail(failure.code(), failure.message());
    }
}

bool TCursor::moveTo(RecordMark mark)
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    if (!mayMove("move"))
        return false;
    if (!d->hasRowid())
        return m_host->d().failed(ErrorCode::DatabaseError,
                                  "Table \"" + d->table->name + "\" has no rowid to mark records by.");
    try {
        d->follow();
        if (d->landed(d->store->moveTo(mark)))
            return true;
        return m_host->d().failed(ErrorCode::NoCurrentRecord,
                                  "No record of table \"" + d->table->name + "\" has that mark.");
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
}

namespace {

template<typename Locate>
bool locateIn(Host& host, CursorPrivate& d, Locate&& locate)
{
    try {
        if (d.landed(locate()))
            return true;
        return host.d().failed(ErrorCode::NoCurrentRecord, "No record of table \"" + d.table->name + "\" matches.");
    } catch (const Failure& failure) {
        d.moveFailure = failure.message();
        return host.d().failed(failure);
    }
}

} // namespace

bool TCursor::locate(const std::string& fieldName, double value) { return locateNumber(fieldName, value, false); }
bool TCursor::locateNext(const std::string& fieldName, double value) { return locateNumber(fieldName, value, true); }
bool TCursor::locate(const std::string& fieldName, const std::string& value) { return locateText(fieldName, value, false); }
bool TCursor::locateNext(const std::string& fieldName, const std::string& value) { return locateText(fieldName, value, true); }

int TCursor::locateColumn(const std::string& fieldName)
{
    if (!d) {
        m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
        return -1;
    }
    if (!mayMove("move"))
        return -1;
    d->moveFailure.clear();
    try {
        d->follow();
    } catch (const Failure& failure) {
        m_host->d().failed(failure);
        return -1;
    }
    const int column = d->table->column(fieldName);
    if (column < 0)
        m_host->d().failed(ErrorCode::FieldNotFound, "Table \"" + d->table->name + "\" has no field \"" + fieldName + "\".");
    return column;
}

bool TCursor::locateNumber(const std::string& fieldName, double value, bool next)
{
    const int column = locateColumn(fieldName);
    if (column < 0)
        return false;
    return locateIn(*m_host, *d, [&] { return d->store->locate(column, value, next); });
}

bool TCursor::locateText(const std::string& fieldName, const std::string& value, bool next)
{
    const int column = locateColumn(fieldName);
    if (column < 0)
        return false;
    return locateIn(*m_host, *d, [&] { return d->store->locate(column, value, next); });
}

bool TCursor::locate(const std::vector<std::string>& fieldNames, const std::vector<std::string>& values)
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    if (!mayMove("move"))
        return false;
    d->moveFailure.clear();
    if (fieldNames.empty() || fieldNames.size() != values.size())
        return m_host->d().failed(ErrorCode::FieldNotFound, "A locate needs one value a field.");
    try {
        d->follow();
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    std::vector<int> columns;
    for (const std::string& name : fieldNames) {
        const int column = d->table->column(name);
        if (column < 0)
            return m_host->d().failed(ErrorCode::FieldNotFound,
                                      "Table \"" + d->table->name + "\" has no field \"" + name + "\".");
        columns.push_back(column);
    }
    return locateIn(*m_host, *d, [&] { return d->store->locate(columns, values); });
}

int TCursor::fieldCount() const { return d ? int(d->table->columns.size()) : 0; }

std::string TCursor::fieldName(int fieldNo) const
{
    return d && fieldNo >= 0 && fieldNo < fieldCount() ? d->table->columns[std::size_t(fieldNo)] : std::string();
}

bool TCursor::isNumberField(int fieldNo) const
{
    if (!d || fieldNo < 0 || fieldNo >= fieldCount())
        return false;
    return d->store->isNumber(fieldNo);
}

bool TCursor::copyToArray(DynArray<std::string>& dict) const
{
    if (!d || !d->onRecord())
        return m_host->d().failed(ErrorCode::NoCurrentRecord, noRecord(d.get()));
    if (d->onNarrow())
        return m_host->d().failed(ErrorCode::FieldNotFound,
                                  "A scan of chosen fields of table \"" + d->table->name + "\" cannot copy every field.");
    dict = DynArray<std::string>(KeyCompare::IgnoreCase);
    for (std::size_t i = 0; i < d->table->columns.size(); ++i)
        dict[d->table->columns[i]] = d->text(int(i));
    return true;
}


// Editing

namespace {

// A number as the text every store takes for any number type: a whole number
// without a point, so that an integer field takes "12.0" as 12.
std::string numberParameter(double number)
{
    if (number == std::floor(number) && std::fabs(number) < 9.0e15)
        return std::to_string(static_cast<long long>(number));
    return numberText(number);
}

HeldRecord held(const CursorPrivate& d, StoreCursor::Raw raw)
{
    HeldRecord record;
    for (std::size_t column = 0; column < d.table->columns.size(); ++column)
        record.texts.push_back(d.store->text(int(column), raw[column]));
    record.mark = d.store->markOf(raw);
    record.raw = std::move(raw);
    record.exists = true;
    return record;
}

} // namespace

bool TCursor::mayMove(const char* what)
{
    if (!d)
        return true;
    if (d->edit)
        return m_host->d().failed(ErrorCode::RecordNotPosted,
                                  "The record of table \"" + d->table->name + "\" has changes that were not posted: post them"
                                      " (postRecord) or drop them (cancelEdit) before the cursor can " + what + ".");
    d->kept.reset();
    return true;
}

bool TCursor::mayWrite()
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    // The menu table belongs to the designer and the import commands, which write it
    // whole in one transaction; a desktop writing single rows of it would leave a
    // menu half changed for every other desktop.
    if (equalsIgnoreCase(d->table->name, "MENU"))
        return m_host->d().failed(ErrorCode::TableReadOnly, "The menu table \"" + d->table->name
                                      + "\" is not written by the desktop, its forms or scripts: change it with menudesk import.");
    // The users and their password hashes belong to the user commands: a script
    // that could write them could give itself any codes or any user's password.
    if (equalsIgnoreCase(d->table->name, kUsersTable))
        return m_host->d().failed(ErrorCode::TableReadOnly, "The users table \"" + d->table->name
                                      + "\" is not written by the desktop, its forms or scripts: change it with menudesk user.");
    return true;
}

bool TCursor::isEdited() const { return d && d->edit; }
bool TCursor::isNewRecord() const { return d && d->edit && d->edit->inserting; }

namespace {

// The record the cursor stands on, held, and the store's statements let go of: a
// statement left on a row would keep the file's read lock through the edit, which
// holds off every writer, this cursor's post included.
HeldRecord takeCurrent(CursorPrivate& d)
{
    HeldRecord record;
    if (d.kept) {
        record = std::move(*d.kept);
        d.kept.reset();
    } else if (std::optional<StoreCursor::Raw> raw = d.store->raw()) {
        record = held(d, std::move(*raw));
    }
    d.store->edited();
    return record;
}

} // namespace

bool TCursor::insertRecord()
{
    if (!mayWrite())
        return false;
    if (d->edit)
        return m_host->d().failed(ErrorCode::RecordNotPosted, "The record of table \"" + d->table->name
                                      + "\" has changes that were not posted: post or drop them before a new record.");
    RecordEdit edit;
    edit.inserting = true;
    try {
        d->follow();
        if (!d->onNarrow())
            edit.read = takeCurrent(*d);
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    edit.values.assign(d->table->columns.size(), std::string());
    edit.changed.assign(d->table->columns.size(), false);
    d->edit = std::move(edit);
    return true;
}

bool TCursor::beginEdit()
{
    if (!d->onRecord())
        return m_host->d().failed(ErrorCode::NoCurrentRecord, "The cursor on table \"" + d->table->name
                                      + "\" stands on no record to change: move to one, or begin a new one (insertRecord).");
    if (d->onNarrow())
        return m_host->d().failed(ErrorCode::FieldNotFound,
                                  "A scan of chosen fields of table \"" + d->table->name + "\" cannot change its records.");
    RecordEdit edit;
    try {
        edit.read = takeCurrent(*d);
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    if (!edit.read.exists)
        return m_host->d().failed(ErrorCode::NoCurrentRecord, "The cursor on table \"" + d->table->name + "\" stands on no record to change.");
    edit.values = edit.read.texts;
    edit.changed.assign(d->table->columns.size(), false);
    d->edit = std::move(edit);
    return true;
}

bool TCursor::postRecord()
{
    if (!d)
        return m_host->d().failed(ErrorCode::CursorNotAssigned, "The cursor is not open on a table.");
    if (!d->edit)
        return true;
    if (!mayWrite())
        return false;
    RecordEdit& edit = *d->edit;
    std::vector<int> columns;
    for (std::size_t column = 0; column < edit.changed.size(); ++column)
        if (edit.changed[column])
            columns.push_back(int(column));
    if (!edit.inserting && columns.empty()) {
        // Nothing to write: the cursor stands on the record as it read it.
        d->kept = std::move(edit.read);
        d->edit.reset();
        return true;
    }
    Database& db = *d->db;
    const bool own = !db.inTransaction();
    HeldRecord written;
    try {
        d->follow();
        std::vector<std::optional<std::string>> values;
        for (int column : columns) {
            const std::string& text = edit.values[std::size_t(column)];
            double number = 0;
            if (trimmed(text).empty())
                values.emplace_back();
            else if (isNumberField(column) && readNumber(text, number))
                values.emplace_back(numberParameter(number));
            else
                values.emplace_back(text);
        }
        // The store writes in the application's transaction, or alone outside one.
        if (edit.inserting) {
            written = held(*d, d->store->insert(columns, values));
        } else {
            StoreCursor::Raw raw;
            const auto outcome = d->store->update(edit.read.raw, columns, values, raw);
            if (outcome != StoreCursor::Outcome::Written)
                throw recordChanged(d->table->name, outcome == StoreCursor::Outcome::Gone, "the changes were not saved");
            written = held(*d, std::move(raw));
        }
    } catch (const Failure& failure) {
        // A transaction with a refused write in it can only roll back: nothing of it
        // is left half written.
        if (!own)
            db.doom();
        return m_host->d().failed(failure);
    }
    if (!own) {
        if (!d->beforePost)
            d->beforePost = std::move(*d->edit);
        db.listen(d.get());
    }
    d->edit.reset();
    d->kept = std::move(written);
    return true;
}

bool TCursor::deleteRecord()
{
    if (!mayWrite())
        return false;
    if (d->edit && d->edit->inserting)
        return cancelEdit();
    if (!d->edit && !d->onRecord())
        return m_host->d().failed(ErrorCode::NoCurrentRecord, "The cursor on table \"" + d->table->name + "\" stands on no record to delete.");
    if (!d->edit && d->onNarrow())
        return m_host->d().failed(ErrorCode::FieldNotFound,
                                  "A scan of chosen fields of table \"" + d->table->name + "\" cannot delete its records.");
    if (!d->edit && !beginEdit())
        return false;
    const HeldRecord& read = d->edit->read;
    Database& db = *d->db;
    const bool own = !db.inTransaction();
    try {
        d->follow();
        const auto outcome = d->store->remove(read.raw);
        if (outcome != StoreCursor::Outcome::Written)
            throw recordChanged(d->table->name, outcome == StoreCursor::Outcome::Gone, "it was not deleted");
    } catch (const Failure& failure) {
        if (!own)
            db.doom();
        return m_host->d().failed(failure);
    }
    d->edit.reset();
    d->kept.reset();
    return true;
}

bool TCursor::cancelEdit()
{
    if (!d || !d->edit)
        return true;
    HeldRecord read = std::move(d->edit->read);
    d->edit.reset();
    d->store->refresh();
    if (read.exists) {
        // The record as the table holds it now, which another program may have changed.
        d->kept = std::move(read);
        reread();
    }
    return true;
}

bool TCursor::reread()
{
    HeldRecord record = std::move(*d->kept);
    d->kept.reset();
    if (!record.exists)
        return false;
    try {
        d->follow();
        if (d->landed(d->store->find(*d->table, record.raw)))
            return true;
    } catch (const Failure& failure) {
        return m_host->d().failed(failure);
    }
    return m_host->d().failed(ErrorCode::NoCurrentRecord, "The record of table \"" + d->table->name + "\" is gone.");
}

bool TCursor::setValue(const std::string& fieldName, const std::string& value)
{
    if (!mayWrite())
        return false;
    const int column = d->table->column(fieldName);
    if (column < 0)
        return m_host->d().failed(ErrorCode::FieldNotFound,
                                  "Table \"" + d->table->name + "\" has no field \"" + fieldName + "\".");
    double number = 0;
    if (isNumberField(column) && !trimmed(value).empty() && !readNumber(value, number))
        return m_host->d().failed(ErrorCode::ConversionFailed, "Field \"" + d->table->columns[std::size_t(column)]
                                      + "\" of table \"" + d->table->name + "\" holds numbers: \"" + value + "\" is not a number.");
    if (!d->edit && !beginEdit())
        return false;
    d->edit->values[std::size_t(column)] = value;
    d->edit->changed[std::size_t(column)] = true;
    return true;
}

bool transaction(Host& host, const std::function<bool()>& work)
{
    Database& db = host.d().database();
    try {
        db.beginTransaction();
    } catch (const Failure& failure) {
        return host.d().failed(failure);
    }
    // The failure from before is set aside, so that one raised inside tells why the
    // work answered false; it is back when the transaction commits.
    const ErrorCode earlierCode = host.errorCode();
    const std::string earlierMessage = host.errorMessage();
    host.d().failed(ErrorCode::None, {});
    bool done = false;
    try {
        done = work();
    } catch (...) {
        db.rollbackTransaction();
        throw;
    }
    if (!done || db.doomed()) {
        if (host.errorCode() == ErrorCode::None)
            host.d().failed(ErrorCode::RecordRefused, "The transaction was rolled back: nothing of it was written.");
        const ErrorCode code = host.errorCode();
        const std::string message = host.errorMessage();
        db.rollbackTransaction();
        return host.d().failed(code, message);
    }
    try {
        db.commitTransaction();
    } catch (const Failure& failure) {
        return host.d().failed(failure);
    }
    host.d().failed(earlierCode, earlierMessage);
    return true;
}

} // namespace host
