#pragma once

#include "host/Host.h"
#include "host/Menu.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <vector>

// How menudesk prints menus and boxes: JSON for programs, an indented tree for people.
// A popup shown in columns says how many ("columns"), and each of its entries which
// one it stands in ("column", from 0); a bar's or break's is the column it starts.
QJsonArray menuJson(const std::vector<host::MenuEntry>& entries);
QString menuTree(const std::vector<host::MenuEntry>& entries);
QJsonObject boxJson(const host::Box& box);
QString boxLine(const host::Box& box);
