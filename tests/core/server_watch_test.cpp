#include "AppError.h"
#include "CuttingRelay.h"
#include "Database.h"
#include "ServerWatch.h"
#include "TestSite.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class ServerWatchTest : public EngineTest {};

// A server address that takes the TCP connect and never answers: the kernel completes the handshake of a
// listening socket that nobody reads.
class DeadAddress {
public:
    DeadAddress(const char* address, int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, address, &at.sin_addr);
        m_listening =
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(m_fd, 128) == 0;
    }
    ~DeadAddress() { ::close(m_fd); }
    DeadAddress(const DeadAddress&) = delete;
    DeadAddress& operator=(const DeadAddress&) = delete;
    bool listening() const { return m_listening; }

private:
    int m_fd = -1;
    bool m_listening = false;
};

} // namespace

// The program's host list names first an address that takes the connect and never answers, then the
// server. The question about a quiet statement goes where the statement waits, so long work there is not
// cut; after a real loss, and after its session was ended, the program gets back in.
TEST_P(ServerWatchTest, AHostListWhoseFirstAddressNeverAnswersDoesNotShutTheProgramOut) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite file has no server";
    CuttingRelay& relay = RelayProgramConnection(QStringLiteral("127.0.0.2,127.0.0.1"));
    const DeadAddress dead("127.0.0.2", relay.port());
    ASSERT_TRUE(dead.listening());

    const qint64 session = Database::scalar("SELECT pg_backend_pid()").toLongLong();
    try {
        Database::exec("SELECT pg_sleep(8)");
    } catch (const AppError& e) {
        ADD_FAILURE() << "long work cut: " << e.description.toStdString();
    }
    EXPECT_TRUE(StatementRunsWithin(15000)) << "shut out";
    EXPECT_EQ(Database::scalar("SELECT pg_backend_pid()").toLongLong(), session) << "opened again";

    relay.silenceAfterSending("lost for a while", 20000);
    EXPECT_THROW(Database::scalar("SELECT COUNT(*) FROM Machines WHERE DoorDesc <> ?", {"lost for a while"}),
                 AppError);
    relay.heal();
    EXPECT_TRUE(StatementRunsWithin(30000)) << "shut out after a loss";

    // The server asked after a loss answers in time for the statement that opens the connection again.
    site().endProgramSession();
    try {
        EXPECT_EQ(Database::scalar("SELECT 1").toInt(), 1);
    } catch (const AppError& e) {
        ADD_FAILURE() << "shut out at the first try: " << e.description.toStdString();
    }
}

PORTAVO_ON_BOTH_ENGINES(ServerWatchTest);
