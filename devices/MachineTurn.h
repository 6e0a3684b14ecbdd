#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// Device work on one terminal takes turns between the workstations of a shared PostgreSQL database. The
// backup and erase of a terminal's log has the machine alone: no other workstation may enable the
// terminal meanwhile, or a punch made then would be cleared without its backup. Other operations share
// the machine with each other. A session-level advisory lock keyed by the machine number (letter case
// ignored, as the register compares it). On SQLite one program per folder has its terminals to itself, and
// every turn is granted.
class MachineTurn {
public:
    enum class Kind { Shared, Alone };

    // Takes the turn on the program's connection, or on the given one (another workstation's, in tests);
    // never waits.
    MachineTurn(const QString& machineNo, Kind kind);
    MachineTurn(const QString& machineNo, Kind kind, const QSqlDatabase& db);
    ~MachineTurn();
    MachineTurn(const MachineTurn&) = delete;
    MachineTurn& operator=(const MachineTurn&) = delete;

    // False while another workstation holds the machine in a way that excludes this turn, or when the
    // database could not be asked for an erase's turn.
    explicit operator bool() const { return m_granted; }

private:
    // The result of the lock function for this machine; none when the database could not be asked.
    std::optional<bool> ask(const char* function);

    QSqlDatabase m_db;
    QString m_machine;
    Kind m_kind;
    bool m_granted = true;
    bool m_held = false;
};
