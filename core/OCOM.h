#pragma once

#include <QString>

// Texts shown for the numeric results of the terminal device controls.
QString ResultCodeText(int code); // FKAttend family result codes
QString LastErrorText(int code);  // SBXPC and FP_CLOCK families, from GetLastError
