/*
 * Runs Pelloria's enrolment window against the virtual reader. The fixture points PELLORIA_HOME at
 * a temporary folder and creates the window with the library backend. It lets the reader reach
 * that backend on each poll. enrol fills in an ID, picks the second finger entry, presses the
 * enrol button and returns the status label. stored reads back the personnel rows.
 */
#include "Form3.h"
#include "Fpreader.h"
#include "LibfprintReader.h"
#include "PersonnelDb.h"
#include "VirtualFingerReader.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Pelloria;

// Pelloria's enrolment window with the workstation's reader, here the library's virtual image reader.
namespace {

class PelloriaLibfprintEnrolment : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(reader.isValid());
        qputenv("PELLORIA_HOME", home.path().toUtf8());
        w = std::make_unique<Form3>(); // no reader.ini: the library's reader is the default
        ASSERT_NE(dynamic_cast<LibfprintReader*>(w->Fpreader1().backend()), nullptr);
        w->setFingerWait(15000);
        // The backend is looked up again on each poll, so a null or changed backend is seen.
        reader.watch([this] { return dynamic_cast<LibfprintReader*>(w->Fpreader1().backend()); });
    }
    void TearDown() override {
        w.reset();
        PersonnelDb::close();
        qunsetenv("PELLORIA_HOME");
    }
    QString enrol(const char* id) {
        w->Text1->setText(id);
        // Index 1 is the entry the stored row below reports as finger number 1.
        w->Combo1->setCurrentIndex(1);
        w->Button8_Click();
        return w->Label13->text();
    }
    static QList<EnrollRow> stored() {
        QList<EnrollRow> rows;
        QString error;
        EXPECT_TRUE(PersonnelDb::rows(rows, &error)) << error.toStdString();
        return rows;
    }

    QTemporaryDir home;
    VirtualFingerReader reader;
    std::unique_ptr<Form3> w;
};

TEST_F(PelloriaLibfprintEnrolment, StoresThePrintRefusesItTwiceAndStoresNothingOnADeviceError) {
    reader.queueFinger(11, 5);
    EXPECT_EQ(enrol("7"), "Kayıt Ok!");
    QList<EnrollRow> rows = stored();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].enrollNumber, 7);
    EXPECT_EQ(rows[0].fingerNumber, 1);
    EXPECT_TRUE(Fpreader::isReaderPrint(rows[0].fpData));

    // Seed 11 again yields the same image, so the same print is refused for another ID.
    reader.queueFinger(11, 1);
    EXPECT_EQ(enrol("8"), "FP DOUBLE");
    EXPECT_EQ(stored().size(), 1);

    reader.queueFinger(23, 2);
    // The error follows two presses, so it comes in mid-enrolment.
    reader.queueDeviceError();
    const QString message = enrol("9");
    EXPECT_TRUE(message.contains(": ")) << "the device's reason follows: " << message.toStdString();
    EXPECT_EQ(stored().size(), 1);

    // With a short wait and nothing newly queued, no finger arrives in time.
    w->setFingerWait(400);
    EXPECT_EQ(enrol("9"), "Zaman Aşımı!");
    EXPECT_EQ(stored().size(), 1);
}

} // namespace
