/*
 * Test helpers that write rows straight into the punch, employee, department and machine tables,
 * each with one parameterised INSERT through Database::exec. They also close report preview
 * windows left open. Tests call them to set up data before building or rendering reports.
 */
#pragma once

#include "Database.h"
#include "TestSite.h"
#include "frmReportPreview.h"

#include <QApplication>
#include <QDate>
#include <QVariant>

// Rows for the report tests, written straight into the tables the reports read.
inline void AddPunch(const QVariant& card, const QVariant& day, const QVariant& time,
                     const QString& machine = "1", const QString& entryExit = "1") {
    // Machine and entry/exit default to "1". A null day or time is stored as given, so tests can
    // add rows without them.
    Database::exec(
        "INSERT INTO RealSvr (enrollno, EDate, ETime, machineid, Enty_exit) VALUES (?, ?, ?, ?, ?)",
        {card, day, time, machine, entryExit});
}

struct Employee {
    QString card, name, department;
    int group;
    QString status;
    QDate validFrom, validTo, registered;
};

inline void AddEmployee(const Employee& e) {
    Database::exec(
        "INSERT INTO EmpMast (CardNo, EmpName, CatMast_CategoryCode, GroupNo, Status, Validfrom, ValidTo, "
        "RegistrationDate) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {e.card, e.name, e.department, e.group, e.status, e.validFrom, e.validTo, e.registered});
}

inline void AddDepartment(const QString& code, const QString& name) {
    Database::exec("INSERT INTO CatMast (CategoryCode, CategoryName) VALUES (?, ?)", {code, name});
}

inline void AddMachine(const QString& number, const QVariant& door) {
    // Every machine gets the same type text; only its number and door differ.
    Database::exec("INSERT INTO Machines (MachineNo, MachineType, DoorDesc) VALUES (?, ?, ?)",
                   {number, QString("Fingerprint Terminal"), door});
}

// Previews are top-level windows of their own; each test closes what it opened.
inline void CloseReportPreviews() {
    // Only frmReportPreview windows (or subclasses) are deleted; other top-level widgets stay
    // open.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<frmReportPreview*>(w))
            delete w;
}
