#pragma once

#include <QString>

class QSqlDatabase;

// Text keys and searches ignore case for every letter, the same way on both engines: each character
// is compared by its simple lower-case form (PostgreSQL's citext under a non-Turkish locale does the
// same). So "İ", "I" and "i" are one letter, and the dotless "ı" stays a letter of its own.
namespace TextCase {

char32_t fold(char32_t c);
// The text with every character in its folded form; equal keys give equal folds.
QString folded(const QString& text);

// Gives an open SQLite connection the program's rule: the NOCASE collation that the schema's text keys
// name, and lower() and LIKE over every letter. Throws AppError when the connection is not SQLite.
void installOnSqlite(const QSqlDatabase& db);

} // namespace TextCase
