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
('Main',     '&Reports',          9, 2, NULL, NULL, NULL, NULL, NULL, 'B',  NULL, NULL, NULL),
('Main',     '&Admin',            9, 3, NULL, NULL, NULL, NULL, NULL, 'C',  NULL, NULL, NULL),
('Main',     '&Window',           9, 4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
('Main',     '&Help',             9, 5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);

CREATE TABLE "books" (
    "Book id" REAL PRIMARY KEY,
    "Title"   TEXT NOT NULL,
    "Author"  TEXT NOT NULL,
    "Shelf"   TEXT
);
INSERT INTO "books" VALUES
(1, 'The Wind in the Willows', 'Kenneth Grahame', 'F-GRA'),
(2, 'A Brief History of Time', 'Stephen Hawking', '523.1'),
(3, 'Middlemarch', 'George Eliot', 'F-ELI'),
(4, 'The Joy of Cooking', 'Irma S. Rombauer', '641.5'),
(5, 'Silent Spring', 'Rachel Carson', '363.7'),
(6, 'Great Expectations', 'Charles Dickens', 'F-DIC');

CREATE TABLE "members" (
    "Member id" REAL PRIMARY KEY,
    "Name"      TEXT NOT NULL,
    "Phone"     TEXT
);
INSERT INTO "members" VALUES
(101, 'Ada Brooks', '555-0142'),
(102, 'Tom Okafor', '555-0178'),
(103, 'Lena Svensson', '555-0110');

-- Dates are ISO text (YYYY-MM-DD); a blank "Returned" is a loan still out.
CREATE TABLE "loans" (
    "Loan id"   REAL PRIMARY KEY,
    "Book id"   REAL NOT NULL,
    "Member id" REAL NOT NULL,
    "Out"       TEXT NOT NULL,
    "Due"       TEXT NOT NULL,
    "Returned"  TEXT
);
CREATE INDEX "Book" ON "loans" ("Book id");
CREATE INDEX "Member" ON "loans" ("Member id");
INSERT INTO "loans" VALUES
(1, 1, 101, '2026-11-02', '2026-11-23', '2026-11-20'),
(2, 3, 101, '2026-12-01', '2026-12-22', NULL),
(3, 2, 102, '2026-12-10', '2026-12-31', NULL),
(4, 5, 103, '2026-11-15', '2026-12-06', NULL),
(5, 6, 102, '2027-01-02', '2027-01-23', NULL);
