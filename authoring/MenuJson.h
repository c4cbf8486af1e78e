#pragma once

#include "host/Host.h"
#include "host/Menu.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <vector>

// How menudesk prints menus and boxes: JSON for programs, an indented tree for people.
// `menu --json`'s document {"built", "menu" (null when none is shown), "messages"},
// written to out as it is made. A popup shown in columns says how many ("columns"),
// and each of its entries which one it stands in ("column", from 0); a bar's or
// break's is the column it starts.
void writeMenuDocument(std::FILE* out, bool built, const std::vector<host::MenuEntry>* menu,
                       const std::vector<host::Box>& boxes);
QString menuTree(const std::vector<host::MenuEntry>& entries);
QJsonObject boxJson(const host::Box& box);
QString boxLine(const host::Box& box);
