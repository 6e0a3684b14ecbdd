/*
 * Serves the text-command protocol of a Face-ID terminal. handle checks the request's shape and
 * parses the device descriptor, refusing one that names another machine or is not an HW_HDCP ip
 * device. It then either issues a challenge (Hello) or verifies the answer to the previous
 * challenge before running the command. The challenge lives in the caller's per-link buffer, and
 * handle empties it on every call. The only lasting state is the name table, which saveState and
 * loadState turn to and from a CBOR map keyed by enrol number.
 */
#include "FaceIdTerminal.h"

#include "HwDevText.h"
#include "Messages.h"

#include <utility>

FaceIdTerminal::FaceIdTerminal(qint32 machineNumber, const QString& password, const QString& serial)
    : m_machine(machineNumber), m_password(password), m_serial(serial) {}

QCborMap FaceIdTerminal::handle(const QCborMap& request, QByteArray& challenge) {
    QCborMap reply;
    // The request's id is echoed on every reply, refusals included, so the caller can match
    // replies to requests.
    reply.insert(Protocol::Key::Id, request.value(Protocol::Key::Id));
    auto answer = [&](bool ok, const QString& text) {
        reply.insert(Protocol::Key::Ok, ok);
        reply.insert(QStringLiteral("reply"), text);
        return reply;
    };
    const QString op = request.value(Protocol::Key::Op).toString();
    const QCborValue info = request.value(QStringLiteral("info"));
    const QCborValue cmd = request.value(QStringLiteral("cmd"));
    const bool hello = op == HwDevText::OpHello;
    // A challenge is answered once.
    const QByteArray asked = std::exchange(challenge, {});
    // Hello needs only info as a string; Execute needs both info and cmd as strings. Any other op
    // is refused.
    if ((!hello && op != HwDevText::OpExecute) || !info.isString() || (!hello && !cmd.isString()))
        return answer(false, HwDevText::failureReply(QStringLiteral("invalid request")));

    HwDevText::DeviceInfo d;
    if (!HwDevText::parseDeviceInfo(info.toString(), d))
        return answer(false, HwDevText::failureReply(QStringLiteral("invalid device descriptor")));
    bool idOk = false;
    // Both the parsed machine number and its success flag must agree, so a descriptor whose id
    // does not parse cannot pass by matching.
    if (HwDevText::machineOf(d, &idOk) != m_machine || !idOk || d.devType != QLatin1String("HW_HDCP") ||
        d.commType != QLatin1String("ip"))
        return answer(false, HwDevText::failureReply(QStringLiteral("wrong device")));
    if (hello) {
        // Each Hello makes a new challenge, which the next Execute on this link must answer.
        challenge = Protocol::newChallenge();
        reply.insert(Protocol::Key::Ok, true);
        reply.insert(Protocol::Key::Challenge, challenge);
        return reply;
    }
    // The expected answer binds the challenge, the exact descriptor and command texts, and a key
    // derived from machine number and password, so a proof cannot be moved to another command.
    // With no challenge pending, the request is refused with the password failure text.
    if (asked.isEmpty() ||
        !Protocol::sameProof(request.value(Protocol::Key::Answer).toByteArray(),
                             HwDevText::commandAnswer(asked, info.toString(), cmd.toString(),
                                                      Protocol::proofKey(m_machine, m_password.toUtf8()))))
        return answer(false, HwDevText::failureReply(HwDevText::InvalidPassword));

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
        // Every command other than GetDeviceInfo is applied as a name table. Entries are applied
        // in order and processing stops at the first that does not fit, leaving earlier changes in
        // place. Renaming an existing enrol number never counts against kMaxNames (100000). On
        // success, count is the number of entries in the command, removals included.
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
    // Keys go out as CBOR integers, which loadState requires.
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        names.insert(qint64(it.key()), it.value());
    QCborMap state;
    state.insert(QStringLiteral("names"), names);
    return state;
}

void FaceIdTerminal::loadState(const QCborMap& state) {
    // Loading replaces the whole table; an entry whose key is not an integer or whose value is not
    // a string is skipped without error.
    m_names.clear();
    const QCborMap names = state.value(QStringLiteral("names")).toMap();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.key().isInteger() && it.value().isString())
            m_names.insert(qint32(it.key().toInteger()), it.value().toString());
}
