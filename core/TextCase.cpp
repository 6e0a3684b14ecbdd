#include "TextCase.h"
#include "AppError.h"
#include "Database.h"

#include <QChar>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>
#include <vector>

namespace TextCase {

namespace {

// The next character of UTF-8 text; a byte that starts no valid sequence stands for itself.
char32_t next(const unsigned char*& p, const unsigned char* end) {
    const unsigned char b = *p++;
    if (b < 0x80)
        return b;
    // The lead byte gives the continuation count. For example, 0xC3 0xA9 has more=1, so c starts
    // as 0xC3 & 0x1F = 3 and becomes (3<<6)|0x29 = 0xE9.
    const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A stray continuation byte or a truncated sequence yields only the lead byte, with p advanced
    // by one, so the loops always make progress.
    if (more == 0 || end - p < more)
        return b;
    char32_t c = b & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return b;
        c = (c << 6) | (p[i] & 0x3F);
    }
    p += more;
    return c;
}

// Returns only -1, 0 or 1, as SQLite's collation callback expects.
int compareFolded(void*, int size1, const void* text1, int size2, const void* text2) {
    auto* a = static_cast<const unsigned char*>(text1);
    auto* b = static_cast<const unsigned char*>(text2);
    const unsigned char* aEnd = a + size1;
    const unsigned char* bEnd = b + size2;
    while (a < aEnd && b < bEnd) {
        // Keys are mostly ASCII: those bytes are folded in place.
        if (*a < 0x80 && *b < 0x80) {
            const unsigned char x = *a >= 'A' && *a <= 'Z' ? *a + ('a' - 'A') : *a;
            const unsigned char y = *b >= 'A' && *b <= 'Z' ? *b + ('a' - 'A') : *b;
            ++a;
            ++b;
            if (x != y)
                return x < y ? -1 : 1;
            continue;
        }
        const char32_t x = fold(next(a, aEnd));
        const char32_t y = fold(next(b, bEnd));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter one sorts first.
    return a < aEnd ? 1 : b < bEnd ? -1 : 0;
}

std::vector<char32_t> foldedChars(sqlite3_value* value) {
    auto* p = sqlite3_value_text(value);
    const unsigned char* end = p + sqlite3_value_bytes(value);
    std::vector<char32_t> out;
    // A null text pointer yields an empty vector.
    while (p && p < end)
        out.push_back(fold(next(p, end)));
    return out;
}

void sqlLower(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const QByteArray lower = folded(QString::fromUtf8(text, sqlite3_value_bytes(args[0]))).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because lower is destroyed when the function
    // returns.
    sqlite3_result_text(context, lower.constData(), int(lower.size()), SQLITE_TRANSIENT);
}

// '%' any run, '_' one character, the escape character makes the next one literal.
bool matches(const std::vector<char32_t>& pattern, const std::vector<char32_t>& text, char32_t escape,
             bool hasEscape) {
    // This is a greedy backtracking match. starP is the pattern position just after the last '%',
    // and starT is the text position it started from. On a mismatch, that '%' absorbs one more
    // character and matching retries. For pattern "a%c" against "abbc", '%' takes "", then "b",
    // then "bb".
    size_t p = 0, t = 0;
    size_t starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        // When the escape character is '%', a '%' is read as an escape instead of a wildcard.
        if (p < pattern.size() && pattern[p] == U'%' && !(hasEscape && escape == U'%')) {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            bool literal = false;
            char32_t want = pattern[p];
            size_t width = 1;
            // An escape character at the end of the pattern has nothing to protect, so it is
            // compared as itself.
            if (hasEscape && want == escape && p + 1 < pattern.size()) {
                want = pattern[p + 1];
                literal = true;
                width = 2;
            }
            if ((!literal && want == U'_') || want == text[t]) {
                p += width;
                ++t;
                continue;
            }
        }
        if (starP == std::string::npos)
            return false;
        p = starP;
        t = ++starT;
    }
    // Any '%' left at the end of the pattern matches the empty rest of the text.
    while (p < pattern.size() && pattern[p] == U'%')
        ++p;
    return p == pattern.size();
}

// like(pattern, text[, escape]) carries "text LIKE pattern [ESCAPE escape]".
void sqlLike(sqlite3_context* context, int argc, sqlite3_value** args) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(args[i]) == SQLITE_NULL)
            return sqlite3_result_null(context);
    char32_t escape = 0;
    if (argc == 3) {
        // The escape character is folded like the pattern, so an escaped letter still matches
        // either case.
        const std::vector<char32_t> e = foldedChars(args[2]);
        if (e.size() != 1)
            return sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
        escape = e.front();
    }
    sqlite3_result_int(context, matches(foldedChars(args[0]), foldedChars(args[1]), escape, argc == 3));
}

} // namespace

char32_t fold(char32_t c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    // Qt keeps the dotted capital I as it is (its full lower case has two characters); its simple lower
    // case, as PostgreSQL uses it, is "i".
    if (c == 0x130)
        return U'i';
    return QChar::toLower(c);
}

QString folded(const QString& text) {
    // Working in UCS-4 folds characters outside the BMP as single characters, not as surrogate
    // halves.
    QList<uint> chars = text.toUcs4();
    for (uint& c : chars)
        c = fold(c);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), chars.size());
}

void installOnSqlite(const QSqlDatabase& db) {
    sqlite3* h = Database::sqliteHandle(db);
    if (!h)
        throw AppError("The database connection is not an SQLite connection.", AppError::StatementFailed,
                       "Database");
    constexpr int kText = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // The schema's keys name NOCASE; replacing it keeps outside readers of the file working with
    // their own built-in NOCASE.
    int rc = sqlite3_create_collation_v2(h, "NOCASE", SQLITE_UTF8, nullptr, compareFolded, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(h, "lower", 1, kText, nullptr, sqlLower, nullptr, nullptr, nullptr);
    // Both the two-argument and three-argument forms of like are registered, and the first failure
    // skips every later registration.
    for (const int argc : {2, 3})
        if (rc == SQLITE_OK)
            rc = sqlite3_create_function_v2(h, "like", argc, kText, nullptr, sqlLike, nullptr, nullptr,
                                            nullptr);
    if (rc != SQLITE_OK)
        throw AppError(QString("The text rules could not be given to the database: ") + sqlite3_errmsg(h),
                       AppError::StatementFailed, "Database");
}

} // namespace TextCase
