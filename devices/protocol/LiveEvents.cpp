/*
 * Builds and reads the CBOR maps of the host port: live events, FKAttend acknowledgements,
 * FP_CLOCK replies and the P2S dial-in. The readers check the op, the type and the 32-bit range of
 * every field, and return false at the first one that fails. Every host answer gets its proof from
 * Protocol::proofOf. Replies, refusals and left answers also fold in the answered event's proof
 * under the key "event" without sending it, and answerProves rebuilds that same map to compare.
 */
#include "LiveEvents.h"

#include <QCborArray>
#include <limits>

namespace LiveEvents {

namespace {
// Field names shared by the builders and the readers, so renaming one changes both sides at once.
const QLatin1StringView kFamily{"family"}, kEnroll{"enroll"}, kVerify{"verify"}, kInOut{"inout"}, kTime{"t"},
    kPort{"port"}, kSerial{"serial"}, kSession{"session"}, kSeq{"seq"}, kBase{"base"}, kResult{"result"},
    kProof{"proof"}, kLeft{"left"}, kEvent{"event"};
} // namespace

Protocol::FrameDecoder messageDecoder() {
    // Keys::Text makes the decoder refuse any map key that is not text, before fromMap sees the
    // body.
    return Protocol::FrameDecoder(kMaxMessageBytes, kMaxMessageItems, Protocol::FrameDecoder::Keys::Text);
}

bool takesTime(const QDate& date, const QTime& time) {
    return date.isValid() && time.isValid() && date.year() >= kFirstYear && date.year() <= kLastYear;
}

bool readInt32(const QCborMap& map, QLatin1StringView key, qint32& value) {
    // A missing key gives an undefined value, and isInteger is false for floats and text, so 1.0
    // or "1" fails; 2^31 fails the range check.
    const QCborValue v = map.value(key);
    if (!v.isInteger())
        return false;
    const qint64 n = v.toInteger();
    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return false;
    value = qint32(n);
    return true;
}

QCborMap toMap(const Event& e) {
    QCborMap map;
    map.insert(Protocol::Key::Op, OpEvent);
    map.insert(kFamily, Protocol::familyName(e.family));
    map.insert(Protocol::Key::Machine, e.device);
    map.insert(kEnroll, e.enroll);
    map.insert(kVerify, e.verify);
    map.insert(kInOut, e.inOut);
    // An untaken time goes back exactly as it came, so the proof the terminal made over it still
    // matches.
    if (e.untakenTime) {
        const TimeParts& p = *e.untakenTime;
        map.insert(kTime, QCborArray{p[0], p[1], p[2], p[3], p[4], p[5]});
    } else {
        const QDate d = e.time.date();
        const QTime t = e.time.time();
        map.insert(kTime, QCborArray{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
    }
    map.insert(kPort, e.port);
    // FKAttend carries its serial as text along with the run fields; FP_CLOCK carries an integer
    // serial, so the serial key holds a different type per family.
    if (e.family == Protocol::Family::FKAttend) {
        map.insert(kSerial, e.serialText);
        map.insert(kSession, e.session);
        map.insert(kSeq, e.seq);
        map.insert(kBase, e.base);
    } else {
        map.insert(kSerial, e.serial);
    }
    // An empty proof leaves the key out altogether, and fromMap accepts a map without it.
    if (!e.proof.isEmpty())
        map.insert(kProof, e.proof);
    return map;
}

bool fromMap(const QCborMap& map, Event& e) {
    // Reset first, so a failed read keeps no fields from an earlier event.
    e = Event{};
    if (map.value(Protocol::Key::Op).toString() != OpEvent)
        return false;
    // SBXPC is a known family name, but it is refused as a live event.
    if (!Protocol::familyFromName(map.value(kFamily).toString(), e.family) ||
        e.family == Protocol::Family::SBXPC)
        return false;
    if (!readInt32(map, Protocol::Key::Machine, e.device) || !readInt32(map, kEnroll, e.enroll) ||
        !readInt32(map, kVerify, e.verify) || !readInt32(map, kInOut, e.inOut) ||
        !readInt32(map, kPort, e.port))
        return false;
    const QCborArray t = map.value(kTime).toArray();
    if (t.size() != 6)
        return false;
    TimeParts parts;
    // Each part only has to be a qint32 here; a month of 13 still passes and only makes the time
    // untaken below.
    for (int i = 0; i < 6; ++i) {
        const QCborValue v = t.at(i);
        if (!v.isInteger() || v.toInteger() < std::numeric_limits<qint32>::min() ||
            v.toInteger() > std::numeric_limits<qint32>::max())
            return false;
        parts[i] = qint32(v.toInteger());
    }
    // QDate and QTime are invalid for values such as 30 February or hour 24. Such parts, or a
    // valid date outside kFirstYear..kLastYear, go to untakenTime instead of time.
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    if (takesTime(date, time))
        e.time = QDateTime(date, time);
    else
        e.untakenTime = parts;
    const QCborValue proof = map.value(kProof);
    // A missing proof is accepted and stored empty; a proof that is present must be a byte string
    // of exactly kProofBytes.
    if (!proof.isUndefined() && (!proof.isByteArray() || proof.toByteArray().size() != kProofBytes))
        return false;
    e.proof = proof.toByteArray();
    if (e.family == Protocol::Family::FKAttend) {
        const QCborValue serial = map.value(kSerial);
        const QCborValue session = map.value(kSession);
        const QCborValue seq = map.value(kSeq);
        const QCborValue base = map.value(kBase);
        // base must lie in 1..seq, and a serial text longer than kMaxSerialText fails the event.
        if (!serial.isString() || serial.toString().size() > kMaxSerialText || !session.isInteger() ||
            !seq.isInteger() || !base.isInteger() || base.toInteger() < 1 ||
            base.toInteger() > seq.toInteger())
            return false;
        e.serialText = serial.toString();
        e.session = session.toInteger();
        e.seq = seq.toInteger();
        e.base = base.toInteger();
        return true;
    }
    // FP_CLOCK events end here; a serial that is not a 32-bit integer fails the whole event.
    return readInt32(map, kSerial, e.serial);
}

QCborMap ack(qint64 session, qint64 seq, const Protocol::ProofKey& key) {
    QCborMap map;
    map.insert(Protocol::Key::Op, OpAck);
    map.insert(kSession, session);
    map.insert(kSeq, seq);
    map.insert(Protocol::Key::Ok, true);
    // The proof is taken before it is inserted, over op, session, seq and ok. proofOf leaves out
    // the proof key, so readAck can check the finished map with proven.
    map.insert(kProof, proofOf(map, key));
    return map;
}

std::optional<qint64> readAck(const QCborMap& map, qint64 session, const Protocol::ProofKey& key) {
    const QCborValue seq = map.value(kSeq);
    // ok must be exactly the boolean true, and the proof must hold under the given key, before seq
    // is believed.
    if (map.value(Protocol::Key::Op).toString() != OpAck || map.value(kSession).toInteger(-1) != session ||
        !seq.isInteger() || map.value(Protocol::Key::Ok) != QCborValue(true) || !proven(map, key))
        return std::nullopt;
    return seq.toInteger();
}

namespace {
// The answer's proof covers the answered event's proof too, which the terminal holds already.
QByteArray answerProof(const QCborMap& answer, const QByteArray& eventProof, const Protocol::ProofKey& key) {
    // The event proof goes only into a copy used for hashing, never into the answer that is sent.
    QCborMap covered = answer;
    covered.insert(kEvent, eventProof);
    return proofOf(covered, key);
}

QCborMap proved(QCborMap answer, const QByteArray& eventProof, const Protocol::ProofKey& key) {
    answer.insert(kProof, answerProof(answer, eventProof, key));
    return answer;
}

// Shared body of refusal and left: ok false with the code, and no enroll or result.
QCborMap refusalMap(qint32 serial, qint32 device, int code) {
    QCborMap map;
    map.insert(Protocol::Key::Op, OpReply);
    map.insert(kSerial, serial);
    map.insert(Protocol::Key::Machine, device);
    map.insert(Protocol::Key::Ok, false);
    map.insert(Protocol::Key::Code, code);
    return map;
}
} // namespace

QCborMap reply(qint32 serial, qint32 device, qint32 enroll, qint32 result, const QByteArray& eventProof,
               const Protocol::ProofKey& key) {
    QCborMap map;
    map.insert(Protocol::Key::Op, OpReply);
    map.insert(kSerial, serial);
    map.insert(Protocol::Key::Machine, device);
    map.insert(kEnroll, enroll);
    map.insert(kResult, result);
    map.insert(Protocol::Key::Ok, true);
    return proved(map, eventProof, key);
}

QCborMap refusal(qint32 serial, qint32 device, int code, const QByteArray& eventProof,
                 const Protocol::ProofKey& key) {
    return proved(refusalMap(serial, device, code), eventProof, key);
}

QCborMap left(qint32 serial, qint32 device, int code, const QByteArray& eventProof,
              const Protocol::ProofKey& key) {
    QCborMap map = refusalMap(serial, device, code);
    // The left flag sits inside the proven map, so a refusal cannot be passed off as a left answer
    // or the other way round.
    map.insert(kLeft, true);
    return proved(map, eventProof, key);
}

bool answerProves(const QCborMap& answer, const QByteArray& eventProof, const Protocol::ProofKey& key) {
    // A missing proof gives an empty byte array, which sameProof rejects on its length.
    return Protocol::sameProof(answer.value(kProof).toByteArray(), answerProof(answer, eventProof, key));
}

QCborMap p2sHello(qint32 machine) {
    QCborMap map;
    map.insert(Protocol::Key::Op, OpP2SHello);
    map.insert(Protocol::Key::Machine, machine);
    return map;
}

bool readP2SHello(const QCborMap& map, qint32& machine) {
    return map.value(Protocol::Key::Op).toString() == OpP2SHello &&
           readInt32(map, Protocol::Key::Machine, machine);
}

QCborMap p2sChallenge(const QByteArray& challenge) {
    QCborMap map;
    map.insert(Protocol::Key::Op, OpP2SChallenge);
    map.insert(Protocol::Key::Challenge, challenge);
    return map;
}

bool readP2SChallenge(const QCborMap& map, QByteArray& challenge) {
    const QCborValue c = map.value(Protocol::Key::Challenge);
    // Only a byte string of exactly kChallengeBytes is taken as a challenge.
    if (map.value(Protocol::Key::Op).toString() != OpP2SChallenge || !c.isByteArray() ||
        c.toByteArray().size() != Protocol::kChallengeBytes)
        return false;
    challenge = c.toByteArray();
    return true;
}

QCborMap p2sAnswer(qint32 machine, const QByteArray& challenge, const Protocol::ProofKey& key) {
    QCborMap map;
    map.insert(Protocol::Key::Op, OpP2SAnswer);
    // The answer is computed under OpP2SHello, not OpP2SAnswer; p2sAnswerProves uses the same op,
    // so both ends hash the same map.
    map.insert(Protocol::Key::Answer, Protocol::challengeAnswer(OpP2SHello, machine, challenge, key));
    return map;
}

bool p2sAnswerProves(const QCborMap& map, qint32 machine, const QByteArray& challenge,
                     const Protocol::ProofKey& key) {
    return map.value(Protocol::Key::Op).toString() == OpP2SAnswer &&
           Protocol::sameProof(map.value(Protocol::Key::Answer).toByteArray(),
                               Protocol::challengeAnswer(OpP2SHello, machine, challenge, key));
}

QCborMap p2sWelcome(bool ok, int code) {
    QCborMap map;
    map.insert(Protocol::Key::Op, OpP2SWelcome);
    map.insert(Protocol::Key::Ok, ok);
    // The code travels only with a refusal.
    if (!ok)
        map.insert(Protocol::Key::Code, code);
    return map;
}

QCborMap bare(QLatin1StringView op) {
    QCborMap map;
    map.insert(Protocol::Key::Op, op);
    return map;
}

} // namespace LiveEvents
