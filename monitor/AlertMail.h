#pragma once

#include <QString>

// The card validity alert mail: its body and one SMTP send (libcurl; TLS on port 465, STARTTLS required on
// any other port; certificates and host names verified; every wait bounded).
namespace AlertMail {

struct Employee {
    QString card, name, contact, validFrom, validTo, email;
};
struct Signature {
    QString company, phone, address, webSite;
};

// The fourteen lines of the alert, each ending in "<br>" or "<br><br>" and CR LF. Values are HTML-escaped.
QString AlertMailBody(const Employee& employee, const Signature& signature);
QString Subject(const QString& card); // card + "_Access Alert"

struct Message {
    QString sender;
    QString password;
    QString server;
    QString port;
    QString recipient;
    QString subject;
    QString htmlBody;
};

struct Outcome {
    bool sent = false;
    QString error; // why it was not sent
};

// Sends one mail; blocks until the server answered or a timeout (connect 15 s, whole mail 60 s) passed.
// Safe to call from a worker thread.
Outcome Send(const Message& message);

// Extra certificate authorities to trust (PEM file), for servers with a private CA; empty: the system's.
void setCaFile(const QString& path);
// The organisation named in the mail's header.
QString Organization();

} // namespace AlertMail
