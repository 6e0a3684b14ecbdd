#include "EnrollDataTable.h"
#include "Form1.h"
#include "LibfprintReader.h"
#include "PackedTemplate.h"
#include "TestSite.h"
#include "VirtualFingerReader.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// "FP Reader" with the workstation's reader, here the fingerprint library's virtual image reader.
namespace {

class LibfprintEnrolment : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(reader.isValid());
        Form1::setFingerWaitLimit(15000);
        w = site.open<Form1>("Form1");
        ASSERT_NE(w, nullptr);
        w->Fpreader1.setBackend(std::make_unique<LibfprintReader>());
        reader.watch([this] { return dynamic_cast<LibfprintReader*>(w->Fpreader1.backend()); });
    }
    void TearDown() override { Form1::setFingerWaitLimit(30000); }

    QString enrol(const char* id) {
        w->txtID->setText(id);
        w->txtFPNUM->setText("2");
        w->cmdEnrollFP_Click();
        return w->lblMessage->text();
    }

    VirtualFingerReader reader; // before the window: the library looks for its reader when first opened
    TestSite site;
    Form1* w = nullptr;
};

TEST_F(LibfprintEnrolment, StoresTheLibrarysPrintAndRefusesTheSameFingerTwice) {
    // A terminal's template stored before is no print of this reader and is passed over.
    QList<qint32> words(PackedTemplate::kWordsReader, 7);
    EnrollDataTable::append(
        {1, 0, 0, QVariant(), PackedTemplate::pack(words, PackedTemplate::kWordsReader), 1});

    reader.queueFinger(11, 5); // nothing of this kind stored: the three presses share the five stages
    EXPECT_EQ(enrol("7"), "enroll ok!!");
    QList<EnrollRow> rows = EnrollDataTable::all(true);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].enrollNumber, 7);
    EXPECT_EQ(rows[1].fingerNumber, 2);
    EXPECT_TRUE(Fpreader::isReaderPrint(rows[1].fpData));
    EXPECT_FALSE(w->Image1->pixmap().isNull()) << "the press's image is shown";

    reader.queueFinger(11, 1); // the first press is identified against the stored print
    EXPECT_EQ(enrol("8"), "FP DOUBLE");
    EXPECT_EQ(EnrollDataTable::all(false).size(), 2);
    EXPECT_EQ(reader.pending(), 0);

    reader.queueFinger(23, 6); // another finger: one identification, then the five stages
    EXPECT_EQ(enrol("9"), "enroll ok!!");
    rows = EnrollDataTable::all(true);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].enrollNumber, 9);
    EXPECT_TRUE(Fpreader::isReaderPrint(rows[2].fpData));
    EXPECT_NE(rows[2].fpData, rows[1].fpData);
}

TEST_F(LibfprintEnrolment, AFingerThatNeverComesEndsWithTheWaitMessage) {
    Form1::setFingerWaitLimit(400);
    EXPECT_EQ(enrol("7"), "No finger on the reader");
    EXPECT_TRUE(EnrollDataTable::all(false).isEmpty());
    EXPECT_TRUE(w->cmdEnrollFP->isEnabled());
}

TEST_F(LibfprintEnrolment, ADeviceErrorMidEnrolmentStoresNothingAndSaysWhy) {
    reader.queueFinger(11, 2);
    reader.queueDeviceError();
    const QString message = enrol("7");
    EXPECT_TRUE(message.startsWith("get image fail: ")) << message.toStdString();
    EXPECT_GT(message.size(), QString("get image fail: ").size());
    EXPECT_TRUE(EnrollDataTable::all(false).isEmpty());
}

TEST(LibfprintReaderAbsent, NoReaderAttachedIsNoDevice) {
    qunsetenv("FP_VIRTUAL_IMAGE");
    TestSite site;
    auto* w = site.open<Form1>("Form1");
    ASSERT_NE(w, nullptr);
    // The default backend where the program is built with the library.
    ASSERT_NE(dynamic_cast<LibfprintReader*>(w->Fpreader1.backend()), nullptr);
    w->txtID->setText("7");
    w->cmdEnrollFP_Click();
    EXPECT_EQ(w->lblMessage->text(), "No Device");
}

} // namespace
