#pragma once

#include <QString>

// The alert mail account's password (COMPMST.Pwd) is stored sealed with a secret key kept in the file
// mail.key of the program folder, readable by its owner only. No window shows it again; the alert mail
// reads it through ofCompany.
namespace MailPassword {

// The text to store for a typed password; an empty password is stored as the empty text.
// Creates the key file on first use. Throws AppError when the key cannot be made or read.
QString seal(const QString& password);

// The password behind a stored text; the empty text gives the empty password. Throws AppError when the
// key is missing or the text was not sealed with it.
QString open(const QString& stored);

// The mail password of one office, for the alert mail. Throws AppError (also when there is no such office).
QString ofCompany(const QString& companyId);

// Path of the key file.
QString keyFile();

} // namespace MailPassword
