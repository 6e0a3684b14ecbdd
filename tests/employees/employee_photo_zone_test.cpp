#include "CuttingRelay.h"
#include "EmployeeFixture.h"
#include "EmployeePhoto.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>

namespace {

// A JPEG of at least `minBytes` bytes (noise keeps it from compressing away), padded after its end marker.
QByteArray jpegBytes(int minBytes) {
    QImage image(120, 160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 100);
    if (bytes.size() < minBytes)
        bytes.append(QByteArray(minBytes - bytes.size(), '\0'));
    return bytes;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
}

} // namespace

class EmployeePhotoTest : public EmployeeTest {};

TEST_P(EmployeePhotoTest, StoredAsTheFileBytesAndShownAgain) {
    QTemporaryDir dir;
    const QByteArray photo = jpegBytes(25000);
    ASSERT_GE(photo.size(), 25000);
    const QString path = writeFile(dir, "ann.jpg", photo);
    const QString empty = writeFile(dir, "empty.jpg", {});
    frmEmpMst* w = openEditor();
    ScriptedMessages& m = site().messages;

    // Cancelling at the first use chooses nothing.
    startAdd(w);
    w->Cmdbrowse_Click();
    EXPECT_TRUE(w->txtImgPath->text().isEmpty());
    m.fileNames.enqueue(path);
    w->Cmdbrowse_Click();
    EXPECT_EQ(w->txtImgPath->text(), path);
    EXPECT_FALSE(w->picphoto->pixmap().isNull());
    click(w, "cmdSave");
    EXPECT_EQ(m.lastText(), "Record Save Successfully");
    EXPECT_EQ(column("00000001", "Image").toByteArray(), photo);
    EXPECT_EQ(column("00000001", "ImageSize").toInt(), photo.size());
    EXPECT_TRUE(w->picphoto->pixmap().isNull());

    // A later cancel chooses nothing either, not the photo chosen for the employee before.
    startAdd(w, "00000003", "Cy");
    w->Cmdbrowse_Click();
    EXPECT_TRUE(w->txtImgPath->text().isEmpty());
    EXPECT_TRUE(w->picphoto->pixmap().isNull());
    click(w, "CmdClose");

    clickRow(w->fg, 0);
    EXPECT_FALSE(w->picphoto->pixmap().isNull());

    // An empty file stores nothing, silently; a file gone before the save is reported, the save goes on
    // and says the record went without its photo.
    click(w, "CmdModify");
    m.fileNames.enqueue(empty);
    w->Cmdbrowse_Click();
    EXPECT_EQ(w->txtImgPath->text(), empty);
    m.clear();
    click(w, "cmdSave");
    EXPECT_EQ(m.texts(), QStringList{"Record Update Successfully"});
    EXPECT_EQ(column("00000001", "Image").toByteArray(), photo);

    clickRow(w->fg, 0);
    click(w, "CmdModify");
    const QString gone = writeFile(dir, "gone.jpg", jpegBytes(100));
    m.fileNames.enqueue(gone);
    w->Cmdbrowse_Click();
    QFile::remove(gone);
    m.clear();
    click(w, "cmdSave");
    ASSERT_EQ(m.boxes.size(), 2);
    EXPECT_TRUE(m.boxes[0].text.contains("gone.jpg"));
    EXPECT_EQ(m.boxes[0].icon, MsgIcon::None);
    EXPECT_EQ(m.boxes[1].text,
              "The record was updated without the new photo; the photo stored before is kept.");
    EXPECT_EQ(m.boxes[1].icon, MsgIcon::Exclamation);
    EXPECT_EQ(column("00000001", "ImageSize").toInt(), photo.size());

    // A new employee whose photo is gone is saved without it.
    startAdd(w, "00000004", "Dee");
    const QString lost = writeFile(dir, "lost.jpg", jpegBytes(100));
    m.fileNames.enqueue(lost);
    w->Cmdbrowse_Click();
    QFile::remove(lost);
    m.clear();
    click(w, "cmdSave");
    ASSERT_EQ(m.boxes.size(), 2);
    EXPECT_TRUE(m.boxes[0].text.contains("lost.jpg"));
    EXPECT_EQ(m.boxes[1].text, "The record was saved without its photo.");
    EXPECT_EQ(column("00000004", "EmpName").toString(), "Dee");
    EXPECT_TRUE(column("00000004", "Image").isNull());

    // An employee without a photo shows an empty box and no message.
    Database::exec("INSERT INTO EmpMast (CardNo,EmpName) VALUES ('00000002','Bob')");
    w->txtsearch->setText("Bob");
    m.clear();
    clickRow(w->fg, 0);
    EXPECT_TRUE(w->picphoto->pixmap().isNull());
    EXPECT_TRUE(m.boxes.isEmpty());
}

// A photo whose answer was lost on the way back (a cut link, or a large one given up at the request's
// ceiling) may have been stored: the closing box says so, not that the record went without it.
TEST_P(EmployeePhotoTest, APhotoWhoseAnswerWasLostMayHaveBeenStored) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file is not lost";
    QTemporaryDir dir;
    // The photo's bytes go to the server as hex text in its statement: the cut finds it by this mark.
    const QByteArray mark = "the photo whose answer is lost";
    const QString path = writeFile(dir, "ann.jpg", jpegBytes(2000) + mark);
    CuttingRelay& relay = RelayProgramConnection();
    frmEmpMst* w = openEditor();
    ScriptedMessages& m = site().messages;
    const struct {
        const char* what;
        bool add;
        const char* said;
    } cases[] = {
        {"an add", true, "The record was saved; its photo may or may not have been stored."},
        {"a modify", false, "The record was updated; the new photo may or may not have been stored."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.add) {
            startAdd(w);
        } else {
            clickRow(w->fg, 0);
            click(w, "CmdModify");
        }
        m.fileNames.enqueue(path);
        w->Cmdbrowse_Click();
        const int cuts = relay.cuts();
        relay.cutAfterAnswer(mark.toHex());
        m.clear();
        click(w, "cmdSave");
        EXPECT_EQ(relay.cuts(), cuts + 1) << "the photo's answer was not cut";
        ASSERT_EQ(m.boxes.size(), 2) << m.texts().join('|').toStdString();
        EXPECT_TRUE(m.boxes[0].text.contains("may or may not have been stored"))
            << m.boxes[0].text.toStdString();
        EXPECT_EQ(m.boxes[1].text.toStdString(), c.said);
        EXPECT_EQ(m.boxes[1].icon, MsgIcon::Exclamation);
    }
}

TEST_P(EmployeePhotoTest, ReadNeedsTheWholeStoredSize) {
    Database::exec("INSERT INTO EmpMast (CardNo,Image,ImageSize) VALUES ('00000001',?,?)",
                   {QByteArray("abcdef"), 4});
    Database::exec("INSERT INTO EmpMast (CardNo,Image,ImageSize) VALUES ('00000002',?,?)",
                   {QByteArray("ab"), 4});
    Database::exec("INSERT INTO EmpMast (CardNo,Image) VALUES ('00000003',?)", {QByteArray("ab")});
    EXPECT_EQ(EmployeePhoto::read("00000001"), QByteArray("abcd"));
    EXPECT_TRUE(EmployeePhoto::read("00000002").isEmpty());
    EXPECT_TRUE(EmployeePhoto::read("00000003").isEmpty());
    EXPECT_TRUE(EmployeePhoto::read("00000009").isEmpty());
    EXPECT_THROW(EmployeePhoto::save(__FILE__, "00000009"), AppError); // no such employee
}

class TimeZonePreviewTest : public EmployeeTest {
protected:
    // `backwards` saves the days last to first, as an editor may: the preview still lists them by SerialNo.
    void addZone(const QString& table, int zone, int rows, bool backwards = false) {
        static const char* days[] = {"Sunday",   "Monday", "Tuesday",  "Wednesday",
                                     "Thursday", "Friday", "Saturday", "Holiday"};
        for (int n = 0; n < rows; ++n) {
            const int i = backwards ? rows - 1 - n : n;
            Database::exec("INSERT INTO " + table + " (" + table +
                               ",SerialNo,Days,StartHour,StartMin,EndHour,EndMin) VALUES (?,?,?,?,?,?,?)",
                           {zone, i + 1, days[i], QString::number(zone), "0", "17", "30"});
        }
    }
    QStringList column0(QTableWidget* g) {
        QStringList v;
        for (int r = 0; r < g->rowCount(); ++r)
            v << cell(g, r, 0);
        return v;
    }
};

TEST_P(TimeZonePreviewTest, FieldsShowTheirZoneAndKeepItWhenNoneMatches) {
    for (int zone : {1, 3, 5, 8})
        addZone("TimeZone", zone, 7, zone == 3);
    frmEmpMst* w = openEditor("K27-K28-K29-K280");
    EXPECT_TRUE(cell(w->fgt1, 0, 0).isEmpty());
    w->txtTZ1->setEditText("3");
    EXPECT_EQ(column0(w->fgt1), QStringList(7, "3"));
    EXPECT_EQ(cell(w->fgt1, 0, 1), "Sunday");
    EXPECT_EQ(cell(w->fgt1, 6, 1), "Saturday");
    EXPECT_EQ(cell(w->fgt1, 0, 2), "3.0");
    EXPECT_EQ(cell(w->fgt1, 0, 3), "17.30");

    const std::pair<QString, QString> typed[] = {{"1", "1"},   {"12", "1"},   {"", "1"},      {"7.5", "8"},
                                                 {"2.5", "8"}, {"3abc", "3"}, {"999999", "3"}};
    for (const auto& [text, shown] : typed) {
        w->txtTZ1->setEditText(text);
        EXPECT_EQ(cell(w->fgt1, 6, 0), shown) << text.toStdString();
    }
    // Clearing the fields sets the hidden zone 2 to 5, which its visible grid shows.
    click(w, "CmdAdd");
    EXPECT_EQ(cell(w->fgt2, 0, 0), "5");
    EXPECT_EQ(cell(w->fgt3, 0, 0), "5");
}

TEST_P(TimeZonePreviewTest, FaceTerminalReadsTheEightRowTableAndShowsSeven) {
    addZone("TimeZoneV72", 3, 8, true);
    addZone("TimeZone", 3, 7);
    Database::exec("UPDATE TimeZone SET Days='weekday-table'");
    frmEmpMst* w = openEditor("Face Terminal");
    w->txtTZ1->setEditText("3");
    EXPECT_EQ(cell(w->fgt1, 0, 1), "Sunday");
    EXPECT_EQ(cell(w->fgt1, 6, 1), "Saturday");
    EXPECT_EQ(w->fgt1->rowCount(), 7);
}

PORTAVO_ON_BOTH_ENGINES(EmployeePhotoTest);
PORTAVO_ON_BOTH_ENGINES(TimeZonePreviewTest);
