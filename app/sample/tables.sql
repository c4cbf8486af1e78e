-- The sample application's menu table. Rows are read in the order of the index
-- "Parent-Item-Order": a popup receives all of its rows before the row that
-- attaches it; the rows that attach popups to "Main" come last.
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
-- The command handler looks rows up by tag.
CREATE INDEX "Menu tag" ON "MENU" ("Menu tag");

INSERT INTO "MENU" ("Parent", "Item", "Parent order", "Item order", "Host constant", "Initial state",
                    "Accelerator keys", "Exec", "Multi_Instance?", "Security", "Lib", "Param", "Menu tag") VALUES
-- &More: a popup inside the popup F&orms, so it comes first.
('&More', 'Form B, a&nother one',  1, 1, NULL, NULL, NULL, 'Form',   'Y',  'AC', NULL,     'FORMB|Form B',   21),
('&More', 'Method &A again',       1, 2, NULL, NULL, NULL, 'Method', NULL, 'CA', 'AUXLIB', 'DoMethodA',      22),
('&More', 'Bar',                   1, 3, NULL, NULL, NULL, NULL,     NULL, NULL, NULL,     NULL,             NULL),
('&More', 'Method &B again',       1, 4, NULL, NULL, NULL, 'Method', NULL, 'C',  'AUXLIB', 'DoMethodB',      23),

('&File', '&Launcher',             2, 1, NULL, NULL, NULL, 'Form',   NULL, NULL, NULL,     'LAUNCHER|Launcher', 1),
('&File', '&Close Form',           2, 2, NULL, NULL, 'Ctrl+F4', 'Method', NULL, NULL, 'AUXLIB', 'CloseForm',      2),
('&File', 'Separator',             2, 3, NULL, NULL, NULL, NULL,     NULL, NULL, NULL,     NULL,             NULL),
('&File', 'Close &All',            2, 4, NULL, NULL, NULL, 'Method', NULL, 'A',  'MENU',   'CloseAll',       3),
('&File', 'Close &Everything',     2, 5, NULL, NULL, NULL, 'Method', NULL, 'B',  'AUXLIB', 'CloseAll',       6),
('&File', 'Bar',                   2, 6, NULL, NULL, NULL, NULL,     NULL, NULL, NULL,     NULL,             NULL),
('&File', '&Return to the desktop...', 2, 7, NULL, NULL, NULL, 'Method', NULL, 'AB', 'AUXLIB', 'QuitSystem',     4),
('&File', 'E&xit',                 2, 8, NULL, NULL, NULL, 'Method', NULL, NULL, 'AUXLIB', 'ExitSystem',     5),

('&Edit', '&Undo',                 3, 1, 'MenuEditUndo',  NULL, 'Ctrl+Z', NULL, NULL, NULL, NULL, NULL, NULL),
('&Edit', 'Separator',             3, 2, NULL,            NULL, NULL,     NULL, NULL, NULL, NULL, NULL, NULL),
('&Edit', 'Cu&t',                  3, 3, 'MenuEditCut',   NULL, 'Ctrl+X', NULL, NULL, NULL, NULL, NULL, NULL),
('&Edit', '&Copy',                 3, 4, 'MenuEditCopy',  NULL, 'Ctrl+C', NULL, NULL, NULL, NULL, NULL, NULL),
('&Edit', '&Paste',                3, 5, 'MenuEditPaste', NULL, 'Ctrl+V', NULL, NULL, NULL, NULL, NULL, NULL),

('F&orms', 'Form &A',              4, 1, NULL, NULL, NULL, 'Form',   NULL, 'A',  NULL,     'FORMA|Form A',   11),
('F&orms', 'Form &B',              4, 2, NULL, NULL, NULL, 'Form',   'Y',  'B',  NULL,     'FORMB|Form B',   12),
('F&orms', 'Separator',            4, 3, NULL, NULL, NULL, NULL,     NULL, NULL, NULL,     NULL,             NULL),
('F&orms', '&More',                4, 4, NULL, NULL, NULL, NULL,     NULL, NULL, NULL,     NULL,             NULL),
('F&orms', 'Break',                4, 5, NULL, NULL, NULL, NULL,     NULL, NULL, NULL,     NULL,             NULL),
('F&orms', 'Form A (&disabled)',   4, 6, NULL, 'D',  NULL, 'Form',   NULL, 'C',  NULL,     'FORMA|Form A',   13),
('F&orms', 'Form B (&grayed)',     4, 7, NULL, 'G',  NULL, 'Form',   'Y',  'AB', NULL,     'FORMB|Form B',   14),
-- A form whose code is the script MYFORM.js.
('F&orms', '&Scripted Form',       4, 8, NULL, NULL, NULL, 'Form',   NULL, NULL, NULL,     'MYFORM|Scripted Form', 15),

('&Tools', 'Method &A',            5, 1, NULL, 'H',  NULL, 'Method', NULL, 'A',  'AUXLIB', 'DoMethodA',      31),
('&Tools', 'Method &B',            5, 2, NULL, NULL, NULL, 'Method', NULL, 'B',  'AUXLIB', 'DoMethodB',      32),
('&Tools', 'Separator',            5, 3, NULL, NULL, NULL, NULL,     NULL, NULL, NULL,     NULL,             NULL),
('&Tools', 'Method B, the &last tag', 5, 4, NULL, NULL, NULL, 'Method', NULL, NULL, 'AUXLIB', 'DoMethodB',   2000),
-- A method of the script library MYLIB.js.
('&Tools', '&Scripted Library',    5, 5, NULL, NULL, NULL, 'Method', NULL, NULL, 'MYLIB',  'ShowSummary',    33),

('&Window', '&Tile',               6, 1, 'MenuWindowTile',    NULL, NULL,   NULL, NULL, NULL, NULL, NULL, NULL),
('&Window', '&Cascade',            6, 2, 'MenuWindowCascade', NULL, NULL,   NULL, NULL, NULL, NULL, NULL, NULL),
('&Window', '&Next',               6, 3, 'MenuWindowNext',    NULL, 'Ctrl+F6', NULL, NULL, NULL, NULL, NULL, NULL),
('&Window', 'Separator',           6, 4, NULL,                NULL, NULL,   NULL, NULL, NULL, NULL, NULL, NULL),
('&Window', '&Speed Bar',          6, 5, 'MenuViewSpeedBar',  NULL, NULL,   NULL, NULL, 'C',  NULL, NULL, NULL),

('&Help', '&About menudesk',       7, 1, 'MenuHelpAbout',     NULL, NULL,   NULL, NULL, NULL, NULL, NULL, NULL),

('Main', '&File',                  9, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
('Main', '&Edit',                  9, 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
('Main', 'F&orms',                 9, 3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
('Main', '&Tools',                 9, 4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
('Main', '&Window',                9, 5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
('Main', '&Help',                  9, 6, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
