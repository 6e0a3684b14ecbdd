#pragma once

#include <QtGlobal>

// The AppError number of a change sent to the database whose answer was lost: it may or may not have been
// stored, and the window shows what is stored.
constexpr qint64 kOutcomeUnknown = -2147217887;
