#pragma once

#include "Database.h"
#include "Variables.h"
#include "WindowDriver.h"
#include "frmEmpMst.h"

#include <QComboBox>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

// An employee editor on a test site, with two departments and one door authority.
class EmployeeTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        Database::exec("INSERT INTO CatMast (CategoryCode,CategoryName) VALUES ('S1','Sales')");
        Database::exec("INSERT INTO CatMast (CategoryCode,CategoryName) VALUES ('A-1','Audit')");
        Database::exec("INSERT INTO AccessAuthority (AuthorityName) VALUES ('Door1')");
    }

    frmEmpMst* openEditor(const QString& family = QString()) {
        gModelFamily = family;
        return site().open<frmEmpMst>("frmEmpMst");
    }

    // Add with every required field valid; the test changes what it checks, then saves.
    void startAdd(frmEmpMst* w, const QString& card = "00000001", const QString& name = "Ann") {
        click(w, "CmdAdd");
        w->txtCardNo->setText(card);
        w->txtUserName->setText(name);
        w->txtTZ1->setEditText("1");
    }

    int employees() { return Database::scalar("SELECT COUNT(*) FROM EmpMast").toInt(); }
    QVariant column(const QString& card, const QString& name) {
        return Database::scalar("SELECT " + name + " FROM EmpMast WHERE CardNo=?", {card});
    }
};

// Writes a workbook with the project's generator: rows as JSON (see scripts/make_empmast_xls.py).
inline QString makeWorkbook(const QTemporaryDir& dir, const QString& name, const QJsonArray& rows,
                            const QString& sheet = "empmast") {
    const QString json = dir.filePath(name + ".json");
    QFile f(json);
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(rows).toJson());
    f.close();
    const QString out = dir.filePath(name);
    QProcess p;
    p.start("/usr/bin/python3", {PORTAVO_WORKBOOK_SCRIPT, out, "--json", json, "--sheet", sheet});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return out;
}
