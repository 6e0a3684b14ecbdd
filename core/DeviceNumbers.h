#pragma once

#include <QString>
#include <optional>

// The two ways device windows take numbers from texts.

// The whole text as a number, rounded to a 32-bit whole number (a half to the even neighbour).
// No value when the text is not a number or does not fit.
std::optional<qint32> WholeNumber(const QString& text);

// The longest leading part of the text that reads as a number (0 when there is none), rounded likewise.
// Blanks are skipped. No value only when the number does not fit in 32 bits.
std::optional<qint32> NumericValue(const QString& text);
