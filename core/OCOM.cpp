/*
 * Translates the integer results of the terminal device controls into the texts shown to the
 * operator, with one switch for each result family. The two families number their codes
 * differently, so a code must be passed to the function of the family that produced it.
 */
#include "OCOM.h"

QString ResultCodeText(int code) {
    // Any code not listed here, including every positive code other than 1, gives "Unknown error".
    switch (code) {
    case 1:
        return QStringLiteral("Successful!");
    case 0:
        return QStringLiteral("No support");
    case -2:
        return QStringLiteral("No Open Comm");
    case -3:
        return QStringLiteral("Write Error");
    case -4:
        return QStringLiteral("Read Error");
    case -5:
        return QStringLiteral("Parameter Error");
    case -6:
        return QStringLiteral("execution of command failed");
    case -7:
        return QStringLiteral("End of data");
    case -8:
        return QStringLiteral("Nonexistence data");
    case -9:
        return QStringLiteral("Memory Allocating Error");
    case -11:
        return QStringLiteral("full enrolldata & can`t put enrolldata");
    case -12:
        return QStringLiteral("this ID is already  existed.");
    case -14:
        return QStringLiteral("full manager & can`t put manager.");
    case -15:
        return QStringLiteral("mistake fp data version.");
    default:
        return QStringLiteral("Unknown error");
    }
}

QString LastErrorText(int code) {
    // An unlisted code gives empty text rather than a fallback message.
    switch (code) {
    case 0:
        return QStringLiteral("SUCCESS");
    case 1:
        return QStringLiteral("ERR_COMPORT_ERROR");
    case 2:
        return QStringLiteral("ERR_WRITE_FAIL");
    case 3:
        return QStringLiteral("ERR_READ_FAIL");
    case 4:
        return QStringLiteral("ERR_INVALID_PARAM");
    case 5:
        return QStringLiteral("ERR_NON_CARRYOUT");
    case 6:
        return QStringLiteral("ERR_LOG_END");
    case 7:
        return QStringLiteral("ERR_MEMORY");
    case 8:
        return QStringLiteral("ERR_MULTIUSER");
    default:
        return QString();
    }
}
