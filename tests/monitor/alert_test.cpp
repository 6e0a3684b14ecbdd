/*
 * Drives the alert window end to end against a real database and, for sending, a local SMTP
 * server. That server runs the embedded Python script under aiosmtpd with a self-signed
 * certificate. The helpers insert employees and offices, then the tests open the window and press
 * its buttons. They check the listed cards, the selection count, the port chosen per server, how
 * an unreadable or missing password is handled and what each send does. The server writes every
 * mail it takes to a numbered file, which the tests read back.
 */
#include "AlertMail.h"
#include "Database.h"
#include "MailPassword.h"
#include "MonitorSupport.h"
#include "ProgramSettings.h"
#include "TestSite.h"
#include "WindowRegistry.h"
#include "frmMainMenu.h"
#include "frmalert.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

// An SMTP server on loopback that requires STARTTLS and a login, and saves each mail it takes.
const char* const kServer = R"PY(
import sys, ssl, time, pathlib
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword
port, cert, key, out = int(sys.argv[1]), sys.argv[2], sys.argv[3], pathlib.Path(sys.argv[4])
ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(cert, key)
def auth(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login == b"alerts@site.test" and data.password == b"S3cret pw"
    return AuthResult(success=ok)
class Handler:
    n = 0
    async def handle_RCPT(self, server, session, envelope, address, options):
        if not address:
            return "550 no recipient"
        envelope.rcpt_tos.append(address)
        return "250 OK"
    async def handle_DATA(self, server, session, envelope):
        Handler.n += 1
        (out / ("%d.eml" % Handler.n)).write_bytes(("RCPT:" + ",".join(envelope.rcpt_tos) + "\n").encode() + envelope.original_content)
        return "250 OK"
c = Controller(Handler(), hostname="127.0.0.1", port=port, tls_context=ctx, require_starttls=True,
               authenticator=auth, auth_required=True)
c.start()
(out / "ready").write_text("1")
while True:
    time.sleep(1)
)PY";

// Listening on port 0 lets the system pick an unused loopback port. The listener closes when s
// leaves scope, so the Python server can bind the number returned.
int freeTcpPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Call start before using port or caFile, since only a successful start sets them. The destructor
// must kill the process because the script's final loop never returns.
class SmtpServer {
public:
    bool start(QString* why) {
        if (QProcess::execute("/usr/bin/python3", {"-c", "import aiosmtpd"}) != 0) {
            *why = "python3-aiosmtpd is not installed";
            return false;
        }
        const QString cert = m_dir.filePath("cert.pem"), key = m_dir.filePath("key.pem");
        if (QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                          "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                          "-keyout", key, "-out", cert}) != 0) {
            *why = "openssl cannot make a certificate";
            return false;
        }
        QFile script(m_dir.filePath("server.py"));
        script.open(QIODevice::WriteOnly);
        script.write(kServer);
        script.close();
        QDir(m_dir.path()).mkdir("out");
        port = freeTcpPort();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The arguments follow the script's sys.argv order: port, certificate, key, then the
        // output folder.
        m_process.start("/usr/bin/python3",
                        {script.fileName(), QString::number(port), cert, key, m_dir.filePath("out")});
        // The certificate is self-signed, so it is its own authority. Tests pass it to
        // AlertMail::setCaFile to make the server trusted.
        caFile = cert;
        // The script writes out/ready only after Controller.start, so the file's presence means
        // the port is accepting. waitFor keeps processing events while it polls.
        if (!waitFor([&] { return QFile::exists(m_dir.filePath("out/ready")); }, 15000)) {
            *why = "the SMTP test server did not start";
            return false;
        }
        return true;
    }
    ~SmtpServer() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    QStringList mails() const {
        QStringList list;
        // The handler numbers files 1, 2, 3 in order of receipt. The loop stops at the first
        // missing number, so the list keeps that order.
        for (int n = 1; QFile::exists(QDir(m_dir.filePath("out")).filePath(QString("%1.eml").arg(n))); ++n) {
            QFile f(QDir(m_dir.filePath("out")).filePath(QString("%1.eml").arg(n)));
            f.open(QIODevice::ReadOnly);
            list << QString::fromUtf8(f.readAll());
        }
        return list;
    }
    int port = 0;
    QString caFile;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

// A null email is stored as a typed null QVariant, so the column gets SQL NULL instead of an empty
// string. Validfrom is always 2024-01-01, which the mail body test relies on.
void addEmployee(const QString& card, const QString& name, const QDate& validTo, const QString& status,
                 const QString& email) {
    Database::exec(
        "INSERT INTO EmpMast (CardNo, EmpName, ContactNo, Validfrom, ValidTo, GroupNo, Status, Email) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {card, name, "555", QDate(2024, 1, 1), validTo, 1, status,
         email.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(email)});
}

} // namespace

// The fixture is parameterised. The macro on the last line instantiates every TEST_P below.
class AlertWindowTest : public EngineTest {};

// The edge dates are checked here: today and today+7 are listed, while today+8 and yesterday are
// not. The card ending today is drawn red and bold; the one ending in seven days is not bold.
TEST_P(AlertWindowTest, ListsCardsEndingWithinSevenDays) {
    const QDate today = QDate::currentDate();
    addEmployee("00000003", "Seven", today.addDays(7), "A", "s@x.test");
    addEmployee("00000001", "Today", today, "B", "t@x.test");
    addEmployee("00000002", "Late", today.addDays(8), "A", "l@x.test");
    addEmployee("00000004", "Gone", today.addDays(-1), "A", "g@x.test");
    // The office list trims the trailing space in the combo text ("C-01 - Acme"), but the From box
    // keeps the stored address untrimmed.
    Database::exec("INSERT INTO COMPMST (CompanyId, Company, Email, Pwd) VALUES (?, ?, ?, ?)",
                   {"C-01", "Acme ", "alerts@site.test ", MailPassword::seal("pw")});
    Database::exec("INSERT INTO COMPMST (CompanyId, Company) VALUES (?, ?)", {"C02", "Other "});
    // The servers offered are the site's own.
    ProgramSettings settings = ProgramSettings::load();
    settings.mailServers = {"mail.site.test", "secure.site.test", "relay.site.test"};
    settings.save();

    // Label3 on the main menu opens the alert window, which is then looked up by name in
    // WindowRegistry.
    QTest::mouseClick(site().mainWindow()->Label3, Qt::LeftButton);
    auto* w = qobject_cast<frmalert*>(WindowRegistry::find("frmalert"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Alert Info");
    EXPECT_TRUE(site().messages.boxes.isEmpty()) << site().messages.lastText().toStdString();
    ASSERT_EQ(w->lvempenrolldel->topLevelItemCount(), 2);
    QTreeWidgetItem* first = w->lvempenrolldel->topLevelItem(0);
    EXPECT_EQ(first->text(0), "1");
    EXPECT_EQ(first->text(1), "00000001");
    EXPECT_EQ(first->text(5), today.toString("dd/MM/yyyy"));
    EXPECT_EQ(first->foreground(0).color(), QColor(255, 0, 0));
    EXPECT_TRUE(first->font(0).bold());
    QTreeWidgetItem* second = w->lvempenrolldel->topLevelItem(1);
    EXPECT_EQ(second->text(1), "00000003");
    EXPECT_FALSE(second->font(0).bold());

    // The office whose id holds "-" is found; its password is never shown.
    ASSERT_EQ(w->cboCategory->count(), 2);
    EXPECT_EQ(w->cboCategory->itemText(0), "C-01 - Acme");
    EXPECT_EQ(w->txtFrom->text(), "alerts@site.test ");
    // The box holds something non-empty, yet it must not be the plain password that was sealed.
    EXPECT_NE(w->txtPass->text(), "pw");
    EXPECT_FALSE(w->txtPass->text().isEmpty());

    // After Select All the label reads "0/2" and after Unselect All "0/0". In the send test it
    // ends at "3/3", so the left number counts rows sent and the right one the rows ticked.
    QTest::mouseClick(w->cmdselect, Qt::LeftButton);
    EXPECT_EQ(w->cmdselect->text(), "Unselect All");
    EXPECT_EQ(w->lblcount->text(), "0/2");
    EXPECT_EQ(first->checkState(0), Qt::Checked);
    QTest::mouseClick(w->cmdselect, Qt::LeftButton);
    EXPECT_EQ(w->lblcount->text(), "0/0");
    EXPECT_EQ(second->checkState(0), Qt::Unchecked);

    ASSERT_EQ(w->txtServer->count(), 3);
    EXPECT_EQ(w->txtServer->currentText(), "mail.site.test");
    EXPECT_EQ(w->txtServer->itemText(2), "relay.site.test");
    // The port follows the chosen server's index: index 1 gives 465 and index 2 gives 25.
    w->txtServer_Click(1);
    EXPECT_EQ(w->txtport->text(), "465");
    w->txtServer_Click(2);
    EXPECT_EQ(w->txtport->text(), "25");

    // An office without a password is refused before anything is sent, and the status box is emptied.
    w->txtResult->setPlainText("old");
    // Choosing the office with no email empties From. The send is refused with a message, and the
    // old text in the status box is cleared.
    w->cboCategory->setCurrentIndex(1);
    w->cboCategory_Click();
    EXPECT_TRUE(w->txtFrom->text().isEmpty());
    QTest::mouseClick(w->CmdSendMail, Qt::LeftButton);
    EXPECT_EQ(site().messages.lastText(), "Email From Can't be Blank!");
    EXPECT_TRUE(w->txtResult->toPlainText().isEmpty());
}

// A password sealed under another key (another workstation's, or a lost one) is reported and asked for;
// the typed one serves the mails.
TEST_P(AlertWindowTest, UnreadablePasswordIsReportedAndAskedFor) {
    addEmployee("00000001", "Ann", QDate::currentDate(), "A", "a@x.test");
    Database::exec("INSERT INTO COMPMST (CompanyId, Company, Email, Pwd) VALUES (?, ?, ?, ?)",
                   {"C1", "Acme ", "alerts@site.test", MailPassword::seal("pw")});
    // The password was sealed under the old key before the key file is replaced, and the window
    // opens only afterwards. It therefore meets a password it cannot read and should show exactly
    // one message.
    QFile::remove(MailPassword::keyFile());
    MailPassword::createKey();
    auto* w = site().open<frmalert>("frmalert");
    ASSERT_TRUE(w);
    ASSERT_EQ(site().messages.boxes.size(), 1);
    EXPECT_TRUE(site().messages.lastText().contains("cannot be read with the key"));
    EXPECT_TRUE(site().messages.lastText().endsWith("Type the mail password in the Password box."));
    EXPECT_FALSE(w->txtPass->isReadOnly());
    EXPECT_TRUE(w->txtPass->text().isEmpty());
    QTest::mouseClick(w->CmdSendMail, Qt::LeftButton);
    EXPECT_EQ(site().messages.lastText(), "Password Can't be Blank!");
    QTest::keyClicks(w->txtPass, "pw");
    QTest::mouseClick(w->CmdSendMail, Qt::LeftButton); // nothing ticked: nothing goes out
    EXPECT_EQ(site().messages.lastText(), "Message Send!!!");
}

// The test skips rather than fails when python3-aiosmtpd or openssl is missing. The middle
// employee has no email, so his row gets an ERROR line and counts as the single failure. The
// subject box is left holding the last card's subject.
TEST_P(AlertWindowTest, SendsOneMailPerTickedEmployeeOverStartTls) {
    SmtpServer smtp;
    QString why;
    if (!smtp.start(&why))
        GTEST_SKIP() << why.toStdString();
    // The CA must be set before sending so that the STARTTLS handshake accepts the self-signed
    // certificate.
    AlertMail::setCaFile(smtp.caFile);

    const QDate today = QDate::currentDate();
    addEmployee("00001234", "Ann O'Neil", today.addDays(1), "A", "ann@site.test");
    addEmployee("00001235", "No Mail", today.addDays(2), "A", QString());
    addEmployee("00001236", "Bob", today.addDays(3), "A", "bob@site.test");
    Database::exec("INSERT INTO COMPMST (CompanyId, Company, Phone, Address, Website, Email, Pwd) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {"C01", "Acme ", "123 ", "Main St ", "acme.test ", "alerts@site.test",
                    MailPassword::seal("S3cret pw")});
    auto* w = site().open<frmalert>("frmalert");
    ASSERT_TRUE(w);
    w->txtServer->setEditText("127.0.0.1");
    w->txtport->setText(QString::number(smtp.port));
    QTest::mouseClick(w->cmdselect, Qt::LeftButton);
    QTest::mouseClick(w->CmdSendMail, Qt::LeftButton);

    EXPECT_EQ(site().messages.lastText(), "Mails sent: 2, failed: 1");
    const QStringList lines = w->txtResult->toPlainText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << w->txtResult->toPlainText().toStdString();
    EXPECT_EQ(lines[0].trimmed(), "00001234   SUCESS");
    EXPECT_TRUE(lines[1].startsWith("00001235   ERROR"));
    EXPECT_EQ(lines[2].trimmed(), "00001236   SUCESS");
    EXPECT_EQ(w->lblcount->text(), "3/3");
    EXPECT_EQ(w->txtSubject->text(), "00001236_Access Alert");
    EXPECT_TRUE(w->CmdSendMail->isEnabled());

    // Only two mails reached the server, because the employee without an address never got as far
    // as a recipient.
    const QStringList mails = smtp.mails();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_TRUE(mails[0].startsWith("RCPT:ann@site.test"));
    EXPECT_TRUE(mails[0].contains("Subject: 00001234_Access Alert"));
    EXPECT_TRUE(mails[0].contains("Hi Ann O'Neil,<br>"));
    EXPECT_TRUE(mails[0].contains("Valid From - \t01/01/2024 To " + today.addDays(1).toString("dd/MM/yyyy")));
    EXPECT_TRUE(mails[0].contains("Content-Type: text/html"));

    // "Message Send!!!" only when every mail went.
    w->lvempenrolldel->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    QTest::mouseClick(w->CmdSendMail, Qt::LeftButton);
    EXPECT_EQ(site().messages.lastText(), "Message Send!!!");
    EXPECT_EQ(smtp.mails().size(), 4);

    // A wrong password and an untrusted certificate are errors, not successes.
    AlertMail::Message m{"alerts@site.test", "wrong", "127.0.0.1", QString::number(smtp.port),
                         "x@site.test",      "s",     "b"};
    // The script's authenticator accepts only the one login and password pair, so "wrong" fails.
    EXPECT_FALSE(AlertMail::Send(m).sent);
    AlertMail::setCaFile(QString());
    m.password = "S3cret pw";
    // Clearing the CA file leaves the self-signed certificate untrusted. Even the right password
    // fails then, with error text.
    const AlertMail::Outcome untrusted = AlertMail::Send(m);
    EXPECT_FALSE(untrusted.sent);
    EXPECT_FALSE(untrusted.error.isEmpty());
}

// Instantiates AlertWindowTest with the fixture's parameters.
PORTAVO_ON_BOTH_ENGINES(AlertWindowTest);
