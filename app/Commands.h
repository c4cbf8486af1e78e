#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct DesktopRun {
    QString workDir;
    QString form;
    bool debugging = false;
    QString database; // a server URL; empty: the folder's choice
    std::vector<std::int16_t> choices; // scripted runs
    QString answer = "No";
    QString screenshot;
    double waitSeconds = 0; // after the choices: status-line messages printed as JSON lines
};

// The desktop with its startup form, until the user exits.
int runDesktop(const DesktopRun& run);
// A scripted run: choices delivered in order, boxes printed as JSON lines, the
// desktop saved as PNG. Status 0, or 2 when the picture cannot be saved.
int runScripted(const DesktopRun& run);
// `menudesk menu [options]` (arguments: the program, then the options): 0 built,
// 1 not built, 2 could not run.
int runMenuCommand(const QStringList& arguments);
// Why a --database value cannot be used; empty when it can (or is empty).
QString invalidDatabaseUrl(const QString& url);
