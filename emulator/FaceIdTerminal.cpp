#include "FaceIdTerminal.h"

#include "HwDevText.h"
#include "Messages.h"

FaceIdTerminal::FaceIdTerminal(qint32 machineNumber, const QString& password, const QString& serial)
    : m_machine(machineNumber), m_password(password), m_serial(serial) {}

QCborMap FaceIdTerminal::handle(const QCborMap& request) {
    QCborMap reply;
    reply.insert(Protocol::Key::Id, request.value(Protocol::Key::Id));
    auto answer = [&](bool ok, const QString& text) {
        reply.insert(Protocol::Key::Ok, ok);
        reply.insert(QStringLiteral("reply"), text);
        return reply;
    };
    const QCborValue info = request.value(QStringLiteral("info"));
    const QCborValue cmd = request.value(QStringLiteral("cmd"));
    if (request.value(Protocol::Key::Op).toString() != QLatin1String("HwDevExecute") || !info.isString() ||
        !cmd.isString())
        return answer(false, HwDevText::failureReply(QStringLiteral("invalid request")));

    HwDevText::DeviceInfo d;
    if (!HwDevText::parseDeviceInfo(info.toString(), d))
        return answer(false, HwDevText::failureReply(QStringLiteral("invalid device descriptor")));
    bool idOk = false;
    const qint32 id = d.devId.trimmed().toInt(&idOk);
    if (!idOk || id != m_machine || d.devType != QLatin1String("HW_HDCP") ||
        d.commType != QLatin1String("ip"))
        return answer(false, HwDevText::failureReply(QStringLiteral("wrong device")));
    if (d.password != m_password)
        return answer(false, HwDevText::failureReply(QStringLiteral("invalid password")));

    HwDevText::Command command;
    if (!HwDevText::parseCommand(cmd.toString(), command))
        return answer(false, HwDevText::failureReply(QStringLiteral("invalid command")));
    if (command.name == QLatin1String("GetDeviceInfo"))
        return answer(true,
                      HwDevText::successReply({{QStringLiteral("dev_id"), QString::number(m_machine)},
                                               {QStringLiteral("dev_type"), QStringLiteral("HW_HDCP")},
                                               {QStringLiteral("serial"), m_serial},
                                               {QStringLiteral("users"), QString::number(m_names.size())}}));
    // SetNameTable: an empty name clears the user's name.
    for (const auto& [enroll, name] : std::as_const(command.names)) {
        if (name.isEmpty())
            m_names.remove(enroll);
        else if (m_names.contains(enroll) || m_names.size() < kMaxNames)
            m_names.insert(enroll, name);
        else
            return answer(false, HwDevText::failureReply(QStringLiteral("name table full")));
    }
    return answer(
        true, HwDevText::successReply({{QStringLiteral("count"), QString::number(command.names.size())}}));
}

QCborMap FaceIdTerminal::saveState() const {
    QCborMap names;
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        names.insert(qint64(it.key()), it.value());
    QCborMap state;
    state.insert(QStringLiteral("names"), names);
    return state;
}

void FaceIdTerminal::loadState(const QCborMap& state) {
    m_names.clear();
    const QCborMap names = state.value(QStringLiteral("names")).toMap();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.key().isInteger() && it.value().isString())
            m_names.insert(qint32(it.key().toInteger()), it.value().toString());
}
