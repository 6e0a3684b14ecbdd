#pragma once

#include <QString>

// Small texts every device window shares.
QString ZeroPad(qint32 number, qint16 width);
QString WeekdayText(qint32 day);            // 1 Sunday .. 7 Saturday, else empty
QString WeekdayTextMondayFirst(qint32 day); // 1 Monday .. 7 Sunday, else empty

// Questions asked before a wipe of user-control records, which cannot be undone.
QString ClearAllUserCtrlQuestion(const QString& machine);
QString DeleteUserCtrlQuestion(qint32 enrollNumber, const QString& machine);

// A user-control record read whose start or end is no day (the parts as the machine gave them), and a write
// asked for while a date picker shows none.
QString UserCtrlNoValidDateText(qint32 sy, qint32 sm, qint32 sd, qint32 ey, qint32 em, qint32 ed);
QString UserCtrlNoDateToWriteText();
