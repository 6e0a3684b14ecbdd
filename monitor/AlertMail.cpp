#include "AlertMail.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QUuid>
#include <curl/curl.h>
#include <mutex>

namespace AlertMail {

namespace {

QMutex g_caMutex;
QString g_caFile;

QString esc(const QString& s) {
    return s.toHtmlEscaped();
}

// A header value on one line: line breaks would start headers of their own.
QString oneLine(const QString& s) {
    QString out = s;
    out.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

// All-ASCII text goes out as Latin-1 bytes unchanged; anything else becomes a single UTF-8 base64
// encoded word, "=?UTF-8?B?" + base64 + "?=", so headers stay 7-bit.
QByteArray headerText(const QString& s) {
    const QString line = oneLine(s);
    bool ascii = true;
    for (QChar c : line)
        ascii = ascii && c.unicode() < 128;
    if (ascii)
        return line.toLatin1();
    return "=?UTF-8?B?" + line.toUtf8().toBase64() + "?=";
}

// Trims the text, turns line breaks into spaces and wraps it in angle brackets, so " a@b " becomes
// "<a@b>".
QByteArray address(const QString& s) {
    return '<' + oneLine(s).trimmed().toUtf8() + '>';
}

// The whole message text, and how many of its bytes libcurl has already taken.
struct Payload {
    QByteArray bytes;
    qsizetype at = 0;
};

// libcurl read callback: it copies at most size*count bytes from the current position and advances
// it, and it returns 0 once everything is handed over, which ends the upload. A 100-byte message
// with 64 bytes of room goes out as 64, then 36, then 0.
size_t readPayload(char* buffer, size_t size, size_t count, void* user) {
    auto* p = static_cast<Payload*>(user);
    const size_t room = size * count;
    const size_t left = size_t(p->bytes.size() - p->at);
    const size_t n = qMin(room, left);
    memcpy(buffer, p->bytes.constData() + p->at, n);
    p->at += qsizetype(n);
    return n;
}

// std::call_once keeps curl_global_init to a single run, even when Send is called from several
// threads at once.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// Card "1234" gives "1234_Access Alert".
QString Subject(const QString& card) {
    return card + QStringLiteral("_Access Alert");
}

QString Organization() {
    return QStringLiteral("Portavo Access Control");
}

// Every stored value is HTML-escaped, so a name holding '<' or '&' shows as text rather than
// markup.
QString AlertMailBody(const Employee& e, const Signature& s) {
    const QString one = QStringLiteral("<br>\r\n"), two = QStringLiteral("<br><br>\r\n");
    return QStringLiteral("User Access Alert") + two + QStringLiteral("Code - \t") + esc(e.card) + one +
           QStringLiteral("Name - \t") + esc(e.name) + one + QStringLiteral("Contact - \t") + esc(e.contact) +
           one + QStringLiteral("Valid From - \t") + esc(e.validFrom) + QStringLiteral(" To ") +
           esc(e.validTo) + one + QString(58, QLatin1Char('-')) + one + QStringLiteral("Hi ") + esc(e.name) +
           QStringLiteral(",") + one +
           QStringLiteral("we are pleased to inform you thats validity of your Portavo is Expire on Dated ") +
           esc(e.validTo) + one +
           QStringLiteral("So, Please Contact Immediatly for renewal of your access  validity!!!") + two +
           QStringLiteral("Thanks") + two + esc(s.company) + one + esc(s.phone) + one + esc(s.address) + one +
           esc(s.webSite) + one;
}

void setCaFile(const QString& path) {
    QMutexLocker lock(&g_caMutex);
    g_caFile = path;
}

// The checks run in order, and the first one that fails returns its message before any connection
// is made.
Outcome Send(const Message& m) {
    globalInit();
    const QString server = m.server.trimmed();
    const QString recipient = m.recipient.trimmed();
    bool portOk = false;
    // The port is read from trimmed text, so "587 " is accepted and "abc" or "0" is rejected
    // below.
    const int port = m.port.trimmed().toInt(&portOk);
    if (server.isEmpty())
        return {false, QStringLiteral("No SMTP server")};
    if (!portOk || port <= 0 || port > 65535)
        return {false, QStringLiteral("Invalid SMTP port \"%1\"").arg(m.port)};
    if (recipient.isEmpty())
        return {false, QStringLiteral("No recipient")};
    // '/', '@' and spaces would change how the URL is parsed (a path, user info), so such servers
    // are refused.
    if (server.contains(QLatin1Char('/')) || server.contains(QLatin1Char('@')) ||
        server.contains(QLatin1Char(' ')))
        return {false, QStringLiteral("Invalid SMTP server \"%1\"").arg(server)};

    // Port 465 speaks TLS from the start; any other port must switch to TLS before logging in.
    const bool implicitTls = port == 465;
    const QByteArray url = (implicitTls ? QByteArray("smtps://") : QByteArray("smtp://")) + server.toUtf8() +
                           ':' + QByteArray::number(port);

    Payload payload;
    const QByteArray crlf = "\r\n";
    // Headers, then a blank line, then the body. The Message-ID joins a random UUID to the server
    // name, so each send gets a new id.
    payload.bytes = "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + crlf +
                    "To: " + address(recipient) + crlf + "From: " + address(m.sender) + crlf +
                    "Sender: " + address(m.sender) + crlf + "Reply-To: " + address(m.sender) + crlf +
                    "Organization: " + headerText(Organization()) + crlf +
                    "Subject: " + headerText(m.subject) + crlf + "Message-ID: <" +
                    QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' + server.toUtf8() +
                    '>' + crlf + "MIME-Version: 1.0" + crlf + "Content-Type: text/html; charset=UTF-8" +
                    crlf + "Content-Transfer-Encoding: 8bit" + crlf + crlf + m.htmlBody.toUtf8();
    // The message must end on a complete line.
    if (!payload.bytes.endsWith(crlf))
        payload.bytes += crlf;

    CURL* curl = curl_easy_init();
    if (!curl)
        return {false, QStringLiteral("The mail library could not start")};
    // libcurl writes its detailed failure text here. Zero-filling it means an untouched buffer
    // reads as empty.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray user = m.sender.trimmed().toUtf8();
    const QByteArray password = m.password.toUtf8();
    const QByteArray from = address(m.sender);
    const QByteArray to = address(recipient);
    // The path is copied under the lock, so setCaFile can run during the transfer without touching
    // the bytes libcurl holds.
    QByteArray caFile;
    {
        QMutexLocker lock(&g_caMutex);
        caFile = g_caFile.toLocal8Bit();
    }
    // A one-entry recipient list; it is freed right after the transfer.
    curl_slist* recipients = curl_slist_append(nullptr, to.constData());

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only SMTP and SMTPS are allowed, so the URL cannot lead libcurl into another protocol.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // CURLUSESSL_ALL fails the send when a plain-port server will not switch to TLS, so the login
    // never goes out unencrypted.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // When no CA file has been set, libcurl keeps its default certificate store.
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
    // The login is the trimmed sender address. The password is sent as typed.
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    // The payload lives on this stack frame, and curl_easy_perform returns before it goes away.
    curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);

    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK)
        return {true, {}};
    // The buffer's detailed text is preferred; when it is empty, the generic text for the result
    // code is used.
    const QString detail = QString::fromLocal8Bit(errorBuffer).trimmed();
    return {false, detail.isEmpty() ? QString::fromLatin1(curl_easy_strerror(rc)) : detail};
}

} // namespace AlertMail
