#pragma once

#include <QByteArray>
#include <QString>

namespace Pelloria {

// Pelloria's files are Windows-1254 text, whatever the machine's locale.
namespace Cp1254 {

// Characters the code page cannot hold become '?'.
QByteArray encode(const QString& text);
// The first character of `text` that the code page cannot hold (a surrogate pair whole); empty when none.
QString firstUnencodable(const QString& text);
QString decode(const QByteArray& bytes);

} // namespace Cp1254

} // namespace Pelloria
