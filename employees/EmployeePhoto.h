#pragma once

#include <QByteArray>
#include <QString>

// The photo of an employee: the picture file's bytes, unchanged, in EmpMast.Image and their count in
// EmpMast.ImageSize. The real-time monitor reads the same two columns.
namespace EmployeePhoto {

// Stores the file as the photo of the first employee with that card number. An empty file stores
// nothing. Throws AppError (file unreadable, no such employee, database refusal); the row is then unchanged.
void save(const QString& path, const QString& cardNo);

// The stored photo of the first employee with that card number; empty when there is none, no size, a size
// of 0, or fewer stored bytes than the size says. Throws AppError when the query fails.
QByteArray read(const QString& cardNo);

} // namespace EmployeePhoto
