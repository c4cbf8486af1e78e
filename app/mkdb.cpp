// mkdb OUT.db SCRIPT.sql: makes a fresh SQLite database from an SQL script. The build
// uses it to make the sample application's tables.db from its text source.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkdb OUT.db SCRIPT.sql\n");
        return 2;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "mkdb: cannot read %s\n", argv[2]);
        return 1;
    }
    std::stringstream script;
    script << in.rdbuf();
    std::remove(argv[1]);
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
        std::fprintf(stderr, "mkdb: cannot create %s: %s\n", argv[1], sqlite3_errmsg(db));
        return 1;
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(db, script.str().c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "mkdb: %s: %s\n", argv[2], error ? error : "error");
        sqlite3_free(error);
        sqlite3_close(db);
        std::remove(argv[1]);
        return 1;
    }
    sqlite3_close(db);
    return 0;
}
