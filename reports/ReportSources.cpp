/*
 * Holds the fixed catalogue of report sources: employees, access events and attendance. Each
 * source has its FROM clause, a key column that breaks ties in ordering, and the fields a layout
 * may name, each mapped to an SQL expression. FindReportSource builds the catalogue on its first
 * call and returns pointers into it. ReportSource::field then resolves a layout's field name
 * within one source. Both match names exactly, case included.
 */
#include "ReportSources.h"

namespace {

// Department names and door descriptions are looked up one row each, so a repeated code never doubles a line.
const QString kCategoryName = QStringLiteral(
    "(SELECT c.CategoryName FROM CatMast c WHERE c.CategoryCode = EmpMast.CatMast_CategoryCode "
    "ORDER BY c.RowId LIMIT 1)");
// Correlated to the outer row's machineid, so it only works in a source whose FROM includes
// RealSvr; here only the access source uses it. ORDER BY RowId LIMIT 1 takes the earliest Machines
// row when a machine number repeats.
const QString kDoorDesc = QStringLiteral(
    "(SELECT m.DoorDesc FROM Machines m WHERE m.MachineNo = RealSvr.machineid ORDER BY m.RowId LIMIT 1)");

// Each source's from names its tables exactly as the ReportSelection pieces do (EmpMast, RealSvr,
// EmpAttendanceTran), so a piece's column text resolves in the sources that join its table.
QList<ReportSource> sources() {
    QList<ReportSource> s;
    s << ReportSource{QStringLiteral("employees"),
                      QStringLiteral("EmpMast"),
                      QStringLiteral("EmpMast.RowId"),
                      {{"CardNo", "EmpMast.CardNo", FieldType::Text},
                       {"EmpName", "EmpMast.EmpName", FieldType::Text},
                       {"CategoryCode", "EmpMast.CatMast_CategoryCode", FieldType::Text},
                       {"CategoryName", kCategoryName, FieldType::Text},
                       {"GroupNo", "EmpMast.GroupNo", FieldType::Number},
                       {"TZ1", "EmpMast.TZ1", FieldType::Number},
                       {"TZ2", "EmpMast.TZ2", FieldType::Number},
                       {"TZ3", "EmpMast.TZ3", FieldType::Number},
                       {"Status", "EmpMast.Status", FieldType::Text},
                       {"ValidFrom", "EmpMast.Validfrom", FieldType::Date},
                       {"ValidTo", "EmpMast.ValidTo", FieldType::Date},
                       {"RegistrationDate", "EmpMast.RegistrationDate", FieldType::Date},
                       {"AuthorityName", "EmpMast.AuthorityName", FieldType::Text},
                       {"SwipeCardNo", "EmpMast.SwipeCardNo", FieldType::Text},
                       {"ContactNo", "EmpMast.ContactNo", FieldType::Text},
                       {"Email", "EmpMast.Email", FieldType::Text}}};
    // The LEFT JOIN keeps events whose enrollno matches no employee, and their employee fields
    // come back NULL. CardNo reads from RealSvr, so it is filled even for those rows.
    s << ReportSource{QStringLiteral("access"),
                      QStringLiteral("RealSvr LEFT JOIN EmpMast ON EmpMast.CardNo = RealSvr.enrollno"),
                      QStringLiteral("RealSvr.RowId"),
                      {{"CardNo", "RealSvr.enrollno", FieldType::Text},
                       {"EmpName", "EmpMast.EmpName", FieldType::Text},
                       {"CategoryCode", "EmpMast.CatMast_CategoryCode", FieldType::Text},
                       {"CategoryName", kCategoryName, FieldType::Text},
                       {"EDate", "RealSvr.EDate", FieldType::Date},
                       {"ETime", "RealSvr.ETime", FieldType::Text},
                       {"MachineNo", "RealSvr.machineid", FieldType::Text},
                       {"DoorDesc", kDoorDesc, FieldType::Text},
                       {"EntryExit", "RealSvr.Enty_exit", FieldType::Text},
                       {"Mode", "RealSvr.mode", FieldType::Text}}};
    // Attendance rows join employees on ecode in the same way. Month is text, compared with
    // AttendanceMonthName rather than as a date.
    s << ReportSource{
        QStringLiteral("attendance"),
        QStringLiteral("EmpAttendanceTran LEFT JOIN EmpMast ON EmpMast.CardNo = EmpAttendanceTran.ecode"),
        QStringLiteral("EmpAttendanceTran.RowId"),
        {{"CardNo", "EmpAttendanceTran.ecode", FieldType::Text},
         {"EmpName", "EmpMast.EmpName", FieldType::Text},
         {"CategoryCode", "EmpMast.CatMast_CategoryCode", FieldType::Text},
         {"CategoryName", kCategoryName, FieldType::Text},
         {"EDate", "EmpAttendanceTran.edate", FieldType::Date},
         {"ArrTime", "EmpAttendanceTran.ArrTime", FieldType::Text},
         {"DepTime", "EmpAttendanceTran.DepTime", FieldType::Text},
         {"TotalPunch", "EmpAttendanceTran.TotalPunch", FieldType::Number},
         {"Hrs", "EmpAttendanceTran.Hrs", FieldType::Number},
         {"Min", "EmpAttendanceTran.Min", FieldType::Number},
         {"Sec", "EmpAttendanceTran.Sec", FieldType::Number},
         {"WrkHrs", "EmpAttendanceTran.WrkHrs", FieldType::Text},
         {"Month", "EmpAttendanceTran.Month", FieldType::Text}}};
    return s;
}

} // namespace

// A linear search by exact name. The pointer refers into this source's own list, and callers get
// nullptr when no field matches.
const SourceField* ReportSource::field(const QString& fieldName) const {
    for (const SourceField& f : fields)
        if (f.name == fieldName)
            return &f;
    return nullptr;
}

const ReportSource* FindReportSource(const QString& name) {
    // A function-local static, built once on the first call. Returned pointers stay valid for the
    // rest of the program because the list is never changed afterwards.
    static const QList<ReportSource> all = sources();
    for (const ReportSource& s : all)
        if (s.name == name)
            return &s;
    return nullptr;
}
