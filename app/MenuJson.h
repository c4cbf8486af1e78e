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
// written to out as it is made.
void writeMenuDocument(std::FILE* out, bool built, const std::vector<host::MenuEntry>* menu,
                       const std::vector<host::Box>& boxes);
QString menuTree(const std::vector<host::MenuEntry>& entries);
QJsonObject boxJson(const host::Box& box);
QString boxLine(const host::Box& box);
