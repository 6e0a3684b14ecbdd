#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// Device work on one terminal takes turns, between the windows of one program and between the workstations
// of a shared PostgreSQL database. The backup and erase of a terminal's log has the machine alone: nothing
// else may enable the terminal meanwhile, or a punch made then would be cleared without its backup. Other
// operations share the machine with each other. A machine is known by its number's value ("2" and "02"
// are one terminal; a number that is no number by its text, letter case ignored). Within a program the
// turns are a record of its own, kept per connection (one connection is one workstation); across
// workstations a session-level advisory lock, which a session would grant to itself again.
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

    // False while another window or workstation holds the machine in a way that excludes this turn, or
    // when the database could not be asked for an erase's turn.
    explicit operator bool() const { return m_granted; }
    // Refused because another window of this program holds the machine.
    bool refusedWithin() const { return m_refusedWithin; }

    // The text a machine number is known by in turns.
    static QString key(const QString& machineNo);

private:
    // The result of the lock function for this machine; none when the database could not be asked.
    std::optional<bool> ask(const char* function);
    QString recordKey() const;
    void unrecord();

    QSqlDatabase m_db;
    QString m_machine;
    Kind m_kind;
    bool m_granted = true;
    bool m_refusedWithin = false;
    bool m_recorded = false;
    bool m_held = false;
};
