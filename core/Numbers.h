#pragma once

#include <QString>

// The number a typed text starts with, as the operator's boxes mean it: blanks before it are skipped, an
// optional sign and the digits that follow count, anything after them is ignored; 0 when the text starts
// with no number. Too many digits give the largest value of that sign.
qint64 Val(const QString& text);
