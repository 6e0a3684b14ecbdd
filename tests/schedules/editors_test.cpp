/*
 * Runs the three zone editor windows against the database. Each case picks zone 3 through the
 * combo box, edits two boxes, saves, and reads the table back with storedRows to check the zone,
 * the serial, the day label and the edited values. A second pick of the same zone must load the
 * stored rows, and a second save must change them in place instead of adding rows. A zone typed as
 * text that is no number must be refused with one message box and no new rows. The cases differ
 * only in window, table, zone column, list length and day labels.
 */
#include "Database.h"
#include "PeriodRows.h"
#include "TestSite.h"
#include "ZoneEditorWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// One stored period row as read back, with the four time fields kept as text so the test sees
// exactly what was written, quotes included.
struct StoredRow {
    int zone, serial;
    QString days, sh, sm, eh, em;
};

// Ordering by RowId makes index i the i-th inserted row. The zone column is a parameter because
// the TimeZoneV95 table keeps its zone in a column named TimeZone.
QList<StoredRow> storedRows(const QString& table, const QString& zoneColumn) {
    QList<StoredRow> rows;
    Database::Query q = Database::exec(
        QStringLiteral("select %1,SerialNo,Days,StartHour,StartMin,EndHour,EndMin from %2 order by RowId")
            .arg(zoneColumn, table));
    while (q.next())
        rows.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString(),
                     q.value(4).toString(), q.value(5).toString(), q.value(6).toString()});
    return rows;
}

// Selecting by text and then running the click handler loads that zone's rows into the editor; a
// later pick of the same zone shows what was stored.
void pick(ZoneEditorWindow* w, const QString& zone) {
    w->CbotimeZone->setCurrentIndex(w->CbotimeZone->findText(zone));
    w->CbotimeZone_Click();
}

// The combo must list zones "1" to listSize, and labels gives the Days text of each stored row in
// order, so its size is also the row count.
struct EditorCase {
    const char* window;
    const char* table;
    const char* zoneColumn;
    int listSize;
    QStringList labels;
};

} // namespace

class ZoneEditorTest : public EngineTest {};

TEST_P(ZoneEditorTest, PickSaveAndSaveAgain) {
    const EditorCase cases[] = {
        {"FrmTimeZoneV72",
         "TimeZoneV72",
         "TimeZoneV72",
         50,
         {"Sun", "Mon", "Tue", "Wen", "Thr", "Fri", "Sat", "HL"}},
        {"FrmTimeZoneV95", "TimeZoneV95", "TimeZone", 8, {"T1", "T2", "T3", "T4", "T5"}},
        {"FrmTimeZone", "TimeZone", "TimeZone", 50, {"Sun", "Mon", "Tue", "Wen", "Thr", "Fri", "Sat"}},
    };
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.window);
        auto* w = site().open<ZoneEditorWindow>(c.window);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->CbotimeZone->count(), c.listSize);
        EXPECT_EQ(w->CbotimeZone->itemText(0), "1");
        // For the V95 case the last item is "8"; for the other two it is "50".
        EXPECT_EQ(w->CbotimeZone->itemText(c.listSize - 1), QString::number(c.listSize));
        EXPECT_FALSE(w->cmdSave->isEnabled());
        // Typed text confirmed with Enter does not become an item of the list.
        w->CbotimeZone->setEditText("77");
        emit w->CbotimeZone->lineEdit()->returnPressed();
        EXPECT_EQ(w->CbotimeZone->count(), c.listSize);
        EXPECT_FALSE(w->cmdSave->isEnabled());
        const int n = int(c.labels.size());
        ASSERT_EQ(w->rows->count(), n);

        pick(w, "3");
        EXPECT_FALSE(w->stored());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(w->rows->rows()[i], (PeriodRow{"00", "00", "00", "00"}));
        ASSERT_TRUE(w->cmdSave->isEnabled());
        // The suffix _1 names the second row, which is why rows[1] and txtStartHour[1] are checked
        // afterwards.
        w->findChild<QLineEdit*>("txtStartHour_1")->setText("7");
        // A quote in a box must be stored exactly as typed.
        w->findChild<QLineEdit*>("txtEndMinute_1")->setText("O'");
        w->cmdSave_Click();
        EXPECT_FALSE(w->cmdSave->isEnabled());

        QList<StoredRow> rows = storedRows(c.table, c.zoneColumn);
        ASSERT_EQ(rows.size(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(rows[i].zone, 3);
            EXPECT_EQ(rows[i].serial, i + 1);
            EXPECT_EQ(rows[i].days, c.labels[i]);
        }
        EXPECT_EQ(rows[1].sh, "7");
        EXPECT_EQ(rows[1].em, "O'");

        // A second pick finds the zone; saving changes it in place.
        w->rows->txtStartHour[0]->setText("9"); // an edit after a save does not enable Save
        EXPECT_FALSE(w->cmdSave->isEnabled());
        pick(w, "3");
        EXPECT_TRUE(w->stored());
        EXPECT_EQ(w->rows->txtStartHour[1]->text(), "7");
        // Row 0 shows "00", not the "9" typed after the first save, because the pick reloads the
        // stored rows.
        EXPECT_EQ(w->rows->txtStartHour[0]->text(), "00");
        w->rows->txtEndHour[n - 1]->setText("18");
        w->cmdSave_Click();
        rows = storedRows(c.table, c.zoneColumn);
        ASSERT_EQ(rows.size(), n);
        EXPECT_EQ(rows[n - 1].eh, "18");

        // A zone typed instead of picked that is no number is refused.
        pick(w, "2");
        w->CbotimeZone->setEditText("x");
        site().messages.clear();
        w->cmdSave_Click();
        EXPECT_EQ(site().messages.boxes.size(), 1);
        // The refused save leaves the row count at n.
        EXPECT_EQ(storedRows(c.table, c.zoneColumn).size(), n);
    }
}

PORTAVO_ON_BOTH_ENGINES(ZoneEditorTest);
