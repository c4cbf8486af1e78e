-- The lending desk: a small library's books, members and loans, and the menu that
-- the clerk (code A), the manager (B) and the administrator (C) each see. A row's
-- code must occur in the user's code string, so each role-only row carries one letter.
CREATE TABLE "MENU" (
    "Parent"           TEXT NOT NULL,
    "Item"             TEXT NOT NULL,
    "Parent order"     REAL,
    "Item order"       REAL,
    "Host constant"     TEXT,
    "Initial state"    TEXT,
    "Accelerator keys" TEXT,
    "Exec"             TEXT,
    "Multi_Instance?"  TEXT,
    "Security"         TEXT,
    "Lib"              TEXT,
    "Param"            TEXT,
    "Menu tag"         REAL,
    PRIMARY KEY ("Parent", "Item")
);
CREATE INDEX "Parent-Item-Order" ON "MENU" ("Parent order", "Item order");
CREATE INDEX "Menu tag" ON "MENU" ("Menu tag");

INSERT INTO "MENU" ("Parent", "Item", "Parent order", "Item order", "Host constant", "Initial state",
                    "Accelerator keys", "Exec", "Multi_Instance?", "Security", "Lib", "Param", "Menu tag") VALUES
('&Desk',    '&Book Lookup',      1, 1, NULL, NULL, NULL, 'Form',   NULL, NULL,  NULL,      'BOOK|Book Lookup',     1),
('&Desk',    '&Member Loans',     1, 2, NULL, NULL, NULL, 'Form',   'Y',  NULL,  NULL,      'MEMBER|Member Loans',  2),
('&Desk',    '&Due Today',        1, 3, NULL, NULL, NULL, 'Method', NULL, 'A',   'LENDING', 'DueToday',             3),
('&Desk',    'Separator',         1, 4, NULL, NULL, NULL, NULL,     NULL, NULL,  NULL,      NULL,                   NULL),
('&Desk',    '&Close Form',       1, 5, NULL, NULL, NULL, 'Method', NULL, NULL,  'AUXLIB',  'CloseForm',            4),
('&Desk',    'E&xit',             1, 6, NULL, NULL, NULL, 'Method', NULL, NULL,  'AUXLIB',  'ExitSystem',           5),

('&Loans',   '&Lend or Return',   1.5, 1, NULL, NULL, NULL, 'Form', NULL, NULL,  NULL,      'LOANDESK|Lend or Return', 6),
('&Loans',   '&Members',          1.5, 2, NULL, NULL, NULL, 'Form', NULL, NULL,  NULL,      'MEMBERS|Members',      7),
('&Loans',   'Overdue &Grid',     1.5, 3, NULL, NULL, NULL, 'Form', NULL, NULL,  NULL,      'OVERDUE|Overdue Loans', 8),
('&Loans',   'Loan &Records',     1.5, 4, NULL, NULL, NULL, 'Form', NULL, NULL,  NULL,      'LOANS|Loans',          9),

('&Reports', '&Overdue Loans',    2, 1, NULL, NULL, NULL, 'Method', NULL, 'B',   'LENDING', 'Overdue',              11),
('&Reports', '&Stock Figures',    2, 2, NULL, NULL, NULL, 'Method', NULL, 'B',   'LENDING', 'Stock',                12),

('&Admin',   '&Menu Table',       3, 1, NULL, NULL, NULL, 'Method', NULL, 'C',   'LENDING', 'ShowMenuTable',        21),
('&Admin',   'Close &All',        3, 2, NULL, NULL, NULL, 'Method', NULL, 'C',   'MENU',    'CloseAll',             22),
('&Admin',   '&Stock Figures',    3, 3, NULL, NULL, NULL, 'Method', NULL, 'C',   'LENDING', 'Stock',                23),
('&Admin',   'Separator',         3, 4, NULL, NULL, NULL, NULL,     NULL, 'C',   NULL,      NULL,                   NULL),
('&Admin',   'S&peed Bar',        3, 5, 'MenuViewSpeedBar', NULL, NULL, NULL, NULL, 'C', NULL, NULL,                NULL),

('&Window',  '&Tile',             4, 1, 'MenuWindowTile',    NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
('&Window',  '&Cascade',          4, 2, 'MenuWindowCascade', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
('&Help',    '&About menudesk',   5, 1, 'MenuHelpAbout',     NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),

('Main',     '&Desk',             9, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
('Main',     '&Loans',            9, 1.5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
('Main',     '&Reports',          9, 2, NULL, NULL, NULL, NULL, NULL, 'B',  NULL, NULL, NULL),
('Main',     '&Admin',            9, 3, NULL, NULL, NULL, NULL, NULL, 'C',  NULL, NULL, NULL),
('Main',     '&Window',           9, 4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
('Main',     '&Help',             9, 5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);

-- A book is "In" on the shelf or "Out" on loan: a loan and its book's state are
-- written together, in one transaction.
CREATE TABLE "books" (
    "Book id" INTEGER PRIMARY KEY,
    "Title"   TEXT NOT NULL CHECK ("Title" <> ''),
    "Author"  TEXT NOT NULL,
    "Shelf"   TEXT,
    "Status"  TEXT NOT NULL DEFAULT 'In' CHECK ("Status" IN ('In', 'Out'))
);
INSERT INTO "books" VALUES
(1, 'The Wind in the Willows', 'Kenneth Grahame', 'F-GRA', 'In'),
(2, 'A Brief History of Time', 'Stephen Hawking', '523.1', 'Out'),
(3, 'Middlemarch', 'George Eliot', 'F-ELI', 'Out'),
(4, 'The Joy of Cooking', 'Irma S. Rombauer', '641.5', 'In'),
(5, 'Silent Spring', 'Rachel Carson', '363.7', 'Out'),
(6, 'Great Expectations', 'Charles Dickens', 'F-DIC', 'Out');
CREATE INDEX "Title" ON "books" ("Title");

-- A new member's number is given by the table (the next rowid).
CREATE TABLE "members" (
    "Member id" INTEGER PRIMARY KEY,
    "Name"      TEXT NOT NULL CHECK ("Name" <> ''),
    "Phone"     TEXT UNIQUE
);
INSERT INTO "members" VALUES
(101, 'Ada Brooks', '555-0142'),
(102, 'Tom Okafor', '555-0178'),
(103, 'Lena Svensson', '555-0110');
CREATE INDEX "Name" ON "members" ("Name");

-- Dates are ISO text (YYYY-MM-DD); a blank "Returned" is a loan still out, and a
-- book is out on one loan at most.
CREATE TABLE "loans" (
    "Loan id"   INTEGER PRIMARY KEY,
    "Book id"   INTEGER NOT NULL REFERENCES "books" ("Book id"),
    "Member id" INTEGER NOT NULL REFERENCES "members" ("Member id"),
    "Out"       TEXT NOT NULL CHECK ("Out" GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'),
    "Due"       TEXT NOT NULL CHECK ("Due" GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' AND "Due" >= "Out"),
    "Returned"  TEXT CHECK ("Returned" IS NULL OR "Returned" >= "Out")
);
CREATE UNIQUE INDEX "Book out" ON "loans" ("Book id") WHERE "Returned" IS NULL;
CREATE INDEX "Book" ON "loans" ("Book id");
CREATE INDEX "Member" ON "loans" ("Member id");
CREATE INDEX "Due" ON "loans" ("Due");
INSERT INTO "loans" VALUES
(1, 1, 101, '2026-11-02', '2026-11-23', '2026-11-20'),
(2, 3, 101, '2026-12-01', '2026-12-22', NULL),
(3, 2, 102, '2026-12-10', '2026-12-31', NULL),
(4, 5, 103, '2026-11-15', '2026-12-06', NULL),
(5, 6, 102, '2027-01-02', '2027-01-23', NULL);
