#pragma once

#include <QString>

// The alert mail account's password (COMPMST.Pwd) is stored sealed with a secret key kept in a file
// readable by its owner only: [mail] key_file of portavo.ini, mail.key in the program folder unless set,
// so that the workstations of a shared site can all name one key. No window shows the password again;
// the alert mail reads it through ofCompany.
namespace MailPassword {

// Error numbers the windows tell apart: no key while passwords sealed with one are stored, and a stored
// password that this key cannot open.
constexpr qint64 KeyMissing = -2147200001;
constexpr qint64 Unreadable = -2147200002;

// The text to store for a typed password; an empty password is stored as the empty text. Makes the key
// on first use, but never while an office holds a password sealed with a key now missing: that throws
// AppError KeyMissing (createKey makes a new one when the operator agrees). Throws AppError otherwise
// when the key cannot be made or read.
QString seal(const QString& password);

// The password behind a stored text; the empty text gives the empty password. Throws AppError
// Unreadable when the key is missing or damaged or the text was not sealed with it.
QString open(const QString& stored);

// The mail password of one office, for the alert mail. Throws AppError (also when there is no such office).
QString ofCompany(const QString& companyId);

// Offices that hold a stored password. Throws AppError.
int sealedCount();
// Makes a new key where none is; throws AppError when one is there or it cannot be written.
void createKey();

// Path of the key file.
QString keyFile();

} // namespace MailPassword
