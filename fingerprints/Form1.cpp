/*
 * Enrols one finger from a reader attached to the PC into the enrol table. cmdEnrollFP_Click
 * checks the inputs and asks before replacing a stored finger; enrol then opens the reader, hands
 * it the other stored templates and takes two or three presses. It refuses a finger that matches
 * another stored row, then merges the presses and stores one row. Every failure after opening ends
 * in finishWith, which shows the message, stops capture and closes the reader. While enrolling,
 * m_running blocks a second enrolment, the delete and closing the window, because waitFor keeps
 * processing events.
 */
#include "Form1.h"
#include "AppError.h"
#include "DeviceLink.h"
#include "DeviceNumbers.h"
#include "EnrollDataTable.h"
#include "MessageSeam.h"
#include "Methods.h"
#include "PackedTemplate.h"
#include "ProgramSettings.h"
#include "ReaderBackends.h"
#include "TerminalLink.h"
#include "WindowParts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

using namespace WindowParts;

namespace {

// The template of the last enrolment, kept for the rest of the run like the reader's own buffers.
QList<qint32>& templateBuffer() {
    // One word more than the reader's template size, all zero at first; being static, it outlives
    // every window.
    static QList<qint32> buffer(Fpreader::kTemplateWords + 1, 0);
    return buffer;
}

// Shared by every Form1; setFingerWaitLimit changes it for the whole process.
int g_waitLimitMs = 30000;

// The program's font family at the window's own sizes.
QFont pointSized(QFont font, int points) {
    font.setPointSize(points);
    return font;
}

} // namespace

void Form1::setFingerWaitLimit(int milliseconds) {
    g_waitLimitMs = milliseconds;
}

Form1::Form1(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("FP Reader"));

    Label7 = named(new QLabel(QStringLiteral("Finger Reader"), this), "Label7");
    Label7->setFrameShape(QFrame::Box);
    Label7->setAlignment(Qt::AlignCenter);
    Label7->setFont(pointSized(Label7->font(), 11));
    Image1 = named(new QLabel(this), "Image1");
    // The picture box is 3840 by 4320 twips converted to pixels; its size does not follow the
    // layout.
    Image1->setFixedSize(twipsToPixels(3840), twipsToPixels(4320));
    Image1->setFrameShape(QFrame::Box);
    Image1->setScaledContents(true);
    Label1 = named(new QLabel(QStringLiteral("Enroll Number"), this), "Label1");
    txtID = named(new QLineEdit(QStringLiteral("1"), this), "txtID");
    Label2 = named(new QLabel(QStringLiteral("Finger Number"), this), "Label2");
    txtFPNUM = named(new QLineEdit(QStringLiteral("0"), this), "txtFPNUM");
    Label3 = named(new QLabel(QStringLiteral("Privilige:"), this), "Label3");
    Label3->setVisible(false);
    txtPrivilige = named(new QLineEdit(QStringLiteral("0"), this), "txtPrivilige");
    txtPrivilige->setVisible(false);
    lblMessage = named(new QLabel(QStringLiteral("Message"), this), "lblMessage");
    lblMessage->setFrameShape(QFrame::Box);
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setAutoFillBackground(true);
    lblMessage->setStyleSheet(QStringLiteral("background-color: rgb(255, 224, 192);"));
    lblMessage->setFont(pointSized(lblMessage->font(), 10));
    lblMessage->setWordWrap(true); // the reader's longer messages
    Frame1 = named(new QGroupBox(this), "Frame1");
    cmdEnrollFP = button(this, "cmdEnrollFP", QStringLiteral("Enroll Finger"));
    cmdDeletedatabase = button(this, "cmdDeletedatabase", QStringLiteral("Delete all From DB"));
    Command1 = button(this, "Command1", QStringLiteral("Close"));
    for (QPushButton* b : {cmdEnrollFP, cmdDeletedatabase, Command1})
        b->setFont(pointSized(b->font(), 9));

    // Laid out rather than placed, so the labels and captions get the width their text needs.
    Label7->setMinimumHeight(twipsToPixels(375));
    lblMessage->setMinimumHeight(twipsToPixels(435));
    auto* fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(txtID, 0, 1);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(txtFPNUM, 1, 1);
    fields->addWidget(Label3, 2, 0);
    fields->addWidget(txtPrivilige, 2, 1);
    fields->setRowStretch(3, 1);
    fields->setContentsMargins(0, twipsToPixels(240), 0, 0);
    auto* middle = new QHBoxLayout;
    middle->addWidget(Image1);
    middle->addLayout(fields, 1);
    auto* buttons = new QHBoxLayout(Frame1);
    for (QPushButton* b : {cmdEnrollFP, cmdDeletedatabase, Command1})
        buttons->addWidget(b);
    auto* root = new QVBoxLayout(this);
    root->addWidget(Label7);
    root->addLayout(middle, 1);
    root->addWidget(lblMessage);
    root->addWidget(Frame1);

    connect(cmdEnrollFP, &QPushButton::clicked, this, &Form1::cmdEnrollFP_Click);
    connect(cmdDeletedatabase, &QPushButton::clicked, this, &Form1::cmdDeletedatabase_Click);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    // Called last, once every widget exists, since it may write to lblMessage.
    Form_Load();
}

void Form1::Form_Load() {
    templateBuffer(); // made on the first opening and kept
    QString error;
    // The backend is set even when an error is reported; the error text is only shown.
    Fpreader1.setBackend(ReaderBackends::fromSettings(ProgramSettings::current().reader, error));
    if (!error.isEmpty())
        show(error);
}

void Form1::closeEvent(QCloseEvent* event) {
    // Refused while enrolling, since a close delivered by waitFor's event processing would
    // otherwise shut the window mid-enrolment.
    if (m_running) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void Form1::Command1_Click() {
    close();
}

void Form1::cmdDeletedatabase_Click() {
    if (m_running)
        return;
    // The default answer is No, so a stray Enter deletes nothing.
    if (MsgAsk(QStringLiteral(
                   "Are you sure you want to delete all enrolled data (templates, passwords and cards) "
                   "from the database?"),
               MsgButtons::YesNo, MsgIcon::Question, ProgramTitle(), this, MsgAnswer::No) != MsgAnswer::Yes)
        return;
    try {
        EnrollDataTable::clear();
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
    }
}

void Form1::show(const QString& text) {
    lblMessage->setText(text);
    // Repainted at once because enrolment only pumps events between waits.
    lblMessage->repaint();
}

bool Form1::finishWith(const QString& text) {
    // A reader that can say why it failed has its reason shown after the window's own words.
    const QString reason = Fpreader1.ReaderError();
    // Example: text "get image fail" with reader error "timeout" shows "get image fail: timeout".
    // An empty text clears the label, whatever the reason.
    show(reason.isEmpty() || text.isEmpty() ? text : QStringLiteral("%1: %2").arg(text, reason));
    Fpreader1.EnableCapture(0);
    Fpreader1.CloseReader();
    // Always false, so callers can write return finishWith(...).
    return false;
}

bool Form1::waitFor(bool present) {
    lblMessage->repaint();
    QElapsedTimer waited;
    waited.start();
    // The window keeps painting while it waits; a finger that never comes ends the wait.
    while (Fpreader1.IsFingerPresent() != present) {
        if (!Fpreader1.ReaderError().isEmpty())
            return true; // the reader failed: the next step ends the enrolment and says why
        // A limit of 30000 ms ends the wait after 30 s without the finger changing; a stop request
        // ends it sooner.
        if (waited.elapsed() > g_waitLimitMs || DeviceLink::stopRequested())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

bool Form1::capturePress(int index) {
    // The image file only feeds the preview; a file that will not load is not an error.
    QString path = Fpreader::privateImagePath();
    if (!Fpreader1.CaptureImage(path))
        return finishWith(QStringLiteral("get image fail"));
    const QPixmap image(path);
    if (!image.isNull())
        Image1->setPixmap(image);
    Image1->repaint();
    // The index selects the press slot, 0 to 2, that MergeTemplates later combines.
    if (!Fpreader1.MakeTemplate(index))
        return finishWith(QStringLiteral("GetTempletfail"));
    return true;
}

bool Form1::storedFingerMatches(const QList<EnrollRow>& rows) {
    QList<qint32>& buffer = templateBuffer();
    for (const EnrollRow& row : rows) {
        QVariant stored;
        // A row in the reader's own format is matched as stored; any other is unpacked into words
        // first.
        if (Fpreader::isReaderPrint(row.fpData)) {
            stored = row.fpData;
        } else {
            QList<qint32> words;
            // A row without a template, or with one shorter than the reader's, cannot be this finger.
            if (row.fpData.isEmpty() ||
                !PackedTemplate::unpack(row.fpData, PackedTemplate::kWordsReader, words))
                continue;
            // The unpacked words overwrite the front of the shared buffer.
            std::copy(words.begin(), words.end(), buffer.begin());
            stored = templateWordsToVariant(words);
        }
        if (Fpreader1.MatchTemplate(stored))
            return true;
    }
    return false;
}

void Form1::cmdEnrollFP_Click() {
    if (m_running)
        return;
    // An empty optional means the text is not a whole number.
    const std::optional<qint32> enroll = WholeNumber(txtID->text());
    if (!enroll || *enroll <= 0) {
        show(QStringLiteral("Enroll Number must be a whole number above 0"));
        return;
    }
    const std::optional<qint32> finger = WholeNumber(txtFPNUM->text());
    if (!finger || *finger < 0 || *finger > 9) {
        show(QStringLiteral("Finger Number must be a whole number from 0 to 9"));
        return;
    }
    // One row per enrol and finger number: the upload sends that one.
    try {
        // The table lookup may throw; No keeps the stored finger and nothing is opened.
        if (EnrollDataTable::holds(*enroll, *finger) &&
            MsgAsk(QStringLiteral("Enroll Number %1 already has Finger Number %2 stored. Replace it with the "
                                  "finger enrolled now?")
                       .arg(*enroll)
                       .arg(*finger),
                   MsgButtons::YesNo, MsgIcon::Question, ProgramTitle(), this,
                   MsgAnswer::No) != MsgAnswer::Yes) {
            show(QStringLiteral("Nothing enrolled: the stored finger is kept"));
            return;
        }
    } catch (const AppError& e) {
        ShowErrorBox(e, this);
        return;
    }
    // Busy marks the window running and covers these controls while enrol runs.
    Busy busy(m_running, {cmdEnrollFP, cmdDeletedatabase, Command1, txtID, txtFPNUM});
    enrol(*enroll, *finger);
}

void Form1::enrol(qint32 enrollNumber, qint32 fingerNumber) {
    const QString noFinger = QStringLiteral("No finger on the reader");
    if (!Fpreader1.OpenReader()) {
        show(QStringLiteral("No Device"));
        return;
    }
    int number = 0;
    QString message;
    // The number reported here later decides how many presses are taken.
    if (!Fpreader1.GetReaderInfo(number, message)) {
        Fpreader1.CloseReader();
        show(QStringLiteral("No Device"));
        return;
    }
    show(message);
    QList<EnrollRow> rows;
    try {
        // A read error closes the reader quietly, then shows the error box.
        rows = EnrollDataTable::all(true);
    } catch (const AppError& e) {
        finishWith(QString());
        ShowErrorBox(e, this);
        return;
    }
    // The finger being replaced is no other finger: the same finger may be enrolled again.
    rows.removeIf(
        [&](const EnrollRow& r) { return r.enrollNumber == enrollNumber && r.fingerNumber == fingerNumber; });
    // This list has already lost the row being replaced, so the reader does not count that finger
    // as stored.
    QList<QByteArray> stored;
    for (const EnrollRow& row : rows)
        stored.append(row.fpData);
    Fpreader1.SetStoredTemplates(stored);
    Fpreader1.EnableCapture(1);
    show(QStringLiteral("press figer 1 #"));
    if (!waitFor(true)) {
        finishWith(noFinger);
        return;
    }
    if (!capturePress(0))
        return;
    // Only the first press is checked against the stored rows.
    if (storedFingerMatches(rows)) {
        finishWith(QStringLiteral("FP DOUBLE"));
        return;
    }
    // A reader numbered 1 takes three presses (slots 0, 1, 2); any other takes two.
    const int presses = number == 1 ? 3 : 2;
    for (int i = 1; i < presses; ++i) {
        show(QStringLiteral("take off you figer"));
        // The finger must be lifted between presses, so a single touch is not counted twice.
        if (!waitFor(false)) {
            finishWith(noFinger);
            return;
        }
        show(QStringLiteral("press figer %1 #").arg(i + 1));
        if (!waitFor(true)) {
            finishWith(noFinger);
            return;
        }
        if (!capturePress(i))
            return;
    }
    QVariant merged;
    if (!Fpreader1.MergeTemplates(merged)) {
        finishWith(QStringLiteral("MergeCharerror"));
        return;
    }
    EnrollRow row;
    // A byte array is the reader's own print; anything else must convert to template words.
    if (merged.typeId() == QMetaType::QByteArray) {
        row.fpData = merged.toByteArray(); // the reader's own print, stored as its library serialised it
    } else {
        QList<qint32> words;
        if (!templateWordsFromVariant(merged, words)) {
            finishWith(QStringLiteral("MergeCharerror"));
            return;
        }
        QList<qint32>& buffer = templateBuffer();
        // Zeroing first leaves zeros after a short template, and at most kWordsReader words are
        // copied before packing.
        std::fill(buffer.begin(), buffer.end(), 0);
        std::copy_n(words.begin(), std::min<qsizetype>(words.size(), PackedTemplate::kWordsReader),
                    buffer.begin());
        row.fpData = PackedTemplate::pack(buffer, PackedTemplate::kWordsReader);
    }
    row.enrollNumber = enrollNumber;
    row.fingerNumber = fingerNumber;
    // The hidden privilege field defaults to "0", and text that is not a number also gives 0.
    row.privilege = txtPrivilige->text().toInt();
    // The machine number is always 1 for fingers enrolled here.
    row.eMachineNumber = 1;
    try {
        EnrollDataTable::store(row);
    } catch (const AppError& e) {
        // An empty text clears the message and closes the reader before the error box opens.
        finishWith(QString());
        ShowErrorBox(e, this);
        return;
    }
    // Success also goes through finishWith, so the reader is closed on every path that opened it.
    finishWith(QStringLiteral("enroll ok!!"));
}
