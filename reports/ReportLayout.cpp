/*
 * Reads report layouts from JSON files in the program folder's Reports folder, checks them against
 * their data source, and copies the layouts held as Qt resources into that folder when they are
 * missing. load checks that the file exists, opens and is of a plausible size before parse reads
 * the JSON. parse resolves the named source first, since every field named by groupBy, order and
 * columns is checked against it. Each error thrown here is an AppError with code 20504.
 */
#include "ReportLayout.h"
#include "AppError.h"
#include "OwnerOnly.h"
#include "ProgramFolder.h"
#include "ReportSources.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

constexpr qint64 kLayoutError = 20504;

AppError layoutError(const QString& text) {
    return AppError(text, kLayoutError, QStringLiteral("Reports"));
}

// Any text other than "right" or "center", an absent align included, gives left. Every choice is
// centred vertically.
int alignOf(const QString& text) {
    if (text == QLatin1String("right"))
        return Qt::AlignRight | Qt::AlignVCenter;
    if (text == QLatin1String("center"))
        return Qt::AlignHCenter | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

} // namespace

ReportLayout ReportLayout::load(const QString& path) {
    QFile file(path);
    // A missing file is told apart from one that exists but cannot be opened, so the message names
    // the cause.
    if (!file.exists())
        throw layoutError(
            QStringLiteral("The report file %1 was not found.").arg(QDir::toNativeSeparators(path)));
    if (!file.open(QIODevice::ReadOnly))
        throw layoutError(QStringLiteral("The report file %1 cannot be read: %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    // A layout is a few kilobytes; anything far larger is not one.
    if (file.size() > 1024 * 1024)
        throw layoutError(QStringLiteral("The report file %1 is not a report layout.").arg(path));
    return parse(file.readAll(), path);
}

ReportLayout ReportLayout::parse(const QByteArray& json, const QString& path) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Text that is not JSON, or JSON whose top level is an array rather than an object, is
    // refused.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw layoutError(QStringLiteral("The report file %1 is not a report layout (%2).")
                              .arg(QDir::toNativeSeparators(path), error.errorString()));
    const QJsonObject o = doc.object();
    ReportLayout layout;
    layout.title = o.value("title").toString();
    // An absent or unknown source name gives a null source. It is refused here, before known
    // dereferences it.
    layout.source = FindReportSource(o.value("source").toString());
    if (!layout.source)
        throw layoutError(QStringLiteral("The report file %1 names no known data source.")
                              .arg(QDir::toNativeSeparators(path)));
    // Any orientation other than "landscape", an absent one included, is portrait.
    layout.landscape = o.value("orientation").toString() == QLatin1String("landscape");
    for (const QJsonValue& v : o.value("heading").toArray())
        layout.heading << v.toString();
    // known hands back the name only when the source has that field, so each reference below is
    // checked and stored in one step. A single unknown field fails the whole layout.
    auto known = [&](const QString& name) {
        if (!layout.source->field(name))
            throw layoutError(
                QStringLiteral("The report file %1 names the field \"%2\", which its data source "
                               "does not have.")
                    .arg(QDir::toNativeSeparators(path), name));
        return name;
    };
    // groupBy is read only when the key is present. Without it groupBy stays empty, which the
    // renderer takes as no group lines.
    if (o.contains("groupBy"))
        layout.groupBy = known(o.value("groupBy").toString());
    for (const QJsonValue& v : o.value("order").toArray())
        layout.order << known(v.toString());
    for (const QJsonValue& v : o.value("columns").toArray()) {
        const QJsonObject c = v.toObject();
        ReportColumn column;
        column.field = known(c.value("field").toString());
        column.heading = c.value("heading").toString();
        // A missing or non-numeric width is 10, and any width is held between 1 and 1000. For
        // example, 0 becomes 1 and 5000 becomes 1000, so the total the renderer divides by is
        // never zero.
        column.width = qBound(1.0, c.value("width").toDouble(10), 1000.0);
        column.align = alignOf(c.value("align").toString());
        // values maps a cell's shown text to the text printed instead. A value that is not a
        // string becomes an empty text.
        const QJsonObject values = c.value("values").toObject();
        for (auto it = values.begin(); it != values.end(); ++it)
            column.values.insert(it.key(), it.value().toString());
        layout.columns << column;
    }
    // Refusing a layout without columns leaves the renderer at least one column to share the page
    // width among.
    if (layout.columns.isEmpty())
        throw layoutError(
            QStringLiteral("The report file %1 has no columns.").arg(QDir::toNativeSeparators(path)));
    return layout;
}

namespace ReportLayouts {

QString folder() {
    return ProgramFolder::filePath(QStringLiteral("Reports"));
}

QString pathOf(const QString& fileName) {
    return QDir(folder()).filePath(fileName);
}

QStringList deliveredNames() {
    // The layouts compiled in as Qt resources under :/reports, sorted by name.
    return QDir(QStringLiteral(":/reports")).entryList(QDir::Files, QDir::Name);
}

void deliverMissing() {
    const QString target = folder();
    // If the folder cannot be made, nothing is copied.
    if (!OwnerOnly::makeFolder(target))
        throw layoutError(
            QStringLiteral("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(target)));
    for (const QString& name : deliveredNames()) {
        const QString path = QDir(target).filePath(name);
        // An existing file is never replaced, even one the operator has edited; only missing names
        // are copied.
        if (QFile::exists(path))
            continue;
        // A failed copy stops the loop, and the layouts copied before it stay.
        if (!QFile::copy(QStringLiteral(":/reports/") + name, path))
            throw layoutError(
                QStringLiteral("The report file %1 cannot be written.").arg(QDir::toNativeSeparators(path)));
        // Resource files come read-only; the operator may edit the copy.
        QFile::setPermissions(path, OwnerOnly::filePermissions());
    }
}

} // namespace ReportLayouts
