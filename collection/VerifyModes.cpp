/*
 * Turns the numeric verify-mode and in/out codes of log records and live events into the texts
 * shown to the operator. Each family's public function splits its code into a kind and a suffix.
 * The kind is looked up in a private switch table, where an unknown kind gives "--". The suffix is
 * the door state for the FKAttend and FP_CLOCK families and the direction for the SBXPC family.
 * InOutText names directions, and names codes 2 and 3 only for the FKAttend source.
 */
#include "VerifyModes.h"

namespace {

// The door suffix shared by the FKAttend and FP_CLOCK codes: 32 to 47 opened the door, 48 to 95 under threat.
QString doorSuffix(qint32 v) {
    // Tested before the plain door case, since 48 to 63 also give 1 when divided by 32: 50 / 48 =
    // 1 gives the threat text. A value of 96 or more gives no suffix at all, as both quotients
    // then exceed 1.
    if (v / 48 == 1)
        return QStringLiteral(" & Open Door as Threat");
    if (v / 32 == 1)
        return QStringLiteral(" & Open Door");
    return {};
}

QString fkKind(qint32 k) {
    switch (k) {
    case 1:
        return QStringLiteral("Fp");
    case 2:
        return QStringLiteral("Password");
    case 3:
        return QStringLiteral("Card");
    case 4:
        return QStringLiteral("Fp+Password");
    case 5:
        return QStringLiteral("Fp+Card");
    case 6:
        return QStringLiteral("Password+Fp");
    case 7:
        return QStringLiteral("Card+Fp");
    case 8:
        return QStringLiteral("Job No");
    case 9:
        return QStringLiteral("Card+Pass");
    case 10:
        return QStringLiteral("Close Door");
    case 11:
        return QStringLiteral("Hand Open");
    case 12:
        return QStringLiteral("Prog Open");
    case 13:
        return QStringLiteral("PC Close");
    case 14:
        return QStringLiteral("Iregal Open");
    case 15:
        return QStringLiteral("Iregal Close");
    case 16:
        return QStringLiteral("Cover Open");
    case 17:
        return QStringLiteral("Cover Close");
    default:
        return QStringLiteral("--");
    }
}

QString sbxpcKind(qint32 k) {
    switch (k) {
    case 1:
        return QStringLiteral("Fp");
    case 2:
        return QStringLiteral("Password");
    case 3:
        return QStringLiteral("Card");
    case 4:
        return QStringLiteral("FP+Card");
    case 5:
        return QStringLiteral("FP+Pwd");
    case 6:
        return QStringLiteral("Card+Pwd");
    case 7:
        return QStringLiteral("FP+Card+Pwd");
    case 10:
        return QStringLiteral("Hand Lock");
    case 11:
        return QStringLiteral("Prog Lock");
    case 12:
        return QStringLiteral("Prog Open");
    case 13:
        return QStringLiteral("Prog Close");
    case 14:
        return QStringLiteral("Auto Recover");
    case 20:
        return QStringLiteral("Lock Over");
    case 21:
        return QStringLiteral("Illegal Open");
    case 22:
        return QStringLiteral("Duress alarm");
    case 23:
        return QStringLiteral("Tamper detect");
    default:
        return QStringLiteral("--");
    }
}

QString fpKind(qint32 k) {
    switch (k) {
    case 0:
        return QStringLiteral("Normal");
    case 1:
        return QStringLiteral("F1");
    case 2:
        return QStringLiteral("F2");
    case 3:
        return QStringLiteral("F3");
    case 4:
        return QStringLiteral("F4");
    case 5:
        return QStringLiteral("IN");
    case 6:
        return QStringLiteral("OUT");
    default:
        return QStringLiteral("--");
    }
}

} // namespace

// C++ division and remainder truncate toward zero and keep the dividend's sign, as the codes are defined.
QString FkVerifyModeText(qint32 verifyMode) {
    // Example: 35 gives kind 35 % 32 = 3, "Card", and 35 / 32 = 1, so "Card & Open Door". A
    // negative code keeps its sign in the remainder and so reads "--".
    return fkKind(verifyMode % 32) + doorSuffix(verifyMode);
}

QString SbxpcVerifyModeText(qint32 verifyMode) {
    // Example: 196612 = 3 * 65536 + 4 gives q = 3 and k = 4, so "FP+Card_Out". A q of 2, or above
    // 3, adds no suffix, and bits 8 to 15 never reach the kind.
    const qint32 q = verifyMode / 65536;
    const qint32 k = (verifyMode % 65536) % 256;
    QString text = sbxpcKind(k);
    if (q == 1)
        text += QStringLiteral("_In");
    else if (q == 3)
        text += QStringLiteral("_Out");
    return text;
}

QString FpVerifyModeText(qint32 verifyMode) {
    // Shares the split of the FKAttend codes: 37 gives 37 % 32 = 5, "IN", and 37 / 32 = 1, so "IN
    // & Open Door".
    return fpKind(verifyMode % 32) + doorSuffix(verifyMode);
}

QString InOutText(qint32 code, InOutSource source) {
    switch (code) {
    case 0:
        return QStringLiteral("IN");
    case 1:
        return QStringLiteral("OUT");
    case 2:
        // The FP_CLOCK source has no over-in or over-out: its 2 and 3 read "--", like any code
        // outside 0 to 3.
        return source == InOutSource::FKAttend ? QStringLiteral("Over IN") : QStringLiteral("--");
    case 3:
        return source == InOutSource::FKAttend ? QStringLiteral("Over OUT") : QStringLiteral("--");
    default:
        return QStringLiteral("--");
    }
}
