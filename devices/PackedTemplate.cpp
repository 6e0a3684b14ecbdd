/*
 * Converts template words between qint32 values and five-byte sign-and-magnitude records. pack
 * writes into a zero-filled buffer, and unpack reads the records back after checking their length.
 */
#include "PackedTemplate.h"

namespace PackedTemplate {

QByteArray pack(std::span<const qint32> source, int words) {
    // The zero fill gives the missing words and the trailing byte their 0.
    QByteArray out(packedLength(words), '\0');
    for (int i = 0; i < words; ++i) {
        const qint32 w = i < int(source.size()) ? source[i] : 0;
        // The magnitude of the most negative word is 2^31: bytes 80 00 00 00 with flag 0 read back the same.
        const quint32 magnitude = w < 0 ? quint32(0) - quint32(w) : quint32(w);
        char* p = out.data() + 5 * i;
        p[0] = w < 0 ? 0 : 1;
        p[1] = char(magnitude >> 24);
        p[2] = char((magnitude >> 16) & 0xFF);
        p[3] = char((magnitude >> 8) & 0xFF);
        p[4] = char(magnitude & 0xFF);
    }
    return out;
}

bool unpack(const QByteArray& bytes, int words, QList<qint32>& out) {
    out.clear();
    // A negative count is refused, and the length is computed as a qsizetype.
    if (words < 0 || bytes.size() < qsizetype(5) * words)
        return false;
    out.resize(words);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (int i = 0; i < words; ++i) {
        const unsigned char* p = b + 5 * i;
        const quint32 magnitude = (quint32(p[1]) << 24) | (quint32(p[2]) << 16) | (quint32(p[3]) << 8) | p[4];
        // Flag 0 negates the magnitude; any other flag byte reads as positive.
        out[i] = p[0] == 0 ? qint32(quint32(0) - magnitude) : qint32(magnitude);
    }
    return true;
}

} // namespace PackedTemplate
