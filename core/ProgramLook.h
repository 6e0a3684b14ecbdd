#pragma once

#include <QString>

// What every window of a program shares, set once at its start: one font family (the desktop's own
// sans-serif face; windows change only size and weight) and the program's icon.
namespace ProgramLook {

// `program` names the icon (":/icons/<program>.svg") and the desktop entry ("<program>.desktop").
void apply(const QString& program);

} // namespace ProgramLook
