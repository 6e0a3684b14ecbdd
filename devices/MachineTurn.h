#pragma once

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

// Device work on one terminal takes turns, between the windows of one program and between the workstations
// of a shared PostgreSQL database. The backup and erase of a terminal's log has the machine alone: nothing
// else may enable the terminal meanwhile, or a punch made then would be cleared without its backup. Other
// operations share the machine with each other. A machine is known by its number's value ("2" and "02"
// are one terminal; a number that is no number by its text, letter case ignored). Within a program the
// turns are a record of its own, kept per connection (one connection is one workstation); across
// workstations a session-level advisory lock, which a session would grant to itself again. A turn on a
// shared database is granted only when the database granted it: a lost connection is opened again to
// ask, and when the server cannot be reached no turn is granted, as another workstation may be erasing
// the machine; only work that never disables or enables the terminal (a door command) goes ahead then,
// on a turn that stands on nothing. Turns held when the connection is opened again are taken again on
// the new session.
class MachineTurn {
public:
    // KeepsEnabled: shared by work that neither disables nor enables the terminal, granted without the
    // database when it cannot be asked.
    enum class Kind { Shared, Alone, KeepsEnabled };

    // Takes the turn on the program's connection, or on the given one (another workstation's, in tests);
    // never waits, but for opening a lost connection again.
    MachineTurn(const QString& machineNo, Kind kind);
    MachineTurn(const QString& machineNo, Kind kind, const QSqlDatabase& db);
    ~MachineTurn();
    MachineTurn(const MachineTurn&) = delete;
    MachineTurn& operator=(const MachineTurn&) = delete;

    // False while another window or workstation holds the machine in a way that excludes this turn, or
    // when the database could not be asked.
    explicit operator bool() const { return m_granted; }
    // Refused because another window of this program holds the machine.
    bool refusedWithin() const { return m_refusedWithin; }
    // The database could not be asked: refused, or for KeepsEnabled granted on nothing.
    bool unreachable() const { return m_unreachable; }
    // Whether the turn has stood without a break since the database (or, on SQLite, the program's record)
    // granted it: on a shared database, the session that took it still lives (asked of the server when it
    // may have ended since it was last asked: Database::mayHaveEnded). A session that
    // ended freed the machine for the others meanwhile, even if the turn was taken again on a new one. A
    // turn granted without the database never stood.
    bool unbroken() const;
    // Whether the turn is held now, asked of the server: after a break, a turn taken again on the program's
    // new session keeps the other workstations out from then on, though the machine was free meanwhile. On
    // SQLite the program's record. None when the database could not be asked.
    std::optional<bool> heldNow() const;
    // Who holds the machine, as a turn taken again after a break finds it.
    enum class HeldBy { This, FormerSession, Other };
    // After a break: takes the turn again on the program's session, should no other session hold the machine
    // now (as the new session does for the turns it holds as it opens, which a session still holding the
    // machine kept off then); who holds it now: this program's session, none but this workstation's former
    // session (which the server did not end: it refused, or is slow to; Database::lockHolders), or another.
    // None when the database could not be asked.
    std::optional<HeldBy> takeAgain();
    // Refused because none but this workstation's former session holds the machine: not another workstation.
    bool heldByFormerSession() const { return m_heldByFormerSession; }
    // Runs `hook` each time the database refused a turn on the program's connection, before it is asked who
    // holds the machine (tests); an empty hook removes it.
    static void setRefusedHook(std::function<void()> hook);

    // The text a machine number is known by in turns.
    static QString key(const QString& machineNo);

private:
    // The condition over pg_locks as `l` that names the machine's lock, bound to the lock class and the key.
    static QString machineLock();
    // Whether the program's session holds this turn's lock, as SQL, and its values.
    static QString heldHere();
    QVariantList heldHereBinds() const;
    QString recordKey() const;
    void unrecord();
    // After the database refused the lock: asks who holds the machine, and asks for the lock again where none
    // does (its holder ended between the two questions). Whether it was granted in the end; `holdersUnknown`
    // is set when the database could not tell who holds it.
    std::optional<bool> askedAgainWhenFree(const std::function<std::optional<bool>()>& lock,
                                           bool* holdersUnknown);

    QSqlDatabase m_db;
    QString m_machine;
    Kind m_kind;
    bool m_granted = true;
    bool m_refusedWithin = false;
    bool m_unreachable = false;
    bool m_recorded = false;
    bool m_held = false;
    bool m_heldByFormerSession = false;
    quint64 m_session = 0;         // the session that took the lock
    mutable QElapsedTimer m_asked; // since a statement sent then found the session alive
};
