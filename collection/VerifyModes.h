#pragma once

#include <QString>

// Texts of the verify-mode and in/out codes that log records and live events carry.

// "K27-K28-K29-K280" terminals and their event server.
QString FkVerifyModeText(qint32 verifyMode);
// "Face Terminal" terminals: kind in bits 0 to 7, in/out in bits 16 to 31.
QString SbxpcVerifyModeText(qint32 verifyMode);
// FP_CLOCK family event server.
QString FpVerifyModeText(qint32 verifyMode);

enum class InOutSource { FKAttend, FpClock };
QString InOutText(qint32 code, InOutSource source);
