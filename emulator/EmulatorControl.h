#pragma once

#include "Messages.h"

#include <QCborMap>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTcpSocket>
#include <memory>

namespace Protocol {
class Channel;
}

// Blocking client of the emulator's control channel, for tests, benchmarks and scripts.
// Every call returns false with errorText() when the emulator refused it or did not answer.
class EmulatorControl {
public:
    EmulatorControl();
    ~EmulatorControl();

    bool connectTo(const QString& host, quint16 port, int timeoutMs = 5000);
    QString errorText() const { return m_error; }

    // Any control request (see emulator/README.md); the reply in `reply`.
    bool request(const QString& op, QCborMap args, QCborMap* reply = nullptr);

    bool addPunches(const QString& terminal, const QList<Protocol::LogRecord>& records);
    // `count` punches from `start`, one every `stepSeconds`, enrol numbers firstEnroll.. cycling over
    // enrollCount.
    bool addPunches(const QString& terminal, int count, const QDateTime& start, int stepSeconds = 60,
                    int firstEnroll = 1, int enrollCount = 1, int verify = 1, int inOut = 0);
    bool setClock(const QString& terminal, const QDateTime& time);
    // Refuses the n-th call (from now) of an operation on that terminal with the family's code.
    bool refuse(const QString& terminal, const QString& operation, int nth, int code);
    bool clearRefusals();
    // Operation names the terminal received, in order; `clear` empties the journal after reading.
    QList<QString> journal(const QString& terminal = {}, bool clear = false);
    bool exportUsbLog(const QString& terminal, const QString& path);
    QCborMap inspect(const QString& terminal);
    bool save();

private:
    QTcpSocket m_socket;
    std::unique_ptr<Protocol::Channel> m_channel;
    QString m_error;
};
