#include "IniFile.h"
#include "OwnerOnly.h"
#include "WholeFile.h"

#include <QFile>
#include <algorithm>

namespace {

struct Line {
    enum Kind { Other, Group, Entry } kind = Other;
    QString name;
    QString raw; // an entry's value as written, without its comment, trimmed
};

// A ";" right after the "=", a blank or a closing quote, outside quotes, starts a comment ("key=;note"
// reads empty, as in the toolkit's reader); one inside a word ("pa;ss") is the value's own. The value
// before it, trimmed.
QStringView beforeComment(QStringView value) {
    bool quoted = false;
    bool boundary = true;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\') {
            // An escaped character is never a quote or a comment's start.
            ++i;
            boundary = i < value.size() && (value.at(i) == u' ' || value.at(i) == u'\t');
            continue;
        }
        if (c == u';' && !quoted && boundary)
            return value.left(i).trimmed();
        if (c == u'"')
            quoted = !quoted;
        boundary = c == u' ' || c == u'\t' || (c == u'"' && !quoted);
    }
    return value.trimmed();
}

Line parse(const QString& line) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return {};
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype end = t.indexOf(QLatin1Char(']'));
        return end > 0 ? Line{Line::Group, t.mid(1, end - 1).trimmed(), {}} : Line{};
    }
    const qsizetype equals = t.indexOf(QLatin1Char('='));
    if (equals <= 0)
        return {};
    return {Line::Entry, t.left(equals).trimmed(), beforeComment(QStringView(t).mid(equals + 1)).toString()};
}

std::pair<QString, QString> split(const QString& key) {
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    return {key.left(slash), key.mid(slash + 1)};
}

int digitValue(QChar c, int base) {
    const int v = c.isDigit()                                    ? c.digitValue()
                  : (c.toLower() >= u'a' && c.toLower() <= u'f') ? c.toLower().unicode() - u'a' + 10
                                                                 : 99;
    return v < base ? v : -1;
}

bool isHex(QChar c) {
    return digitValue(c, 16) >= 0;
}

// The escapes the toolkit's writer and reader know; `i` is at the character after the backslash. Inside
// quotes an unknown escape stands for nothing, as there; outside them it stays as written (a hand-written
// path's backslash).
qsizetype unescape(QStringView s, qsizetype i, QString& out, bool quoted) {
    static const char pairs[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                    {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                    {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    const QChar c = s.at(i);
    for (const auto& p : pairs)
        if (c == QLatin1Char(p[0])) {
            out += QLatin1Char(p[1]);
            return i + 1;
        }
    const int base = c == u'x' ? 16 : digitValue(c, 8) >= 0 ? 8 : 0;
    qsizetype j = base == 16 ? i + 1 : i;
    char16_t value = 0;
    for (; base != 0 && j < s.size() && digitValue(s.at(j), base) >= 0; ++j)
        value = char16_t(value * base + digitValue(s.at(j), base));
    if (j > i + (base == 16 ? 1 : 0)) {
        out += QChar(value);
        return j;
    }
    if (!quoted) {
        out += QLatin1Char('\\');
        out += c;
    }
    return i + 1;
}

// The toolkit's writer doubles a leading "@" (one alone marks a value of another type), quoted or not.
QString withoutTypeMark(QString value) {
    if (value.startsWith(QLatin1String("@@")))
        value.remove(0, 1);
    return value;
}

} // namespace

QString IniFile::valueOf(QStringView written) {
    QString out;
    if (written.size() >= 2 && written.front() == u'"') {
        for (qsizetype i = 1; i < written.size();) {
            const QChar c = written.at(i);
            if (c == u'"') {
                // Quotes around the whole value only; a value that merely holds quotes reads as unquoted.
                if (i == written.size() - 1)
                    return withoutTypeMark(out);
                break;
            }
            if (c == u'\\' && i + 1 < written.size()) {
                i = unescape(written, i + 1, out, true);
                continue;
            }
            out += c;
            ++i;
        }
        out.clear();
    }
    // Unquoted, as the former writer put every value without a comma, semicolon or "=": its escapes read
    // as it meant them.
    for (qsizetype i = 0; i < written.size();) {
        const QChar c = written.at(i);
        if (c == u'\\' && i + 1 < written.size()) {
            i = unescape(written, i + 1, out, false);
            continue;
        }
        out += c;
        ++i;
    }
    return withoutTypeMark(out);
}

QString IniFile::written(const QString& value) {
    // Quoted where a reader of the toolkit's kind would take a value apart (a list at a comma, a comment
    // at a semicolon), change it (escapes, blanks at its ends) or cut a line short.
    // A leading "@" is doubled, as the toolkit reads "@@" as "@" and a lone one as the mark of a type.
    const QString marked = value.startsWith(u'@') ? QLatin1Char('@') + value : value;
    bool quote =
        value.startsWith(u' ') || value.startsWith(u'\t') || value.endsWith(u' ') || value.endsWith(u'\t');
    for (QChar c : value)
        quote = quote || c == u',' || c == u';' || c == u'=' || c == u'"' || c == u'\\' || c < u' ' ||
                c == QChar(0x7f);
    if (!quote)
        return marked;
    QString out = QStringLiteral("\"");
    bool hexBefore = false;
    for (QChar c : marked) {
        if (hexBefore && isHex(c)) {
            out += QStringLiteral("\\x%1").arg(uint(c.unicode()), 0, 16);
            continue;
        }
        hexBefore = false;
        if (c == u'"' || c == u'\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c < u' ' || c == QChar(0x7f)) {
            // A digit after a hex escape would be read into it.
            out += QStringLiteral("\\x%1").arg(uint(c.unicode()), 0, 16);
            hexBefore = true;
        } else
            out += c;
    }
    return out + QLatin1Char('"');
}

bool IniFile::read(const QString& path, QString* error, Missing missing) {
    m_lines.clear();
    index();
    m_lineEnd = QStringLiteral("\n");
    m_byteOrderMark = false;
    QFile file(path);
    if (missing == Missing::ReadsEmpty && !file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Bytes that are not text (UTF-16, zeros left by a crash) would read as no settings at all, each taken
    // at its default. A byte of another code page, in a hand-written comment say, reads as before.
    if (bytes.contains('\0')) {
        if (error)
            *error = QStringLiteral("it is not text: it holds NUL bytes");
        return false;
    }
    QString text = QString::fromUtf8(bytes);
    // The decoder drops a byte-order mark: it is looked for in the bytes, to be written back.
    m_byteOrderMark = bytes.startsWith("\xef\xbb\xbf");
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    if (text.contains(QLatin1String("\r\n")))
        m_lineEnd = QStringLiteral("\r\n");
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (!text.isEmpty())
        m_lines = text.split(QLatin1Char('\n'));
    index();
    return true;
}

void IniFile::index() {
    m_entries.clear();
    m_headers.clear();
    QString group;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line line = parse(m_lines.at(i));
        if (line.kind == Line::Group) {
            group = line.name;
            m_headers.append({group, i});
        } else if (line.kind == Line::Entry)
            m_entries.append({group + QLatin1Char('/') + line.name, line.raw, i});
    }
}

qsizetype IniFile::find(const QString& key, QString* raw) const {
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i)
        if (m_entries.at(i).key == key) {
            if (raw)
                *raw = m_entries.at(i).raw;
            return m_entries.at(i).line;
        }
    return -1;
}

bool IniFile::contains(const QString& key) const {
    return find(key) >= 0;
}

QString IniFile::text(const QString& key, const QString& fallback) const {
    QString raw;
    return find(key, &raw) < 0 ? fallback : valueOf(raw);
}

QStringList IniFile::list(const QString& key, const QStringList& fallback) const {
    QString raw;
    if (find(key, &raw) < 0)
        return fallback;
    // How the toolkit's writer puts an empty list.
    if (raw == QLatin1String("@Invalid()"))
        return {};
    QStringList items;
    QString item;
    bool quoted = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == u'\\' && i + 1 < raw.size()) {
            item += c;
            item += raw.at(++i);
            continue;
        }
        if (c == u'"')
            quoted = !quoted;
        if (c == u',' && !quoted) {
            items << valueOf(item.trimmed());
            item.clear();
            continue;
        }
        item += c;
    }
    items << valueOf(item.trimmed());
    return items;
}

void IniFile::put(const QString& key, const QString& raw) {
    const auto [group, name] = split(key);
    const QString entry = name + QLatin1Char('=') + raw;
    const qsizetype at = find(key);
    if (at >= 0) {
        m_lines[at] = entry;
    } else if (std::find_if(m_headers.cbegin(), m_headers.cend(), [&group = group](const Header& h) {
                   return h.group == group;
               }) == m_headers.cend()) {
        // A new section at the end.
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines << QString();
        m_lines << QLatin1Char('[') + group + QLatin1Char(']') << entry;
    } else {
        // Into the group's last section, after its last line that is not blank.
        qsizetype header = -1;
        qsizetype end = m_lines.size();
        for (const Header& h : m_headers) {
            if (header >= 0 && end == m_lines.size() && h.line > header)
                end = h.line;
            if (h.group == group) {
                header = h.line;
                end = m_lines.size();
            }
        }
        qsizetype after = header;
        for (qsizetype i = header + 1; i < end; ++i)
            if (!m_lines.at(i).trimmed().isEmpty())
                after = i;
        m_lines.insert(after + 1, entry);
    }
    index();
}

void IniFile::setText(const QString& key, const QString& value) {
    // A line that reads as the value already stays as its writer put it.
    if (!contains(key) || text(key) != value)
        put(key, written(value));
}

void IniFile::setList(const QString& key, const QStringList& values) {
    if (contains(key) && list(key, {}) == values)
        return;
    QStringList items;
    for (const QString& v : values)
        items << written(v);
    put(key, values.isEmpty() ? QStringLiteral("@Invalid()") : items.join(QLatin1String(", ")));
}

void IniFile::remove(const QString& key) {
    for (qsizetype at = find(key); at >= 0; at = find(key)) {
        m_lines.removeAt(at);
        index();
    }
}

QByteArray IniFile::bytes() const {
    QString text = m_byteOrderMark ? QString(QChar(0xfeff)) : QString();
    for (const QString& line : m_lines)
        text += line + m_lineEnd;
    return text.toUtf8();
}

bool IniFile::write(const QString& path, QString* error) const {
    WholeFile file(path);
    if (file.open(OwnerOnly::filePermissions()) && file.write(bytes()) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}
