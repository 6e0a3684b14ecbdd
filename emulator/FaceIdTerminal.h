#pragma once

#include <QCborMap>
#include <QMap>
#include <QString>

// An emulated "Face-ID" terminal: answers the text commands that arrive under a DeviceInfo descriptor.
// Descriptor and command are parsed strictly; a descriptor naming another machine or device type, or a
// command whose answer is not that of the terminal's password, is refused before any work.
class FaceIdTerminal {
public:
    static constexpr int kMaxNames = 100000;

    FaceIdTerminal(qint32 machineNumber, const QString& password, const QString& serial);

    // One request of a connection: {op: "HwDevHello", info} gets a fresh challenge, kept in `challenge`;
    // {op: "HwDevExecute", info, cmd, answer} answers it. The reply map carries ok and the reply text.
    QCborMap handle(const QCborMap& request, QByteArray& challenge);

    const QMap<qint32, QString>& names() const { return m_names; }
    QCborMap saveState() const;
    void loadState(const QCborMap& state);

private:
    qint32 m_machine;
    QString m_password;
    QString m_serial;
    QMap<qint32, QString> m_names;
};
