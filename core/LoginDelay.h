#pragma once

#include <QHash>
#include <QString>
#include <functional>

// Slows down guessing at the login: after each failed attempt for a user name, the next attempt for that
// name waits longer (1, 2, 4 ... seconds, at most 30). The count lasts for the run; a good login clears
// it. Names count alike when they differ only in case, as the user table compares them.
class LoginDelay {
public:
    using Clock = std::function<qint64()>;     // milliseconds, never going back
    using Sleep = std::function<void(qint64)>; // waits that many milliseconds

    static constexpr qint64 kMaxMs = 30000;

    // The run's one instance.
    static LoginDelay& instance();

    // The wait before the next attempt after this many failures in a row.
    static qint64 delayMs(int failures);

    // Waits until the name's next attempt is due (returns at once when it is).
    void waitBefore(const QString& name);
    qint64 remainingMs(const QString& name) const;
    void failed(const QString& name);
    void succeeded(const QString& name);

    // Tests: another clock and sleep, and a clean count.
    void setClock(Clock clock, Sleep sleep);
    void reset();

private:
    LoginDelay();
    struct Record {
        int failures = 0;
        qint64 dueAt = 0;
    };
    Clock m_clock;
    Sleep m_sleep;
    QHash<QString, Record> m_records;
};
