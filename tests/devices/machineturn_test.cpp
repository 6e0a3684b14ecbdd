#include "Database.h"
#include "MachineTurn.h"
#include "TestSite.h"

#include <QSqlDatabase>

// A machine is known in turns by its number's value, or by its text with letter case ignored: a terminal
// registered twice ("2" and "02") is still worked by one at a time, by the windows of one program and
// by the workstations of a shared database.
class MachineTurnTest : public EngineTest {};

TEST_P(MachineTurnTest, OneTerminalUnderTwoTextsTakesTurns) {
    using Kind = MachineTurn::Kind;
    const struct {
        const char* held;
        Kind heldKind;
        const char* asked;
        Kind askedKind;
        bool granted;
    } cases[] = {
        {"2", Kind::Alone, "02", Kind::Shared, false}, {"02", Kind::Shared, " 2 ", Kind::Alone, false},
        {"2", Kind::Alone, "2.0", Kind::Alone, false}, {"Ab1", Kind::Alone, "aB1", Kind::Shared, false},
        {"2", Kind::Shared, "02", Kind::Shared, true}, {"2", Kind::Alone, "3", Kind::Shared, true},
        {"2", Kind::Alone, "12", Kind::Alone, true},   {"Ab1", Kind::Alone, "Ab2", Kind::Alone, true},
    };
    const bool postgres = GetParam() == TestEngine::PostgreSQL;
    QSqlDatabase other = postgres ? TestSite::otherWorkstation("other_workstation") : QSqlDatabase();
    // The holder is another window of this program, then (on PostgreSQL) another workstation.
    const QList<QSqlDatabase> holders = postgres ? QList<QSqlDatabase>{Database::connection(), other}
                                                 : QList<QSqlDatabase>{Database::connection()};
    for (const QSqlDatabase& holder : holders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.held) + " / " + c.asked + " held on " +
                         holder.connectionName().toStdString());
            MachineTurn held(c.held, c.heldKind, holder);
            ASSERT_TRUE(held);
            MachineTurn asked(c.asked, c.askedKind);
            EXPECT_EQ(bool(asked), c.granted);
        }
    }
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other_workstation");
}

PORTAVO_ON_BOTH_ENGINES(MachineTurnTest);
