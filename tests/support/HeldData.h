#pragma once

#include "TestSite.h"

#include <QString>
#include <future>
#include <thread>

// Another workstation or program that holds data of the site's database, in a transaction of its own on a
// thread of its own, until it is destroyed or `holdMs` have passed: on PostgreSQL `table`, locked against
// every read and write; on SQLite the write lock (SQLite locks no table alone, and its readers never wait).
//
//   HeldData held(GetParam(), "data");
//   ASSERT_TRUE(held.failure().isEmpty()) << held.failure().toStdString();
class HeldData {
public:
    HeldData(TestEngine engine, const QString& table, int holdMs = 60000);
    ~HeldData();
    HeldData(const HeldData&) = delete;
    HeldData& operator=(const HeldData&) = delete;

    // Why the data could not be taken; empty once it is held.
    QString failure() const { return m_failure; }

private:
    std::promise<void> m_release;
    std::thread m_thread;
    QString m_failure;
};
