/*
 * Resolves a COM port number to a serial device name. A name set with setPortName is used first,
 * then an environment variable, then a built-in default. The table of set names is shared by the
 * whole process and guarded by one mutex.
 */
#include "SerialPorts.h"

#include <QHash>
#include <QMutex>

namespace SerialPorts {

namespace {
QMutex& lock() {
    static QMutex m;
    return m;
}
QHash<int, QString>& names() {
    static QHash<int, QString> h;
    return h;
}
} // namespace

QString portName(int comPort) {
    {
        QMutexLocker guard(&lock());
        if (auto it = names().constFind(comPort); it != names().constEnd())
            return *it;
    }
    // The lock is released before this point, and names found here are never stored, so a later
    // change of the environment takes effect. For example, COM 3 reads PORTAVO_COM3 and otherwise
    // gives /dev/ttyS2.
    const QByteArray var =
        comPort == 0 ? QByteArray("PORTAVO_USB_PORT") : "PORTAVO_COM" + QByteArray::number(comPort);
    const QString fromEnv = qEnvironmentVariable(var.constData());
    if (!fromEnv.isEmpty())
        return fromEnv;
    if (comPort == 0)
        return QStringLiteral("/dev/ttyACM0");
    // A negative number has no default, and its empty name makes a serial connect fail.
    if (comPort < 0)
        return {};
    return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
}

void setPortName(int comPort, const QString& name) {
    QMutexLocker guard(&lock());
    names().insert(comPort, name);
}

void reset() {
    QMutexLocker guard(&lock());
    names().clear();
}

} // namespace SerialPorts
