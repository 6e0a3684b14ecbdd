#include "DeviceNumbers.h"

#include <QRegularExpression>
#include <cfenv>
#include <cmath>

namespace {

std::optional<qint32> rounded(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    // Round to nearest with ties to even, whatever the current rounding mode.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(saved);
    // The range is checked after rounding: 2147483647.4 becomes 2147483647 and fits, while
    // 2147483647.5 goes to the even 2147483648 and gives no value.
    if (r < -2147483648.0 || r > 2147483647.0)
        return std::nullopt;
    return qint32(r);
}

} // namespace

std::optional<qint32> WholeNumber(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return rounded(v);
}

std::optional<qint32> NumericValue(const QString& text) {
    static const QRegularExpression leading(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    QString t = text;
    // Blanks inside the text are removed too, so " 1 2.5" reads as 12.5 and rounds to the even 12.
    t.remove(QLatin1Char(' ')).remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    const QRegularExpressionMatch m = leading.match(t);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const double v = m.captured(0).toDouble(&ok);
    return ok ? rounded(v) : std::optional<qint32>(0);
}
